// The conversion of one photo as convert_file does it, minus the disk: the
// type check, the cut-short check of a JPEG, the editor's edits with the
// check of what readers will find in the copy (check_edited_copy), and for
// what the editor declines exiv2's full rewrite in memory. The copy, edited
// or rewritten, is judged by the Exif structure as exiv2 and exiftool read
// it (own_reading.h), and must read back with the new dates through exiv2
// where exiv2 reads the source, otherwise through the editor's own reading
// of the copy.
#include "byte_edits.h"
#include "copy_check.h"
#include "exif_date_edits.h"
#include "exiv2_reading.h"
#include "fuzz_outcome.h"
#include "image_type.h"
#include "jpeg_layout.h"
#include "metadata_rewrite.h"
#include "own_reading.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace {

using namespace quorvel;
using namespace quorvel::fuzz;
using Bytes = std::span<const std::byte>;

bool naive_end_of_image(Bytes tail)
{
    for (size_t i = 0; i + 1 < tail.size(); ++i)
        if (tail[i] == std::byte{0xFF} && tail[i + 1] == std::byte{0xD9})
            return true;
    return false;
}

// convert_file refuses a JPEG whose image data has no end-of-image marker.
bool jpeg_is_complete(Bytes file)
{
    const JpegScan scan = find_start_of_scan(file);
    const auto* found = std::get_if<StartOfScan>(&scan);
    if (!found)
        return true;
    check(found->offset + 2 <= file.size() && file[static_cast<size_t>(found->offset)] == std::byte{0xFF} &&
              file[static_cast<size_t>(found->offset) + 1] == std::byte{0xDA},
          "scan offset does not point at FF DA");
    const Bytes tail = file.subspan(static_cast<size_t>(found->offset));
    const bool complete = holds_end_of_image(tail);
    check(complete == naive_end_of_image(tail), "end-of-image search misses or invents a marker");
    return complete;
}

void check_copy_dates(ImageType type, Bytes copy)
{
    CaptureDates dates;
    if (refused(Stage::read_copy, type, [&] { dates = read_capture_dates(copy); }))
        broken("exiv2 cannot read the copy");
    check(dates.original == test_date && dates.digitized == test_date, "copy does not carry the new dates");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const Bytes image{reinterpret_cast<const std::byte*>(data), size};
    const ImageType type = sniff_image_type(image);
    if (type == ImageType::unsupported)
        return 0;  // refused before exiv2 or the editor sees a byte
    if (type == ImageType::jpeg && !jpeg_is_complete(image))
        return 0;  // cut short: refused

    const bool exiv2_reads_source =
        type != ImageType::heif && !refused(Stage::read_input, type, [&] { read_capture_dates(image); });

    std::optional<ExifDateEdits> edits;
    if (editor_refused(Stage::edit, type, [&] { edits = exif_date_edits(image, type, test_date); }))
        return 0;
    if (edits) {
        if (refused(Stage::read_block, type,
                    [&] { check_edited_copy(image, [&] { return image; }, type, *edits, test_date); }))
            return 0;  // convert_file refuses the copy
        const std::vector<std::byte> copy = apply_edits(image, edits->edits);
        check(is_source_with_edits(image, edits->edits, copy), "the copy is not the source with the edits");
        check_readings_kept(type, image, copy, test_date, CopyMade::edited);
        // exiv2 would read a HEIF copy only with its BMFF support switched on
        if (exiv2_reads_source)
            check_copy_dates(type, copy);
        else if (type != ImageType::heif)
            check_copy_by_own_reading(type, copy, test_date, &edits->exif_block);
        return 0;
    }
    if (type == ImageType::heif)
        return 0;  // refused: only the editor changes HEIF photos

    std::optional<RewrittenImage> rewritten;
    if (refused(Stage::rewrite_whole, type, [&] {
            rewritten.emplace(rewrite_capture_dates(image, test_date));
            check_rewritten_copy(image, rewritten->bytes(), test_date);
        }))
        return 0;
    const std::vector<std::byte> copy(rewritten->bytes().begin(), rewritten->bytes().end());
    check_readings_kept(type, image, copy, test_date, CopyMade::rewritten);
    check_copy_dates(type, copy);
    return 0;
}
