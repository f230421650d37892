#include "converted_copy.h"
#include "copy_check.h"
#include "exif_date_edits.h"
#include "exif_ifd0_patch.h"
#include "exiv2_compat.h"
#include "exiv2_reading.h"
#include "exiftool_reading.h"
#include "failure_of.h"
#include "forked_child.h"
#include "metadata_comparison.h"
#include "metadata_rewrite.h"
#include "metadata_snapshot.h"
#include "png_text_exif.h"
#include "temp_dir.h"
#include "test_files.h"
#include "tiff_structures.h"
#include "tiny_images.h"
#include "tiny_jp2.h"
#include "tiny_png_webp_tiff.h"
#include "tiny_psd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>

#ifndef _WIN32
#include "forked_child.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#endif

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// 2019-07-14 03:34:56 UTC, which is 12:34:56 in Tokyo
constexpr long long modified_seconds = 1563075296;
// The conversion writes local time, so this value holds only in a UTC+9 zone: 03:34:56 plus nine
// hours. FaultCases::SetUp asks for that zone.
const std::string expected_date = "2019:07:14 12:34:56";
// Plain text rather than an image, so a conversion that left it in place cannot pass
// expect_converted: no dates can be read from it.
const test::Bytes earlier_copy = test::bytes_of("a good copy from an earlier run");

// What holds a name, in words, so that a change shows in the failure message.
std::string what_is_at(const fs::path& path)
{
    // symlink_status looks at the link itself, so a link at the copy's name is reported as a link
    // and not as the file it points to.
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    if (ec || !fs::exists(status))
        return "nothing";
    if (fs::is_symlink(status))
        return "link to " + fs::read_symlink(path).string();
    std::ostringstream text;
    // The mode is part of the description, so a failed conversion that only changed permissions is
    // noticed too. The stream goes back to decimal for the byte count printed further down.
    text << "mode " << std::oct << static_cast<unsigned>(status.permissions()) << std::dec << " ";
    if (fs::is_directory(status)) {
        text << "folder holding";
        // Only the names in the folder are listed, not what its files hold.
        for (const std::string& name : test::names_in(path))
            text << " " << name;
        return text.str();
    }
    const test::Bytes bytes = test::read_bytes(path);
    // A hash keeps the failure message short whatever the file's size, yet a changed byte still
    // shows even when the size stays the same.
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (std::byte b : bytes)
        hash = (hash ^ std::to_integer<std::uint64_t>(b)) * 1099511628211ull;
    text << "file of " << bytes.size() << " bytes, hash " << std::hex << hash;
    return text.str();
}

// What a failed conversion must leave as it found: the source, the folder's
// names and whatever held the copy's name.
struct Scene {
    fs::path source;
    // Empty when no source was there, as in the row that removes it first; the checks then skip
    // comparing its bytes.
    std::optional<test::Bytes> source_bytes;
    std::set<std::string> names;
    std::string at_copy_name;
};

// Call this once the fault is in place. A snapshot taken earlier would count the fault itself,
// such as a removed source or a changed mode, as damage done by the conversion.
Scene look_at(const fs::path& source)
{
    Scene scene{source, std::nullopt, test::names_in(source.parent_path()), what_is_at(converted_copy_path(source))};
    // symlink_status finds the link itself, while the bytes read are those of the photo behind it.
    if (fs::exists(fs::symlink_status(source)))
        scene.source_bytes = test::read_bytes(source);
    return scene;
}

// Comparing the full set of names catches temporary files left behind as well as files that
// vanished. The last check covers content, mode and kind of whatever holds the copy's name.
void expect_left_as_found(const Scene& before)
{
    if (before.source_bytes) {
        EXPECT_TRUE(test::read_bytes(before.source) == *before.source_bytes) << "the source changed";
    }
    EXPECT_EQ(test::names_in(before.source.parent_path()), before.names);
    EXPECT_EQ(what_is_at(converted_copy_path(before.source)), before.at_copy_name);
}

// An exception becomes the text of the first date, so a copy that cannot be parsed fails the
// caller's comparison with the reason in its message instead of ending the test.
CaptureDates dates_in(const fs::path& file)
{
    try {
        return read_capture_dates(test::read_bytes(file));
    } catch (const std::exception& e) {
        return {std::string("unreadable: ") + e.what(), ""};
    }
}

// The dates in the Exif block the editor finds in `file`, which it must
// leave as it is.
CaptureDates dates_the_editor_finds(const fs::path& file)
{
    const test::Bytes bytes = test::read_bytes(file);
    try {
        const std::optional<ExifDateEdits> edits = exif_date_edits(bytes, sniff_image_type(bytes), expected_date);
        if (!edits)
            return {"the editor declines it", ""};
        if (apply_edits(bytes, edits->edits) != bytes)
            return {"the editor would change it", ""};
        return read_capture_dates_from_exif_block(edits->exif_block);
    } catch (const std::exception& e) {
        return {std::string("unreadable: ") + e.what(), ""};
    }
}

// A finished conversion: the copy is a file of its own with both new dates,
// and the source is as it was. exiv2 reads the dates, or where it cannot
// read the source either (a PNG eXIf behind "Exif\0\0", a PSB), the editor
// finds them in the Exif block it wrote.
void expect_converted(const Scene& before)
{
    const fs::path copy = converted_copy_path(before.source);
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(copy))) << what_is_at(copy);
    // nor of a HEIF copy whose source it finds no Exif in: it follows item
    // locations only in the simplest layouts
    const Exiv2Reads reading = before.source_bytes ? what_exiv2_reads(*before.source_bytes) : Exiv2Reads::exif;
    const bool exiv2_reads_source =
        reading == Exiv2Reads::exif ||
        (reading == Exiv2Reads::no_exif && sniff_image_type(*before.source_bytes) != ImageType::heif);
    const CaptureDates dates = exiv2_reads_source ? dates_in(copy) : dates_the_editor_finds(copy);
    EXPECT_EQ(dates.original, expected_date);
    EXPECT_EQ(dates.digitized, expected_date);
    if (before.source_bytes) {
        EXPECT_TRUE(test::read_bytes(before.source) == *before.source_bytes) << "the source changed";
    }
}

// exiftool's reading of the two dates, one a line; nothing without exiftool.
std::optional<std::string> exiftool_dates(const fs::path& file)
{
    // exiftool is optional: callers skip their comparison when this returns nothing, so the tests
    // still run on machines without it.
    if (std::system("exiftool -ver >/dev/null 2>&1") != 0)
        return std::nullopt;
    // With -s3 exiftool prints bare values, so two readable dates give exactly two lines. Errors
    // are joined to the output, so a message printed beside the dates makes the callers' exact
    // comparison fail.
    const std::string command = "exiftool -s3 -EXIF:DateTimeOriginal -EXIF:CreateDate '" + file.string() + "' 2>&1";
    // pclose is the deleter, so the pipe is closed and the command waited for on return.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string output;
    std::array<char, 256> buffer{};
    // fgets delivers at most 255 characters at a time; appending the pieces puts longer lines
    // together again.
    while (fgets(buffer.data(), buffer.size(), pipe.get()))
        output += buffer.data();
    return output;
}

// The Exif entries a copy has to carry over: all but the two dates, what
// qualified the old dates, and the pointers exiv2 recomputes.
std::multimap<std::string, std::string> entries_to_keep(const test::Bytes& image)
{
    // Callers run the source and the copy through the same filter, so these keys may be added,
    // dropped or changed without counting as a difference.
    static const std::set<std::string> not_kept = {
        "Exif.Photo.DateTimeOriginal",    "Exif.Photo.DateTimeDigitized",        "Exif.Photo.SubSecTimeOriginal",
        "Exif.Photo.SubSecTimeDigitized", "Exif.Photo.OffsetTimeOriginal",       "Exif.Photo.OffsetTimeDigitized",
        "Exif.Image.ExifTag",             "Exif.Thumbnail.JPEGInterchangeFormat", "Exif.Image.GPSTag",
        "Exif.Photo.InteroperabilityTag", "Exif.MakerNote.Offset",
    };
    // A multimap, because one key can occur more than once in an image and every occurrence has to
    // survive.
    std::multimap<std::string, std::string> kept;
    for (const auto& [key, value] : test::read_metadata(image).exif) {
        if (!not_kept.count(key))
            kept.emplace(key, value);
    }
    return kept;
}

// Converts in this process: the cause it failed with, nothing when it converted.
std::optional<FailureCause> convert_here(const fs::path& source)
{
    return test::failure_of([&] { convert_file(source); });
}

// Converts the JPEG `bytes` placed at `source` and checks whichever outcome
// it had: refused with `cause` and left as found, or converted with every
// entry kept, the image data unchanged and both dates readable. Returns
// whether it converted.
bool check_either_outcome(const char* what, const fs::path& source, const test::Bytes& bytes, FailureCause cause)
{
    const Scene before = look_at(source);
    // Both outcomes can pass, so the one that happened goes into the test report, where a change
    // of behaviour can be seen.
    const std::optional<FailureCause> failure = convert_here(source);
    ::testing::Test::RecordProperty(what, failure ? "refused" : "converted");
    if (failure) {
        EXPECT_EQ(*failure, cause);
        expect_left_as_found(before);
        return false;
    }
    expect_converted(before);
    const test::Bytes copy = test::read_bytes(converted_copy_path(source));
    EXPECT_EQ(test::differences(entries_to_keep(bytes), entries_to_keep(copy)), std::vector<std::string>{});
    // The compressed image must be byte for byte the source's; only metadata segments may differ.
    EXPECT_TRUE(test::split_jpeg_parts(copy).image_data == test::split_jpeg_parts(bytes).image_data);
    if (const auto read = exiftool_dates(converted_copy_path(source))) {
        EXPECT_EQ(*read, expected_date + "\n" + expected_date + "\n");
    }
    return true;
}

class FaultCases : public ::testing::Test {
protected:
    // expected_date is the modification time read in Tokyo; in another zone the same file would
    // give another date.
    void SetUp() override { QUORVEL_REQUIRE_TIME_ZONE("Asia/Tokyo"); }

    // Writes the source with the test's modification time and an earlier
    // good copy beside it.
    static fs::path place_source(const fs::path& folder, const std::string& name, const test::Bytes& bytes,
                                 bool with_earlier_copy = true)
    {
        const fs::path source = folder / test::path_from_utf8(name);
        test::write_bytes(source, bytes);
        // Set after the write, because writing the file moves its modification time to the
        // present.
        test::set_mtime(source, modified_seconds);
        if (with_earlier_copy)
            test::write_bytes(converted_copy_path(source), earlier_copy);
        return source;
    }
};

// ---------------------------------------------------------------------------
// Exif blocks no camera writes

test::Bytes jpeg_with_exif_entries(const fs::path& folder)
{
    // The helper file is removed before returning, so it never shows among the names that look_at
    // records later.
    const fs::path file = folder / "building.tmp";
    test::write_bytes(file, test::tiny_jpeg());
    // The artist text has 24 characters and XResolution is an 8-byte rational. Neither fits the
    // four-byte value field of an entry, so both are stored through an offset, which the damage in
    // the next test relies on.
    test::add_exif_entries(file, {{"Exif.Image.Make", "Quorvel"},
                                  {"Exif.Image.Model", "Fault Row"},
                                  {"Exif.Image.Artist", "Quorvel Fault Row Artist"},
                                  {"Exif.Image.XResolution", "72/1"},
                                  {"Exif.Photo.ISOSpeedRatings", "200"},
                                  {"Exif.Photo.LensModel", "Test Lens 50mm"}});
    test::Bytes bytes = test::read_bytes(file);
    fs::remove(file);
    return bytes;
}

TEST_F(FaultCases, CorruptExifFailsCleanlyOrKeepsEveryReadableEntry)
{
    // The wrapping count is 0x20000001: times 8 it is 0x100000008, which in 32 bits is 8, the size
    // of one proper rational. The wrapping offset 0xFFFFFFF0 plus the 24 characters of the artist
    // is 0x100000008, which also becomes 8. A bounds check done in 32 bits would accept both.
    constexpr std::uint16_t x_resolution = 0x011A, artist = 0x013B;
    const struct {
        const char* what;
        std::function<void(test::ExifIfd0Patch&)> damage;
    } cases[] = {
        {"IFD0's next-IFD pointer points back to IFD0",
         [](test::ExifIfd0Patch& exif) { exif.set_next_ifd(exif.ifd0_offset()); }},
        {"an entry whose count times its size (8) wraps 32 bits",
         [](test::ExifIfd0Patch& exif) { exif.set_count(x_resolution, 0x20000001); }},
        {"an entry whose value lies past the end of the block",
         [](test::ExifIfd0Patch& exif) { exif.set_value_field(artist, exif.block_size() + 4096); }},
        {"an entry whose value's end wraps past 4 GiB to the block's start",
         [](test::ExifIfd0Patch& exif) { exif.set_value_field(artist, 0xFFFFFFF0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        test::Bytes bytes = jpeg_with_exif_entries(dir.path());
        // The patch works on `bytes` itself, so the damage has to be done before place_source
        // writes them out.
        test::ExifIfd0Patch exif(bytes);
        c.damage(exif);
        const fs::path source = place_source(dir.path(), "photo.jpg", bytes);
        // what exiv2 cannot read back as it was, it does not write
        if (check_either_outcome(c.what, source, bytes, FailureCause::metadata_not_kept)) {
            // expect_converted does not look at the folder's names, so leftovers of a successful
            // conversion are caught here.
            EXPECT_EQ(test::names_in(dir.path()), (std::set<std::string>{"photo.jpg", "henkanphoto.jpg"}));
        }
    }
}

// ---------------------------------------------------------------------------
// An Exif block that fills its JPEG segment

enum class Filler { user_comment, maker_note, medium_entries, thumbnail };

// Builds the JPEG in memory with one kind of entry taking up about `size` bytes. The kinds differ
// in how exiv2 stores them and in what it may do when space runs out, so each gets its own row in
// the test.
test::Bytes jpeg_with_filler(Filler filler, std::size_t size)
{
    // exiv2's in-memory image reads from this buffer without copying it at first, so the buffer
    // has to outlive `img`.
    const test::Bytes start = test::tiny_jpeg();
    ImagePtr img = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(start.data()),
                                             static_cast<Exiv2Size>(start.size()));
    img->readMetadata();
    Exiv2::ExifData& exif = img->exifData();
    exif["Exif.Image.Make"] = std::string("Quorvel");
    exif["Exif.Photo.ISOSpeedRatings"] = std::uint16_t{200};
    switch (filler) {
    case Filler::user_comment:
        exif["Exif.Photo.UserComment"] = "charset=Ascii " + std::string(size, 'c');
        break;
    case Filler::maker_note: {
        const std::vector<Exiv2::byte> note(size, 0x4D);
        // The maker note is given as raw undefined bytes, since assigning a string would make
        // exiv2 parse it as text.
        Exiv2::DataValue value(Exiv2::undefined);
        value.read(note.data(), static_cast<Exiv2Size>(note.size()));
        exif["Exif.Photo.MakerNote"] = value;
        break;
    }
    case Filler::medium_entries: {
        // each well below the size at which exiv2 would drop an entry
        const char* keys[] = {"Exif.Image.ImageDescription", "Exif.Image.Artist", "Exif.Image.Copyright",
                              "Exif.Image.Software"};
        // The first entry also takes the remainder, so the lengths add up to `size` exactly: 60003
        // gives 15003 and three times 15000. jpeg_with_crowded_exif needs this, as it corrects
        // `size` byte by byte.
        for (int i = 0; i < 4; ++i)
            exif[keys[i]] = std::string(size / 4 + (i == 0 ? size % 4 : 0), static_cast<char>('a' + i));
        break;
    }
    case Filler::thumbnail: {
        // A real JPEG padded with zeros, so the thumbnail still starts like an image. `size` must
        // be larger than the tiny JPEG, or the resize would cut it.
        test::Bytes thumbnail = test::tiny_jpeg();
        thumbnail.resize(size, std::byte{0});
        Exiv2::ExifThumb(exif).setJpegThumbnail(reinterpret_cast<const Exiv2::byte*>(thumbnail.data()),
                                                static_cast<Exiv2Size>(thumbnail.size()));
        break;
    }
    }
    img->writeMetadata();
    Exiv2::BasicIo& io = img->io();
    const auto* data = reinterpret_cast<const std::byte*>(io.mmap());
    // The bytes are copied out because the mapped memory belongs to `img`, which ends with this
    // function.
    return test::Bytes(data, data + io.size());
}

// Measures the first 0xE1 segment only. Without one it gives 0, far below the targets used here
// (65335 and 65519), so jpeg_with_crowded_exif cannot accept such an image.
std::size_t exif_segment_length(const test::Bytes& jpeg)
{
    for (const auto& [marker, payload] : test::split_jpeg_parts(jpeg).segments) {
        if (marker == 0xE1)
            return payload.size();
    }
    return 0;
}

// A JPEG whose Exif segment has `room` bytes left below the 65535 a segment
// can hold, give or take three (exiv2 pads values to even sizes).
test::Bytes jpeg_with_crowded_exif(Filler filler, long long room)
{
    // For a room of 16 the target is 65519, and lengths from 65516 to 65519 are accepted. The
    // segment is never longer than the target, so the room left is 16 to 19 bytes and not less
    // than asked for.
    const long long target = 65535 - room;
    long long size = 60000;
    for (int attempt = 0; attempt < 4; ++attempt) {
        test::Bytes jpeg = jpeg_with_filler(filler, static_cast<std::size_t>(size));
        const auto length = static_cast<long long>(exif_segment_length(jpeg));
        if (length <= target && length >= target - 3)
            return jpeg;
        // Entry headers and padding add an overhead not known beforehand, so the size is corrected
        // by the miss. If 60000 filler bytes gave a segment of 60200, the next try would use 60000
        // + 65519 - 60200 = 65319.
        size += target - length;
    }
    throw std::runtime_error("the Exif segment did not reach its size");
}

TEST_F(FaultCases, ExifThatOutgrowsItsSegmentFailsCleanlyOrKeepsEverything)
{
    // The two new dates take 2 x (12 + 20) bytes in the Exif IFD.
    const struct {
        const char* what;
        Filler filler;
        // The dates need 64 bytes: a room of 200 holds them, while 16, or 19 with the tolerance,
        // does not.
        long long room;
    } cases[] = {
        {"a big UserComment, room for the dates", Filler::user_comment, 200},
        {"a big UserComment, no room for the dates", Filler::user_comment, 16},
        {"a big MakerNote, no room for the dates", Filler::maker_note, 16},
        {"four medium entries, no room for the dates", Filler::medium_entries, 16},
        {"a big thumbnail, no room for the dates", Filler::thumbnail, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        test::Bytes bytes;
        try {
            bytes = jpeg_with_crowded_exif(c.filler, c.room);
        } catch (const std::exception& e) {
            // An image that could not be built fails its own row; the remaining rows still run.
            ADD_FAILURE() << e.what();
            continue;
        }
        const fs::path source = place_source(dir.path(), "photo.jpg", bytes);
        // Either outcome passes here, but a refusal has to name the size as its cause.
        check_either_outcome(c.what, source, bytes, FailureCause::metadata_too_large);
    }
}

// An entry exiv2's rewrite drops from a small Exif block is metadata not
// kept: telling the user their 100-byte Exif is too large would be wrong.
TEST(KeptWhole, AnEntryDroppedFromASmallBlockIsMetadataNotKept)
{
    const auto image = [](std::vector<test::Entry> ifd0) {
        const test::Bytes jpeg = test::jpeg_with_exif_block(test::tiff(ifd0, test::both_dates()).bytes);
        auto img = open_in_memory(jpeg);
        img->readMetadata();
        return img;
    };
    const auto meant = image({test::ascii(0x010F, "Maker"), test::ascii(0x013B, "Artist")});
    const auto written = image({test::ascii(0x010F, "Maker")});
    try {
        check_kept_whole(*meant, *written);
        ADD_FAILURE() << "the dropped entry went unnoticed";
    } catch (const ConversionFailure& failure) {
        EXPECT_EQ(failure.cause(), FailureCause::metadata_not_kept);
    }
}

// ---------------------------------------------------------------------------
// JPEG segments that readers take differently

// An Exif segment with the given header (6 bytes) before a block IFD0 alone
test::Bytes exif_segment(const char* header, const test::Bytes& block = test::exif_block_without_exif_ifd())
{
    // The length is given because the header holds zero bytes: built from the pointer alone, the
    // string would end after \"Exif\". `header` must therefore point to at least six bytes.
    test::Bytes payload = test::bytes_of(std::string(header, 6));
    payload.insert(payload.end(), block.begin(), block.end());
    return test::jpeg_segment(0xE1, payload);
}

test::Bytes joined(std::initializer_list<test::Bytes> parts)
{
    test::Bytes out;
    for (const test::Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

TEST_F(FaultCases, JpegLayoutsReadersTakeDifferentlyFailCleanlyOrConvertWhole)
{
    const test::Bytes exif = exif_segment("Exif\0\0");
    test::Bytes unreadable_table = test::tiny_multi_picture_jpeg(test::ImageTablePlace::after_exif);
    unreadable_table[20 + exif.size() + 8] = std::byte{'X'};  // "MM" of the table's TIFF header
    test::Bytes unreadable_block = test::exif_block_without_exif_ifd();
    unreadable_block[9] = std::byte{0xFF};  // IFD0 runs off the end
    const struct {
        const char* what;
        test::Bytes bytes;
        std::optional<FailureCause> failure;  // nothing: converted
    } cases[] = {
        // exiv2 reads the first, exiftool lets the last win
        {"two Exif segments", test::tiny_jpeg_with(joined({exif, exif_segment("Exif\0\0", test::exif_block_with_dates())})),
         FailureCause::metadata_not_kept},
        // exiftool alone takes it as Exif, and would still read it beside a new one
        {"a few bytes before \"Exif\"", test::tiny_jpeg_with(test::jpeg_segment(
             0xE1, joined({test::bytes_of({0, 0}), test::bytes_of(std::string("Exif\0\0", 6)),
                           test::exif_block_without_exif_ifd()}))),
         FailureCause::metadata_not_kept},
        {"\"exif\" in lower case", test::tiny_jpeg_with(exif_segment("exif\0\0")), FailureCause::metadata_not_kept},
        {"an Exif header with an odd pad byte before a block no one can read",
         test::tiny_jpeg_with(exif_segment("Exif\0\x01", unreadable_block)), FailureCause::metadata_not_kept},
        // exiv2 reads no length after this marker, exiftool does: exiv2's
        // rewrite keeps it, and its copy is refused
        {"a reserved marker before the Exif segment",
         test::tiny_jpeg_with(joined({test::bytes_of({0xFF, 0xFA, 0, 2}), exif})), FailureCause::metadata_not_kept},
        // every reader skips them (exiftool with a warning), and the editor
        // carries them over; exiv2's rewrite would drop them
        {"stray bytes after the JFIF header", test::tiny_jpeg_with(joined({test::bytes_of({0, 0x11}), exif})),
         std::nullopt},
        {"a stray 0xFF00 and two bytes before the Exif segment",
         test::tiny_jpeg_with(joined({test::bytes_of({0xFF, 0x00, 0, 2}), exif})), std::nullopt},
        {"a multi-picture JPEG whose table cannot be read, when the Exif segment grows", unreadable_table,
         FailureCause::metadata_not_kept},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const fs::path source = place_source(dir.path(), "photo.jpg", c.bytes);
        const Scene before = look_at(source);
        const std::optional<FailureCause> failure = convert_here(source);
        EXPECT_EQ(failure, c.failure);
        if (failure) {
            expect_left_as_found(before);
            continue;
        }
        expect_converted(before);
        if (const auto read = exiftool_dates(converted_copy_path(source))) {
            EXPECT_EQ(*read, expected_date + "\n" + expected_date + "\n");
        }
    }
}

// Inputs on which the editor once read past its bytes, or made a copy that
// was broken or read differently from its source (fuzz/regressions): each
// now converts whole or fails cleanly.
TEST_F(FaultCases, RegressionInputsConvertWholeOrFailCleanly)
{
    struct Kind {
        std::set<std::string> extensions;
        std::set<FailureCause> refusals;
        // exiftool reads the source's entries in the copy, but for the dates
        bool same_entries;
        bool exiftool_reads_the_dates;
    };
    const Kind kinds[] = {
        // exiv2 will not write an Exif block that holds a TIFF header alone
        {{".jpg"},
         {FailureCause::metadata_not_kept, FailureCause::cut_short, FailureCause::not_writable_kind},
         true,
         true},
        {{".tif", ".cr2"},
         {FailureCause::metadata_not_kept, FailureCause::cut_short, FailureCause::not_writable_kind},
         true,
         false},
        // a HEIF Exif item that exiftool does not read: readers disagree about it
        {{".heic", ".avif"},
         {FailureCause::not_writable_kind, FailureCause::cut_short, FailureCause::metadata_not_kept},
         false,
         true},
        {{".png", ".webp", ".psd", ".psb"},
         {FailureCause::not_writable_kind, FailureCause::metadata_not_kept},
         false,
         true},
    };
    const fs::path folder = QUORVEL_REGRESSIONS_DIR;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const std::string extension = entry.path().extension().string();
        SCOPED_TRACE(entry.path().filename().string());
        const auto kind = std::find_if(std::begin(kinds), std::end(kinds),
                                       [&](const Kind& k) { return k.extensions.count(extension) > 0; });
        if (kind == std::end(kinds)) {
            ADD_FAILURE() << "a regression input of a kind this test does not convert";
            continue;
        }
        test::TempDir dir;
        const test::Bytes bytes = test::read_bytes(entry.path());
        const fs::path source = place_source(dir.path(), "photo" + extension, bytes);
        const Scene before = look_at(source);
        if (const std::optional<FailureCause> failure = convert_here(source)) {
            EXPECT_TRUE(kind->refusals.count(*failure)) << "failed with cause " << static_cast<int>(*failure);
            expect_left_as_found(before);
            continue;
        }
        expect_converted(before);
        if (kind->same_entries) {
            const test::Bytes copy = test::read_bytes(converted_copy_path(source));
            EXPECT_EQ(test::differences(entries_to_keep(bytes), entries_to_keep(copy)), std::vector<std::string>{});
        }
        if (!kind->exiftool_reads_the_dates)
            continue;
        if (const auto read = exiftool_dates(converted_copy_path(source))) {
            EXPECT_EQ(*read, expected_date + "\n" + expected_date + "\n");
        }
    }
}

// ---------------------------------------------------------------------------
// Other formats exiv2 writes (the TIFF camera photo is converted with the
// other fixtures in converted_copy_test)

TEST_F(FaultCases, PngWebpAndTiffGetBothDates)
{
    const struct {
        const char* name;
        test::Bytes bytes;
    } cases[] = {
        {"image.png", test::tiny_png()},
        {"lossy.webp", test::tiny_webp_lossy()},
        {"lossless.webp", test::tiny_webp_lossless()},
        {"extended.webp", test::tiny_webp_extended()},
        {"intel.tiff", test::tiny_tiff(false)},
        {"motorola.tiff", test::tiny_tiff(true)},
        {"image.jp2", test::tiny_jp2({})},
        // datasets every reader reads, then zeros that pad the block
        {"iptc.jp2", test::tiny_jp2({.iptc = test::bytes_of({0x1C, 2, 0, 0, 2, 0, 4, 0x1C, 2, 80, 0, 1, 'Q', 0, 0})})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const fs::path source = place_source(dir.path(), c.name, c.bytes);
        const Scene before = look_at(source);

        EXPECT_NO_THROW(convert_file(source));

        expect_converted(before);
        EXPECT_EQ(test::names_in(dir.path()), (std::set<std::string>{c.name, std::string("henkan") + c.name}));
        if (const auto read = exiftool_dates(converted_copy_path(source))) {
            EXPECT_EQ(*read, expected_date + "\n" + expected_date + "\n");
        }
    }
}

// ---------------------------------------------------------------------------
// Edits that land amiss: the check after the edit fails them cleanly

std::uint32_t png_crc(const test::Bytes& bytes)
{
    // The usual CRC-32 of PNG, which covers a chunk's type and data but not its length field.
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::byte b : bytes) {
        crc ^= std::to_integer<std::uint32_t>(b);
        // When the lowest bit is 1, 0 - 1 wraps to all ones and the polynomial is applied after
        // the shift; when it is 0 the mask is 0 and only the shift remains.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Four bytes must remain from `at` on. The bytes 00 00 00 0D give 13.
std::uint32_t big_endian_at(const test::Bytes& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value = (value << 8) | std::to_integer<std::uint32_t>(bytes[at + i]);
    return value;
}

// Gives the first match, or the size of `bytes` when the text does not occur, so callers have to
// look for text they know is there.
std::size_t offset_of(const test::Bytes& bytes, const std::string& text)
{
    const test::Bytes what = test::bytes_of(text);
    return static_cast<std::size_t>(std::search(bytes.begin(), bytes.end(), what.begin(), what.end()) - bytes.begin());
}

// tiny_png with an eXIf chunk holding `block` right before its image data,
// or right behind it.
test::Bytes png_with_exif(const test::Bytes& block, bool behind_image_data = false)
{
    test::Bytes png = test::tiny_png();
    test::Bytes chunk = test::bytes_of("eXIf");
    chunk.insert(chunk.end(), block.begin(), block.end());
    const std::uint32_t crc = png_crc(chunk);
    for (std::uint32_t value : {static_cast<std::uint32_t>(block.size()), crc}) {
        const test::Bytes field = test::bytes_of({int(value >> 24), int((value >> 16) & 0xFF), int((value >> 8) & 0xFF),
                                                  int(value & 0xFF)});
        chunk.insert(value == crc ? chunk.end() : chunk.begin(), field.begin(), field.end());
    }
    const std::size_t image_data = offset_of(png, "IDAT") - 4;
    const std::size_t at = behind_image_data ? offset_of(png, "IEND") - 4 : image_data;
    png.insert(png.begin() + static_cast<std::ptrdiff_t>(at), chunk.begin(), chunk.end());
    return png;
}

// Edits carry no name, so the tests pick one by how many bytes it replaces: 1 for the WebP flag, 2
// for a JPEG segment length, 4 for a CRC or a TIFF link, 20 for a date. The search runs backwards
// and gives the last match. The reference is into `edits` and ends with the next insertion or
// removal there.
ByteEdit& edit_removing(ByteEdits& edits, std::uint64_t removed)
{
    const auto found = std::find_if(edits.rbegin(), edits.rend(), [&](const ByteEdit& e) { return e.removed == removed; });
    if (found == edits.rend())
        throw std::runtime_error("no such edit");
    return *found;
}

TEST_F(FaultCases, EditsThatLandAmissFailTheCheck)
{
    const test::Bytes grows_jpeg = test::tiny_jpeg_with(exif_segment("Exif\0\0"));
    const auto iphone = [] {
        const fs::path file = test::fixtures_dir().parent_path() / "phone" / "iPhone_11.HEIC";
        return test::fixtures_dir().empty() || !fs::exists(file) ? test::Bytes{} : test::read_bytes(file);
    };
    const std::string other_date = std::string("2000:01:01 00:00:00") + '\0';
    const struct {
        const char* what;
        std::function<test::Bytes()> source;  // empty where the fixture is missing
        std::function<void(const test::Bytes& source, ByteEdits& edits)> corrupt;
        const char* caught_by;  // in the failure's text
    } cases[] = {
        {"PNG: the new eXIf chunk lands after the image data", test::tiny_png,
         [](const test::Bytes& png, ByteEdits& edits) { edits[0].offset += 12 + big_endian_at(png, edits[0].offset); },
         "the eXIf chunk moved"},
        {"PNG: an eXIf chunk moved from behind the image data lands behind it again",
         [] { return png_with_exif(test::exif_block_with_dates(), true); },
         [](const test::Bytes& png, ByteEdits& edits) { edits[0].offset += 12 + big_endian_at(png, edits[0].offset); },
         "the eXIf chunk moved"},
        {"PNG: a grown eXIf chunk keeps its old CRC",
         [] { return png_with_exif(test::exif_block_without_exif_ifd()); },
         [](const test::Bytes&, ByteEdits& edits) { edits.erase(edits.begin() + (&edit_removing(edits, 4) - edits.data())); },
         "CRC"},
        {"WebP: the Exif flag lands in the next chunk", test::tiny_webp_extended,
         [](const test::Bytes&, ByteEdits& edits) { edit_removing(edits, 1).offset += 18; }, "layout differs"},
        {"TIFF: the link to the new IFD0 lands in the old one", [] { return test::tiny_tiff(false); },
         [](const test::Bytes& tiff, ByteEdits& edits) {
             const std::uint64_t ifd0 = std::to_integer<std::uint64_t>(tiff[4]) | std::to_integer<std::uint64_t>(tiff[5]) << 8;
             edit_removing(edits, 4).offset = ifd0 + 2 + 8;
         },
         "layout differs"},
        {"JPEG: the Exif segment's length lands on the next segment's", [=] { return grows_jpeg; },
         [](const test::Bytes& jpeg, ByteEdits& edits) {
             ByteEdit& length = edit_removing(edits, 2);
             length.offset += 2 + big_endian_at(jpeg, length.offset) / 0x10000;
         },
         "layout differs"},
        {"JPEG with its Exif grown: an overwrite lands in Make", [=] { return grows_jpeg; },
         [](const test::Bytes& jpeg, ByteEdits& edits) {
             edits.push_back({offset_of(jpeg, "Maker") + 4, 1, test::bytes_of("s")});
         },
         "other entries"},
        {"JPEG with both dates: another date lands on the digitized one",
         [] { return test::tiny_jpeg_with(exif_segment("Exif\0\0", test::exif_block_with_dates())); },
         [=](const test::Bytes&, ByteEdits& edits) { edit_removing(edits, 20).inserted = test::bytes_of(other_date); },
         "new dates"},
        {"HEIC: a date lands in the image data", iphone,
         [](const test::Bytes& heic, ByteEdits& edits) { edit_removing(edits, 20).offset = heic.size() - 20; },
         "layout differs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const test::Bytes source = c.source();
        if (source.empty()) {
            std::printf("[ SKIPPED  ] %s: the phone photo is not at %s\n", c.what, QUORVEL_FIXTURES_DIR);
            continue;
        }
        const std::span<const std::byte> bytes(source);
        const ImageType type = sniff_image_type(bytes);
        std::optional<ExifDateEdits> edits = exif_date_edits(bytes, type, expected_date);
        ASSERT_TRUE(edits.has_value()) << "the editor declined it";
        const auto whole = [&] { return bytes; };
        EXPECT_NO_THROW(check_edited_copy(bytes, whole, type, *edits, expected_date)) << "fails as edited";
        c.corrupt(source, edits->edits);
        try {
            check_edited_copy(bytes, whole, type, *edits, expected_date);
            ADD_FAILURE() << "the check passed";
        } catch (const ConversionFailure& failure) {
            EXPECT_EQ(failure.cause(), FailureCause::metadata_not_kept);
            EXPECT_NE(std::string(failure.what()).find(c.caught_by), std::string::npos) << failure.what();
        }
    }
}

// ---------------------------------------------------------------------------
// exiv2's rewrites that lose what exiftool reads in the source: the check
// refuses each, whatever exiv2 reads back

// A WebP with Exif whose RIFF size (3) ends inside the chunks' first
// header: exiftool reads the chunks all the same (with a warning), exiv2's
// rewrite keeps none of them.
test::Bytes webp_with_short_riff_size()
{
    const RewrittenImage dated = rewrite_capture_dates(test::tiny_webp_extended(), "2001:02:03 04:05:06");
    test::Bytes bytes(dated.bytes().begin(), dated.bytes().end());
    bytes[4] = std::byte{3};
    bytes[5] = bytes[6] = bytes[7] = std::byte{0};
    return bytes;
}

// A structure whose Artist (8 bytes) lies at the TIFF header: exiftool
// takes no value there ("Suspicious offset"), exiv2 reads it as empty (an
// offset of 0 is out of bounds to it) and, laying the structure out anew,
// writes it where exiftool reads it.
test::Bytes tiff_with_value_in_header()
{
    test::Tiff t = test::tiff({{0x010F, 2, 6, 0, std::string("Maker\0", 6)}, {0x013B, 2, 8, 0}}, test::both_dates());
    return t.bytes;
}

TEST(Exiv2Rewrite, ARewriteThatLosesWhatExiftoolReadsFailsTheCheck)
{
    const test::Bytes exif = test::jpeg_segment(
        0xE1, [] {
            test::Bytes payload = test::bytes_of(std::string("Exif\0\0", 6));
            const test::Bytes block = test::exif_block_with_dates();
            payload.insert(payload.end(), block.begin(), block.end());
            return payload;
        }());
    const auto joined = [](std::initializer_list<test::Bytes> parts) {
        test::Bytes out;
        for (const test::Bytes& part : parts)
            out.insert(out.end(), part.begin(), part.end());
        return out;
    };
    const test::Bytes record_version = test::bytes_of({0x1C, 2, 0, 0, 2, 0, 4});
    const test::Bytes by_line = joined({test::bytes_of({0x1C, 2, 80, 0, 7}), test::bytes_of("Quorvel")});
    test::Bytes no_ifd0 = test::exif_block_with_dates();
    std::fill(no_ifd0.begin() + 4, no_ifd0.begin() + 8, std::byte{0});
    const struct {
        const char* what;
        const char* name;
        test::Bytes source;
        const char* caught_by;        // in the failure's text
        const char* exiftool_loses;   // a line of exiftool's reading of the source, gone in exiv2's rewrite
    } cases[] = {
        {"stray bytes between two segments", "stray.jpg",
         test::tiny_jpeg_with(joined({test::bytes_of({0, 0x11}), exif})), "between its segments",
         "Skipped unknown 2 bytes"},
        {"an IFD0 link of 0", "no_ifd0.jpg", test::jpeg_with_exif_block(no_ifd0), "an IFD the source did not",
         "Malformed APP1 EXIF segment"},
        {"a Photoshop file whose IFD0 places its strips", "strips.psd",
         test::tiny_psd({.exif = test::tiff({{0x0106, 3, 1, 2}, {0x0111, 4, 1, 8}, {0x0116, 3, 1, 2}, {0x0117, 4, 1, 6}},
                                            test::both_dates())
                                     .bytes}),
         "dropped an entry", "[IFD0]          RowsPerStrip"},
        // a count no reader reads a table of (exiftool warns); exiv2 would
        // write a fresh IFD0 in its place
        {"a Photoshop file whose IFD0 says it has 1039 entries", "long_ifd0.psd",
         test::tiny_psd({.exif = [] {
             test::Tiff t = test::tiff({{0x010F, 2, 4, 0, std::string("Sea\0", 4)}}, std::nullopt);
             t.put(8, 1039, 2);
             return t.bytes;
         }(),
                         .xmp = false}),
         "cannot be read whole", "Bad IFD0 directory"},
        {"a WebP whose RIFF size ends before its chunks", "short.webp", webp_with_short_riff_size(),
         "after the RIFF", "[RIFF]          AlphaCompression"},
        {"a TIFF value in the TIFF header", "value_in_header.tif", tiff_with_value_in_header(), "an entry whose value",
         "Suspicious IFD0 offset for Artist"},
        // exiv2 skips the two bytes to the next dataset, exiftool stops there
        {"IPTC datasets behind two bytes that are none", "iptc.jp2",
         test::tiny_jp2({.iptc = joined({record_version, test::bytes_of({0, 1}), by_line})}), "exiftool stops reading",
         "Bad IPTC data tag"},
        {"IPTC datasets behind two bytes that are none, in a Photoshop file", "iptc.psd",
         test::tiny_psd({.exif = test::exif_block_with_dates(),
                         .iptc = joined({record_version, test::bytes_of({0, 1}), by_line})}),
         "exiftool stops reading", "Bad IPTC data tag"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const RewrittenImage rewritten = rewrite_capture_dates(c.source, expected_date);
        const test::Bytes written(rewritten.bytes().begin(), rewritten.bytes().end());
        try {
            check_rewritten_copy(c.source, written, expected_date);
            ADD_FAILURE() << "the check passed";
        } catch (const ConversionFailure& failure) {
            EXPECT_EQ(failure.cause(), FailureCause::metadata_not_kept);
            EXPECT_NE(std::string(failure.what()).find(c.caught_by), std::string::npos) << failure.what();
        }
        if (!test::exiftool_available())
            continue;
        test::TempDir dir;
        const auto reads = [&](const test::Bytes& bytes) {
            const fs::path file = dir.path() / c.name;
            test::write_bytes(file, bytes);
            const std::vector<std::string> lines = test::exiftool_lines(file);
            return std::any_of(lines.begin(), lines.end(),
                               [&](const std::string& line) { return line.find(c.exiftool_loses) != std::string::npos; });
        };
        EXPECT_TRUE(reads(c.source)) << "exiftool does not read this in the source";
        EXPECT_FALSE(reads(written)) << "exiftool reads it in exiv2's rewrite too";
    }
}

// ---------------------------------------------------------------------------
// exiv2's rewrites of a PNG: every chunk but the metadata it lays out anew
// comes through, in order

// An ICC profile's header alone: its size, then "acsp" where it belongs.
test::Bytes icc_profile(unsigned char version)
{
    test::Bytes profile(132);
    profile[3] = std::byte{132};
    profile[8] = std::byte{version};
    for (std::size_t i = 0; i < 4; ++i)
        profile[36 + i] = static_cast<std::byte>("acsp"[i]);
    return profile;
}

// What exiv2 made of a tiny PNG given a profile and chunks before and
// behind the image data: its Exif in a text chunk.
test::Bytes png_with_exif_as_text()
{
    std::vector<test::Bytes> chunks = test::png_chunks(test::tiny_png());
    chunks.insert(chunks.begin() + 1, {test::png_profile_chunk("a profile", icc_profile(2)),
                                       test::png_chunk("prVt", test::bytes_of("before the data"))});
    chunks.insert(chunks.end() - 1, test::png_chunk("tIME", test::bytes_of({0x07, 0xD1, 2, 3, 4, 5, 6})));
    const RewrittenImage dated = rewrite_capture_dates(test::png_of(chunks), "2001:02:03 04:05:06");
    return test::Bytes(dated.bytes().begin(), dated.bytes().end());
}

// exiv2's rewrite with its Exif also in an eXIf chunk right after IHDR, as
// a writer that photo apps can read would lay it out: exiv2 takes the eXIf
// and leaves the text unread.
test::Bytes with_exif_chunk_too(const test::Bytes& rewritten)
{
    std::vector<test::Bytes> chunks = test::png_chunks(rewritten);
    const test::Bytes& text = chunks.at(1);
    const std::optional<PngTextExif> profile =
        read_png_text_exif(test::png_chunk_type(text), std::span(text).subspan(8, text.size() - 12));
    if (!profile || tiff_start_in_profile(profile->profile) != 6)
        throw std::runtime_error("exiv2 wrote no Exif text chunk after IHDR");
    chunks.insert(chunks.begin() + 1, test::png_chunk("eXIf", test::Bytes(profile->profile.begin() + 6,
                                                                            profile->profile.end())));
    return test::png_of(chunks);
}

TEST(PngRewrite, ARewriteThatLosesOrMovesAChunkFailsTheCheck)
{
    const auto index_of = [](const std::vector<test::Bytes>& chunks, const char* type) {
        const auto found = std::find_if(chunks.begin(), chunks.end(),
                                        [&](const test::Bytes& c) { return test::png_chunk_type(c) == type; });
        return found - chunks.begin();
    };
    using Chunks = std::vector<test::Bytes>;
    const struct {
        const char* what;
        std::function<void(Chunks&)> change;
        const char* caught_by;  // in the failure's text
    } cases[] = {
        {"a chunk behind the image data dropped", [&](Chunks& c) { c.erase(c.begin() + index_of(c, "tIME")); },
         "other than the metadata"},
        {"a chunk moved behind the image data",
         [&](Chunks& c) {
             const test::Bytes moved = c[index_of(c, "prVt")];
             c.erase(c.begin() + index_of(c, "prVt"));
             c.insert(c.end() - 1, moved);
         },
         "other than the metadata"},
        {"the image data changed",
         [&](Chunks& c) {
             test::Bytes& data = c[index_of(c, "IDAT")];
             test::Bytes inside(data.begin() + 8, data.end() - 4);
             inside.back() ^= std::byte{1};
             data = test::png_chunk("IDAT", inside);
         },
         "other than the metadata"},
        {"the Exif behind the image data",
         [&](Chunks& c) {
             const test::Bytes moved = c[index_of(c, "zTXt")];
             c.erase(c.begin() + index_of(c, "zTXt"));
             c.insert(c.end() - 1, moved);
         },
         "from the image data on"},
        {"a second ICC profile",
         [&](Chunks& c) { c.insert(c.begin() + 1, test::png_profile_chunk("another", icc_profile(4))); },
         "ICC profile"},
        {"another ICC profile",
         [&](Chunks& c) { c[index_of(c, "iCCP")] = test::png_profile_chunk("a profile", icc_profile(4)); },
         "ICC profile"},
        {"the ICC profile dropped", [&](Chunks& c) { c.erase(c.begin() + index_of(c, "iCCP")); }, "ICC profile"},
    };
    const test::Bytes source = png_with_exif_as_text();
    const RewrittenImage rewritten = rewrite_capture_dates(source, expected_date);
    const test::Bytes written = with_exif_chunk_too(test::Bytes(rewritten.bytes().begin(), rewritten.bytes().end()));
    EXPECT_NO_THROW(check_rewritten_copy(source, written, expected_date)) << "fails with an eXIf chunk";
    const auto expect_refused = [&](const test::Bytes& from, const test::Bytes& copy, const char* caught_by) {
        try {
            check_rewritten_copy(from, copy, expected_date);
            ADD_FAILURE() << "the check passed";
        } catch (const ConversionFailure& failure) {
            EXPECT_EQ(failure.cause(), FailureCause::metadata_not_kept);
            EXPECT_NE(std::string(failure.what()).find(caught_by), std::string::npos) << failure.what();
        }
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Chunks chunks = test::png_chunks(written);
        c.change(chunks);
        expect_refused(source, test::png_of(chunks), c.caught_by);
    }
    // exiv2 itself writes the Exif as text alone, where photo apps find no
    // date; from a source with an eXIf chunk too
    expect_refused(source, test::Bytes(rewritten.bytes().begin(), rewritten.bytes().end()), "photo apps");
    SCOPED_TRACE("a source with an eXIf chunk");
    const test::Bytes with_exif = png_with_exif(test::exif_block_with_dates());
    const RewrittenImage from_exif = rewrite_capture_dates(with_exif, expected_date);
    expect_refused(with_exif, test::Bytes(from_exif.bytes().begin(), from_exif.bytes().end()), "text chunk");
}

// ---------------------------------------------------------------------------
// Faults of the file system and of the files around the source

#ifndef _WIN32
// A JPEG of about `size` bytes: the tiny one with Exif, followed by data
// after its end-of-image marker, as phones append.
test::Bytes jpeg_with_trailer(const fs::path& folder, std::size_t size)
{
    const fs::path file = folder / "building.tmp";
    test::write_bytes(file, test::tiny_jpeg());
    test::add_exif_entries(file, {{"Exif.Image.Make", "Quorvel"}});
    test::Bytes bytes = test::read_bytes(file);
    fs::remove(file);
    bytes.resize(std::max(size, bytes.size()), std::byte{0x5A});
    return bytes;
}

// Converts in a child whose files may not grow past `limit` bytes, as on a
// full disk.
std::function<std::optional<FailureCause>(const fs::path&)> convert_with_file_size_limit(rlim_t limit)
{
    // The limit is set in a child process because it holds for the whole process, and an ordinary
    // user cannot raise a lowered hard limit again. `limit` is captured by value, as the returned
    // function is called after this one has ended.
    return [limit](const fs::path& source) {
        const test::ChildEnd end = test::run_in_child([&] {
            const rlimit cap{limit, limit};
            if (setrlimit(RLIMIT_FSIZE, &cap) != 0)
                _exit(3);
            // By default, going past the limit kills the process with this signal. Once it is
            // ignored, the write fails with an error instead, which the conversion can report.
            std::signal(SIGXFSZ, SIG_IGN);
            convert_file(source);
        });
        EXPECT_TRUE(end.exited) << "killed by signal " << end.signal;
        EXPECT_NE(end.code, 3) << "the limit could not be set";
        // A killed child has no cause to report; `general` is not the cause these rows expect, so
        // the row fails as well.
        return end.exited ? end.failure : FailureCause::general;
    };
}

std::optional<FailureCause> convert_as_nobody(const fs::path& source)
{
    // Permission bits do not stop root, so rows about missing rights would convert if the tests
    // ran as root. The lambda captures nothing and gets the path as its argument.
    return test::failure_without_root([](const fs::path& file) { convert_file(file); }, source);
}
#endif

// Each row sets up one fault, expects its cause and an untouched folder, then takes the fault away
// and expects the same photo to convert.
TEST_F(FaultCases, FileSystemFaultsFailCleanly)
{
    const auto small_jpeg = [](const fs::path&) { return test::tiny_jpeg(); };
    const auto nothing = [](const fs::path&) {};
    const struct {
        const char* what;
        // In the last row 246 letters and \".jpg\" make 250 bytes, a valid name for the source;
        // the six letters of \"henkan\" bring the copy's name to 256, one byte over the limit.
        std::string name;
        // Sized to fit the row's limit: the 1 MiB source runs into a limit of 512 KiB halfway
        // through its image data, while a limit of 100 bytes already stops within the segments.
        std::function<test::Bytes(const fs::path& folder)> source_bytes;
        bool with_earlier_copy;
        // sets the fault up once the source and the earlier copy are in place
        std::function<void(const fs::path& source)> arrange;
        // converts: the cause it failed with, nothing when it converted
        std::function<std::optional<FailureCause>(const fs::path& source)> convert;
        FailureCause cause;
        // takes the fault away again; the photo then converts, which shows
        // that the failure was the fault's (empty where it cannot be undone)
        std::function<void(const fs::path& source)> undo;
        std::function<std::optional<FailureCause>(const fs::path& source)> convert_once_undone;
    } cases[] = {
#ifndef _WIN32
        // a full disk and a user's missing rights are set up for a child process
        {"disk full within the metadata segments", "photo.jpg",
         [](const fs::path& folder) { return jpeg_with_trailer(folder, 0); }, true, nothing,
         convert_with_file_size_limit(100), FailureCause::disk_full, nothing, convert_here},
        {"disk full while the image data is copied", "photo.jpg",
         [](const fs::path& folder) { return jpeg_with_trailer(folder, 1 << 20); }, true, nothing,
         convert_with_file_size_limit(512 * 1024), FailureCause::disk_full, nothing, convert_here},
        {"disk full while a PNG is written", "image.png", [](const fs::path&) { return test::tiny_png(); }, true,
         nothing, convert_with_file_size_limit(64), FailureCause::disk_full, nothing, convert_here},
#endif
        {"the source was removed before its turn", "photo.jpg", small_jpeg, true,
         [](const fs::path& source) { fs::remove(source); }, convert_here, FailureCause::unreadable,
         [](const fs::path& source) {
             test::write_bytes(source, test::tiny_jpeg());
             // The new file carries the present time, so the old one has to be set again for the
             // conversion to give expected_date.
             test::set_mtime(source, modified_seconds);
         },
         convert_here},
#ifndef _WIN32
        {"the source cannot be read (mode 000)", "photo.jpg", small_jpeg, true,
         [](const fs::path& source) {
             fs::permissions(source, fs::perms::none);
             // nothing else stands in the way of the user "nobody"
             fs::permissions(source.parent_path(), fs::perms::all);
             // The earlier copy is made writable for everyone, so the unreadable source is the
             // only thing left that can cause the refusal.
             fs::permissions(converted_copy_path(source), fs::perms::owner_read | fs::perms::owner_write |
                                                              fs::perms::group_read | fs::perms::group_write |
                                                              fs::perms::others_read | fs::perms::others_write);
         },
         convert_as_nobody, FailureCause::unreadable,
         [](const fs::path& source) {
             fs::permissions(source, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
         },
         convert_as_nobody},
#endif
        {"a folder holds the copy's name", "photo.jpg", small_jpeg, false,
         [](const fs::path& source) {
             fs::create_directory(converted_copy_path(source));
             // The file inside shows in what what_is_at reports, so emptying or replacing the
             // folder would be noticed.
             test::write_bytes(converted_copy_path(source) / "inside.txt", test::bytes_of("kept"));
         },
         convert_here, FailureCause::name_taken,
         [](const fs::path& source) { fs::remove_all(converted_copy_path(source)); }, convert_here},
        {"the earlier copy is read-only (mode 0444)", "photo.jpg", small_jpeg, true,
         [](const fs::path& source) {
             fs::permissions(converted_copy_path(source),
                             fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
         },
         convert_here, FailureCause::name_taken,
         [](const fs::path& source) {
             // Adds to the mode instead of replacing it, so the read rights stay as they are.
             fs::permissions(converted_copy_path(source), fs::perms::owner_write, fs::perm_options::add);
         },
         convert_here},
#ifndef _WIN32
        // Windows lets only administrators make links, and has no user "nobody"
        {"the earlier copy belongs to another user (mode 0644)", "photo.jpg", small_jpeg, true,
         [](const fs::path& source) {
             // the folder and the source are open to the user "nobody"
             fs::permissions(source.parent_path(), fs::perms::all);
             // To the user \"nobody\" the mode 0644 grants reading only, though the folder itself
             // is open to it. Being able to replace the file through the folder must not be
             // enough.
             fs::permissions(converted_copy_path(source),
                             fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                 fs::perms::others_read,
                             fs::perm_options::replace);
         },
         convert_as_nobody, FailureCause::name_taken,
         [](const fs::path& source) {
             fs::permissions(converted_copy_path(source), fs::perms::others_write, fs::perm_options::add);
         },
         convert_as_nobody},
        {"a link to the source holds the copy's name", "photo.jpg", small_jpeg, false,
         [](const fs::path& source) { fs::create_symlink(source.filename(), converted_copy_path(source)); },
         convert_here, FailureCause::name_taken,
         [](const fs::path& source) { fs::remove(converted_copy_path(source)); }, convert_here},
#endif
        {"the copy's name would be longer than 255 bytes", std::string(246, 'a') + ".jpg", small_jpeg, false,
         nothing, convert_here, FailureCause::name_too_long, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const fs::path source = place_source(dir.path(), c.name, c.source_bytes(dir.path()), c.with_earlier_copy);
        // The order matters: the fault needs the files in place, and the snapshot has to include
        // the fault.
        c.arrange(source);
        const Scene before = look_at(source);

        EXPECT_EQ(c.convert(source), c.cause);

        expect_left_as_found(before);
        // A null function marks a fault that cannot be undone, and the row ends here.
        if (c.undo) {
            c.undo(source);
            // Undoing the fault changed the folder, so the second conversion is measured against a
            // new snapshot.
            const Scene undone = look_at(source);
            EXPECT_EQ(c.convert_once_undone(source), std::nullopt) << "did not convert once the fault was taken away";
            expect_converted(undone);
        }
    }
}

// ---------------------------------------------------------------------------
// Links and names

TEST_F(FaultCases, ALinkedSourceConvertsItsTargetBesideTheLink)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows lets only administrators make links";
#else
    const struct {
        const char* what;
        fs::path target_in_folder;  // where the photo is, within the test's folder
        bool absolute;              // whether the link holds an absolute path
    } cases[] = {
        {"the photo beside the link", "target.jpg", false},
        {"the photo in another folder, relative link", "elsewhere/target.jpg", false},
        {"the photo in another folder, absolute link", "elsewhere/target.jpg", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const fs::path target = dir / c.target_in_folder;
        fs::create_directories(target.parent_path());
        test::write_bytes(target, test::tiny_jpeg());
        // Mode 0640 rather than a common default, so a copy that did not take over the photo's
        // mode is likely to show.
        fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        test::set_mtime(target, modified_seconds);
        const fs::path link = dir / "link.jpg";
        // A relative link is resolved from the folder the link is in, which is why the path within
        // the test's folder serves as its text.
        const fs::path link_text = c.absolute ? target : c.target_in_folder;
        fs::create_symlink(link_text, link);
        // the link's own time is not the photo's
        const timespec link_times[2] = {{modified_seconds - 86400, 0}, {modified_seconds - 86400, 0}};
        // AT_SYMLINK_NOFOLLOW sets the time of the link and not of the photo. It is a day earlier,
        // so a conversion that used it would write 2019:07:14 as 2019:07:13.
        ASSERT_EQ(utimensat(AT_FDCWD, link.c_str(), link_times, AT_SYMLINK_NOFOLLOW), 0);
        const auto target_folder_names = test::names_in(target.parent_path());
        const Scene before = look_at(link);

        EXPECT_NO_THROW(convert_file(link));

        expect_converted(before);
        const fs::path copy = dir / "henkanlink.jpg";
        // fs::status follows links, so the copy is compared with the photo's mode.
        EXPECT_EQ(fs::status(copy).permissions(), fs::status(target).permissions());
        EXPECT_EQ(fs::read_symlink(link), link_text);
        // The photo behind the link must keep its bytes, and its time to the nanosecond.
        EXPECT_TRUE(test::read_bytes(target) == test::tiny_jpeg());
        EXPECT_EQ(test::mtime_ns(target), modified_seconds * 1'000'000'000LL);
        auto names = before.names;
        names.insert("henkanlink.jpg");
        EXPECT_EQ(test::names_in(dir.path()), names);
        // With the photo beside the link both folders are the same one, and it has rightly gained
        // the copy; the comparison holds only for a separate folder.
        if (target.parent_path() != dir.path()) {
            EXPECT_EQ(test::names_in(target.parent_path()), target_folder_names);
        }
    }
#endif
}

TEST_F(FaultCases, TheCopyIsNamedHenkanPlusTheSourceNameByteForByte)
{
    const struct {
        const char* what;
        std::string name;
    } cases[] = {
        {"Japanese", "夏休みの写真.jpg"},
        {"emoji", "🌻📷 2024.jpg"},
        {"\"が\" as か and a combining sound mark (decomposed)", "か\xE3\x82\x99のしゃしん.jpg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const fs::path source = place_source(dir.path(), c.name, test::tiny_jpeg(), false);
        const Scene before = look_at(source);

        EXPECT_NO_THROW(convert_file(source));

        // The set compares bytes, so a name turned from the decomposed into the composed form of
        // the same letter fails, though it looks the same on screen.
        EXPECT_EQ(test::names_in(dir.path()), (std::set<std::string>{c.name, "henkan" + c.name}));
        if (fs::exists(converted_copy_path(source)))
            expect_converted(before);
    }
}

// Qt reads file names as UTF-8, so a name with other bytes cannot be opened
// through it: the file fails cleanly rather than being half converted.
TEST_F(FaultCases, ANameThatIsNotUtf8FailsCleanly)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows names are UTF-16: every name can be opened";
#else
    test::TempDir dir;
    // In UTF-8 the byte E9 opens a three-byte sequence, and the dot after it cannot continue one,
    // so the name is not valid UTF-8.
    const std::string name = "caf\xE9.jpg";  // Latin-1 é
    const fs::path source = place_source(dir.path(), name, test::tiny_jpeg(), false);

    EXPECT_EQ(test::failure_of([&] { convert_file(source); }), FailureCause::unreadable);
    // The source has to be the only name left: neither a copy nor a temporary file under an
    // altered name.
    EXPECT_EQ(test::names_in(dir.path()), std::set<std::string>{name});
    EXPECT_TRUE(test::read_bytes(source) == test::tiny_jpeg());
#endif
}

// ---------------------------------------------------------------------------
// The process killed while it writes

#ifndef _WIN32

// The size of the file a child has open for writing in `folder` (not the
// source), or nothing while it has none.
std::optional<long long> size_being_written(pid_t child, const fs::path& folder, const fs::path& source)
{
    std::error_code ec;
    // On Linux each entry of this folder is a link to a file the process has open. If the child is
    // already gone, `ec` takes the error and the loop does not run.
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(child) + "/fd", ec)) {
        std::error_code link_ec;
        const fs::path opened = fs::read_symlink(fd.path(), link_ec);
        // A descriptor may be closed between the listing and this read, so an error only skips it.
        // Pipes and the like have no parent folder that matches. The comparison is by path text,
        // so `folder` must be written as the system reports it.
        if (link_ec || opened.parent_path() != folder || opened == source)
            continue;
        struct stat st {};
        // Goes through the descriptor and not the name, so the size is that of the open file even
        // if it was renamed in the meantime.
        if (stat(fd.path().c_str(), &st) == 0)
            return st.st_size;
    }
    return std::nullopt;
}

// A whole file in one read; test::read_bytes takes seconds for a big one.
test::Bytes read_big_file(const fs::path& file)
{
    test::Bytes bytes(fs::file_size(file));
    std::ifstream in(file, std::ios::binary);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A read that ends early throws, so a short result cannot be mistaken for a partial copy.
    if (!in)
        throw std::runtime_error("cannot read " + file.string());
    return bytes;
}

TEST_F(FaultCases, KilledWhileWritingLeavesNoPartialCopy)
{
    test::TempDir dir;
    // 64 MiB, so that writing takes long enough for the kill to come in the middle of it.
    const fs::path source = place_source(dir.path(), "photo.jpg", jpeg_with_trailer(dir.path(), 64 << 20), false);
    const fs::path copy = converted_copy_path(source);
    // An undisturbed run supplies the bytes and the size to compare with, so converting the same
    // source again has to give the same bytes.
    ASSERT_NO_THROW(convert_file(source));
    const test::Bytes complete_copy = read_big_file(copy);
    const auto complete_size = static_cast<long long>(complete_copy.size());

    const struct {
        const char* what;
        double written;  // the share of the copy on disk when the kill comes
    } cases[] = {
        {"as soon as the copy is opened", 0.0},
        {"a third written", 1.0 / 3},
        {"all written, before it takes its name", 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every round starts with the earlier copy in place again, since the run before may have
        // replaced it.
        test::write_bytes(copy, earlier_copy);

        const pid_t child = test::start_child([&] { convert_file(source); });
        // A share of 0 is reached as soon as an open file is seen at all; 1.0 waits for the full
        // size, when only taking the name is left.
        const auto share = static_cast<long long>(c.written * static_cast<double>(complete_size));
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        bool reaped = false;
        for (;;) {
            const auto size = size_being_written(child, dir.path(), source);
            // After 60 seconds the child is killed whatever it has written, so a conversion that
            // hangs cannot hang the test.
            if ((size && *size >= share) || std::chrono::steady_clock::now() > give_up) {
                kill(child, SIGKILL);
                break;
            }
            // WNOHANG only asks whether the child has ended. If so, it is collected by this call
            // and must not be waited for again, which `reaped` records.
            if (waitpid(child, nullptr, WNOHANG) == child) {
                reaped = true;
                break;
            }
        }
        const bool killed = !reaped && !test::wait_for_child(child).exited;
        // a conversion that ends before the kill tests nothing here, but is no fault
        RecordProperty(std::string(c.what) + " killed", killed ? "yes" : "no, it had finished");

        const test::Bytes at_copy_name = read_big_file(copy);
        // The name must change hands in one step: it holds all of the old bytes or all of the new
        // ones, whenever the kill came.
        EXPECT_TRUE(at_copy_name == earlier_copy || at_copy_name == complete_copy)
            << "a partial copy of " << at_copy_name.size() << " bytes holds the copy's name";
        std::string leftovers;
        for (const std::string& name : test::names_in(dir.path())) {
            if (name == "photo.jpg" || name == "henkanphoto.jpg")
                continue;
            leftovers += name + " ";
            // A killed process cannot clean up, so a leftover is allowed, but its name has to show
            // which copy it belonged to.
            EXPECT_TRUE(name.starts_with("henkanphoto.jpg")) << "leftover with an unrecognisable name: " << name;
            // Removed so that the next round does not count it again.
            fs::remove(dir / name);
        }
        RecordProperty(c.what, leftovers.empty() ? "no leftover" : "leftover: " + leftovers);
    }
}
#endif

}  // namespace
}  // namespace quorvel

namespace quorvel {
namespace {

// exiv2 updates a TIFF's dates in place before writing the result elsewhere;
// the caller's bytes (a mapped file, a buffer it reuses) must not change.
TEST(RewriteCaptureDates, LeavesTheBytesItIsGivenUnchanged)
{
    for (const bool big_endian : {false, true}) {
        SCOPED_TRACE(big_endian ? "big-endian TIFF" : "little-endian TIFF");
        // a TIFF that already holds both dates, as a camera's would
        const RewrittenImage dated = rewrite_capture_dates(test::tiny_tiff(big_endian), "2001:02:03 04:05:06");
        const test::Bytes original(dated.bytes().begin(), dated.bytes().end());
        // A second copy is handed over so that `original` stays out of reach and can serve for the
        // comparison.
        const test::Bytes given = original;
        const RewrittenImage rewritten = rewrite_capture_dates(std::span<const std::byte>(given), "2021:02:03 04:05:06");
        EXPECT_TRUE(given == original);
        // Shows that the rewrite did its work; without it, a call that did nothing would pass as
        // well.
        EXPECT_EQ(read_capture_dates(rewritten.bytes()).original, "2021:02:03 04:05:06");
    }
}

}  // namespace
}  // namespace quorvel
