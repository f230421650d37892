// Every photo of the shared sample corpus, converted by the real worker as
// the window has it converted, against the outcomes pinned in
// corpus_outcomes.txt. An outcome that changes fails here until the table is
// changed with it, so that no change of what happens to a real photo goes
// unnoticed.

#include "../run/real_worker.h"
#include "conversion_failure.h"
#include "converted_copy.h"
#include "copy_kind.h"
#include "exiftool_reading.h"
#include "failure_of.h"
#include "temp_dir.h"
#include "test_files.h"
#include "tiny_png_webp_tiff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// 2019-07-14 03:34:56 UTC, which is 12:34:56 in Tokyo
constexpr long long modified_seconds = 1563075296;
const std::string expected_date = "2019:07:14 12:34:56";

const fs::path corpus_dir = QUORVEL_CORPUS_DIR;
const fs::path table_file = QUORVEL_CORPUS_OUTCOMES;

// What became of one photo: how it was converted (in_place, appended,
// exif_added, rewritten) or refused:<cause>, and the tags exiftool reads
// otherwise in its copy than in the photo ("-" for none).
struct Outcome {
    std::string kind;
    std::string exiftool_differs = "-";
    std::string note;  // the table's, for a person

    bool operator==(const Outcome& other) const
    {
        return kind == other.kind && exiftool_differs == other.exiftool_differs;
    }
};

std::string text_of(const Outcome& outcome)
{
    return outcome.kind + " | " + outcome.exiftool_differs;
}

std::string trimmed(const std::string& text)
{
    const auto begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos)
        return "";
    return text.substr(begin, text.find_last_not_of(" \t\r") - begin + 1);
}

std::string generic_utf8(const fs::path& path)
{
    const std::u8string text = path.generic_u8string();
    return std::string(text.begin(), text.end());
}

// The table: "path | outcome | exiftool differences | note" a line, paths
// relative to the corpus, "#" opening a comment line.
std::map<std::string, Outcome> read_table()
{
    std::ifstream in(table_file);
    if (!in)
        throw std::runtime_error("cannot read " + table_file.string());
    std::map<std::string, Outcome> table;
    for (std::string line; std::getline(in, line);) {
        if (trimmed(line).empty() || trimmed(line)[0] == '#')
            continue;
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, '|');)
            fields.push_back(trimmed(field));
        if (fields.size() < 3)
            throw std::runtime_error("a table line without its three fields: " + line);
        table[fields[0]] = {fields[1], fields[2], fields.size() > 3 ? fields[3] : ""};
    }
    return table;
}

// The characters of UTF-8 text: its bytes but those that continue one.
std::size_t width_of(const std::string& text)
{
    return std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
}

std::string table_text(const std::map<std::string, Outcome>& outcomes)
{
    std::size_t path_width = 0, kind_width = 0, differs_width = 0;
    for (const auto& [path, outcome] : outcomes) {
        path_width = std::max(path_width, width_of(path));
        kind_width = std::max(kind_width, width_of(outcome.kind));
        differs_width = std::max(differs_width, width_of(outcome.exiftool_differs));
    }
    const auto padded = [](const std::string& text, std::size_t width) {
        return text + std::string(width - std::min(width, width_of(text)), ' ');
    };
    std::string text =
        "# What becomes of each photo of ../shared/corpus, converted by the worker\n"
        "# (corpus_outcomes_test.cpp): path | outcome | tags exiftool reads otherwise in the copy | note\n"
        "# Outcomes: in_place (dates overwritten where they were), appended (Exif structure grown at its\n"
        "# end), exif_added (a new Exif block), rewritten (by exiv2), refused:<cause>.\n"
        "# Change a line only together with the change that changes it, and say why in the commit.\n";
    for (const auto& [path, outcome] : outcomes) {
        std::string line = padded(path, path_width) + " | " + padded(outcome.kind, kind_width) + " | " +
                           (outcome.note.empty() ? outcome.exiftool_differs
                                                 : padded(outcome.exiftool_differs, differs_width) + " | " + outcome.note);
        text += trimmed(line) + "\n";
    }
    return text;
}

// The photos of the corpus, by path relative to it: every file but its
// notes (README) and what is hidden (.gitignore, a .git folder).
std::vector<std::string> corpus_photos()
{
    std::vector<std::string> photos;
    for (auto it = fs::recursive_directory_iterator(corpus_dir); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = generic_utf8(it->path().filename());
        if (name[0] == '.')
            it.disable_recursion_pending();
        else if (it->is_regular_file() && name.rfind("README", 0) != 0)
            photos.push_back(generic_utf8(fs::relative(it->path(), corpus_dir)));
    }
    std::sort(photos.begin(), photos.end());
    return photos;
}

// "[IFD0]          Make                            : Canon" as "IFD0:Make" and "Canon".
std::optional<std::pair<std::string, std::string>> tag_of(const std::string& line)
{
    const auto group_end = line.find(']');
    const auto colon = line.find(" : ", group_end);
    if (line.empty() || line[0] != '[' || group_end == std::string::npos || colon == std::string::npos)
        return std::nullopt;
    return std::pair(line.substr(1, group_end - 1) + ":" + trimmed(line.substr(group_end + 1, colon - group_end - 1)),
                     line.substr(colon + 3));
}

std::map<std::string, std::vector<std::string>> tags_of(const std::vector<std::string>& lines)
{
    std::map<std::string, std::vector<std::string>> tags;
    for (const std::string& line : lines) {
        if (const auto tag = tag_of(line))
            tags[tag->first].push_back(tag->second);
        else
            tags["(line)"].push_back(line);
    }
    for (auto& [name, values] : tags)
        std::sort(values.begin(), values.end());
    return tags;
}

std::string listed(const std::vector<std::string>& values)
{
    std::string text;
    for (const std::string& value : values)
        text += (text.empty() ? "" : ", ") + (value.size() > 80 ? value.substr(0, 80) + "..." : value);
    return "[" + text + "]";
}

// The tags exiftool reads otherwise in the copy than in its source, with
// what it reads in each: every tag but
// - the two dates, which must read as the new date;
// - the fraction of a second and time zone that qualified the old ones,
//   which the copy drops;
// - where data lies in the file, which an Exif block grown in a HEIF
//   photo's item data or laid out anew by exiv2 moves (a new block for a
//   photo without one also brings its byte order).
// The copy may lose a warning, not gain one. A PNG that kept its Exif in a
// text chunk has it there and in a new eXIf chunk in the copy
// (`exif_copies` 2): exiftool reads each Exif entry of the copy that often.
std::map<std::string, std::string> exiftool_differences(const std::vector<std::string>& source_lines,
                                                        const std::vector<std::string>& copy_lines,
                                                        int exif_copies = 1)
{
    const std::set<std::string> dates = {"ExifIFD:DateTimeOriginal", "ExifIFD:CreateDate"};
    const std::set<std::string> dropped = {"ExifIFD:SubSecTimeOriginal", "ExifIFD:SubSecTimeDigitized",
                                           "ExifIFD:OffsetTimeOriginal", "ExifIFD:OffsetTimeDigitized"};
    const std::set<std::string> placement = {"IFD1:ThumbnailOffset", "QuickTime:MediaDataOffset",
                                             "QuickTime:MediaDataSize"};
    const std::string warning = "ExifTool:Warning";
    std::map<std::string, std::vector<std::string>> source = tags_of(source_lines), copy = tags_of(copy_lines);
    const std::set<std::string> exif_groups = {"IFD0", "IFD1", "ExifIFD", "GPS", "InteropIFD", "SubIFD"};
    for (auto& [name, values] : source) {
        if (!exif_groups.count(name.substr(0, name.find(':'))) && name != "File:ExifByteOrder")
            continue;
        std::vector<std::string> repeated;
        for (const std::string& value : values)
            repeated.insert(repeated.end(), static_cast<std::size_t>(exif_copies), value);
        values = repeated;
    }
    std::map<std::string, std::string> differences;
    for (const std::string& date : dates) {
        const std::vector<std::string>& read = copy[date];
        if (read.empty() || std::any_of(read.begin(), read.end(), [](const auto& v) { return v != expected_date; }))
            differences[date] = "copy reads " + listed(read);
    }
    std::vector<std::string> gained;
    std::set_difference(copy[warning].begin(), copy[warning].end(), source[warning].begin(), source[warning].end(),
                        std::back_inserter(gained));
    if (!gained.empty())
        differences[warning] = "copy gains " + listed(gained);
    std::set<std::string> names;
    for (const auto* tags : {&source, &copy})
        for (const auto& [name, values] : *tags)
            names.insert(name);
    for (const std::string& name : names) {
        if (dates.count(name) || dropped.count(name) || placement.count(name) || name == warning ||
            source[name] == copy[name])
            continue;
        if (name == "File:ExifByteOrder" && source[name].empty())
            continue;
        differences[name] = "source " + listed(source[name]) + ", copy " + listed(copy[name]);
    }
    return differences;
}

class CorpusOutcomes : public testing::Test {
protected:
    static void SetUpTestSuite() { test::make_application(); }
    void SetUp() override
    {
        std::error_code ec;
        if (!fs::is_directory(corpus_dir, ec))
            GTEST_SKIP() << "the sample corpus was not found at " << corpus_dir.string() << " (shared corpus absent)";
        if (!test::exiftool_available())
            GTEST_SKIP() << "exiftool, which reads the copies, is not installed";
        QUORVEL_REQUIRE_TIME_ZONE("Asia/Tokyo");
    }

    test::TempDir dir;
};

TEST_F(CorpusOutcomes, EveryPhotoHasThePinnedOutcome)
{
    const std::map<std::string, Outcome> table = read_table();
    std::map<std::string, Outcome> now;
    std::map<std::string, std::string> details;  // of exiftool's differences

    // each photo, copied with a known modification time, through one worker
    // as long as it converts, a new one after a refusal (as in a new run)
    std::vector<std::string> converted;
    std::optional<IsolatedConverter> converter;
    for (const std::string& photo : corpus_photos()) {
        const fs::path source = dir / test::path_from_utf8(photo);
        fs::create_directories(source.parent_path());
        fs::copy_file(corpus_dir / test::path_from_utf8(photo), source);
        fs::permissions(source, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                    fs::perms::others_read);
        test::set_mtime(source, modified_seconds);
        if (!converter)
            converter.emplace(test::real_worker());
        const std::optional<FailureCause> failure = test::failure_of([&] { converter->convert(source); });
        if (failure) {
            converter.reset();
            std::ostringstream cause;
            PrintTo(*failure, &cause);
            now[photo].kind = "refused:" + cause.str();
            EXPECT_FALSE(fs::exists(converted_copy_path(source))) << photo << ": a refused photo left a copy";
            continue;
        }
        now[photo].kind =
            test::copy_kind(test::read_bytes(source), test::read_bytes(converted_copy_path(source)), expected_date);
        converted.push_back(photo);
    }
    converter.reset();

    // exiftool reads every converted photo and its copy in one run
    std::vector<fs::path> to_read;
    for (const std::string& photo : converted) {
        to_read.push_back(dir / test::path_from_utf8(photo));
        to_read.push_back(converted_copy_path(to_read.back()));
    }
    const std::vector<std::vector<std::string>> readings = test::exiftool_lines_of_files(to_read);
    for (std::size_t i = 0; i < converted.size(); ++i) {
        const bool exif_twice = test::png_keeps_exif_as_text(test::read_bytes(to_read[2 * i]));
        const std::map<std::string, std::string> differences =
            exiftool_differences(readings[2 * i], readings[2 * i + 1], exif_twice ? 2 : 1);
        std::string names, described;
        for (const auto& [name, what] : differences) {
            names += (names.empty() ? "" : " ") + name;
            described += "\n  " + name + ": " + what;
        }
        if (!names.empty())
            now[converted[i]].exiftool_differs = "exiftool_differs: " + names;
        details[converted[i]] = described;
    }

    bool changed = false;
    for (const auto& [photo, outcome] : now) {
        const auto pinned = table.find(photo);
        if (pinned == table.end()) {
            ADD_FAILURE() << photo << " is not in the table; it now gives \"" << text_of(outcome) << "\""
                          << details[photo] << "\nPin it: add its line to " << table_file.string()
                          << " in the commit that adds the photo.";
            changed = true;
            continue;
        }
        now[photo].note = pinned->second.note;
        if (!(pinned->second == outcome)) {
            ADD_FAILURE() << photo << ": the table pins \"" << text_of(pinned->second)
                          << "\", the conversion now gives \"" << text_of(outcome) << "\"" << details[photo]
                          << "\nIf this change is meant, change its line in " << table_file.string()
                          << " in the same commit, and give the reason in the commit message.";
            changed = true;
        }
    }
    for (const auto& [photo, outcome] : table) {
        if (!now.count(photo)) {
            ADD_FAILURE() << photo << " is in the table but not in " << corpus_dir.string()
                          << "; take its line out of " << table_file.string() << " if the photo is gone for good.";
            changed = true;
        }
    }
    if (changed) {
        const fs::path written = fs::current_path() / "corpus_outcomes.now.txt";
        std::ofstream(written) << table_text(now);
        ADD_FAILURE() << "the table as the conversion now gives it: " << written.string();
    }
}

}  // namespace
}  // namespace quorvel
