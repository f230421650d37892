// convert_file on a real file in /dev/shm: the reads in growing chunks, the
// end-of-image search from the back, the temporary copy that takes its name
// only when complete, and the kernel-side copy of the image data. The copy
// is judged by the Exif structure as exiv2 and exiftool read it
// (own_reading.h), and must read back with the source's date through exiv2
// where exiv2 reads the source, otherwise through the editor's own reading.
#include "byte_edits.h"
#include "capture_date.h"
#include "conversion_failure.h"
#include "converted_copy.h"
#include "exif_date_edits.h"
#include "exiv2_reading.h"
#include "fuzz_outcome.h"
#include "image_type.h"
#include "own_reading.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace quorvel;
using namespace quorvel::fuzz;

const fs::path shm = "/dev/shm";
const std::string work_dir_prefix = "quorvel-fuzz-";
// Set once in LLVMFuzzerInitialize and shared by all inputs, so between inputs it may hold nothing
// but the source.
fs::path work_dir;

// The pid a work folder is named for; nothing for any other name.
std::optional<pid_t> pid_of_work_dir(const std::string& name)
{
    if (name.rfind(work_dir_prefix, 0) != 0 || name.size() == work_dir_prefix.size() || name.size() > 24)
        return std::nullopt;
    const std::string digits = name.substr(work_dir_prefix.size());
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return static_cast<pid_t>(std::stoll(digits));
}

// A run ended by libFuzzer's -timeout or a crash leaves by _exit, without
// the atexit handler: each run, on start and at its end, removes the folders
// of runs whose process is gone (with -fork the parent outlives its
// children, so the last child's folder goes when the parent ends).
void remove_work_dirs_of_ended_runs()
{
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(shm, ec)) {
        const std::optional<pid_t> pid = pid_of_work_dir(entry.path().filename().string());
        if (pid && *pid != ::getpid() && ::kill(*pid, 0) == -1 && errno == ESRCH) {
            std::error_code ignored;
            fs::remove_all(entry.path(), ignored);
        }
    }
}

void remove_work_dir()
{
    std::error_code ignored;
    fs::remove_all(work_dir, ignored);
    remove_work_dirs_of_ended_runs();
}

// Sorted because directory_iterator gives no fixed order, and the caller compares the whole list.
std::vector<fs::path> entries_of(const fs::path& dir)
{
    std::vector<fs::path> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::byte> read_all(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    const std::vector<char> chars{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto* first = reinterpret_cast<const std::byte*>(chars.data());
    return {first, first + chars.size()};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    remove_work_dirs_of_ended_runs();
    work_dir = shm / (work_dir_prefix + std::to_string(::getpid()));
    fs::create_directories(work_dir);
    std::atexit(remove_work_dir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const fs::path source = work_dir / "photo.jpg";
    const fs::path copy = converted_copy_path(source);
    {
        std::ofstream out(source, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        check(out.good(), "fuzz input cannot be written to /dev/shm");
    }
    const std::string date = capture_date_of(source);

    const std::span<const std::byte> input{reinterpret_cast<const std::byte*>(data), size};
    const ImageType type = sniff_image_type(input);
    // exiv2 is no judge of a HEIF copy whose source it finds no Exif in: it
    // follows item locations only in the simplest layouts
    const Exiv2Reads source_reading = what_exiv2_reads(input);
    const bool exiv2_reads_source =
        source_reading == Exiv2Reads::exif || (source_reading == Exiv2Reads::no_exif && type != ImageType::heif);
    const bool failed = refused(Stage::convert_file, type, [&] { convert_file(source); });

    // A failure leaves no new file behind; a success exactly the copy.
    const std::vector<fs::path> expected =
        failed ? std::vector<fs::path>{source.filename()} : std::vector<fs::path>{copy.filename(), source.filename()};
    check(entries_of(work_dir) == expected, "the folder holds other files than the source and its copy");

    if (!failed) {
        // the editor's copy, or else exiv2's rewrite
        const std::vector<std::byte> written = read_all(copy);
        std::optional<ExifDateEdits> edits;
        try {
            edits = exif_date_edits(input, type, date);
        } catch (const ConversionFailure&) {
        }
        const bool edited = edits && is_source_with_edits(input, edits->edits, written);
        check_readings_kept(type, input, written, date, edited ? CopyMade::edited : CopyMade::rewritten);
    }
    if (!failed && exiv2_reads_source) {
        CaptureDates dates;
        if (refused(Stage::read_copy, type, [&] { dates = read_capture_dates(read_all(copy)); }))
            broken("exiv2 cannot read the copy convert_file wrote");
        check(dates.original == date && dates.digitized == date, "copy does not carry the source's date");
    } else if (!failed) {
        check_copy_by_own_reading(type, read_all(copy), date);
    }
    if (!failed)
        fs::remove(copy);
    return 0;
}
