#include "bounded_bytes.h"
#include "container_date_edits.h"
#include "failure/conversion_failure.h"
#include "image_layout/jpeg_layout.h"

namespace quorvel {
namespace {

constexpr unsigned app0 = 0xE0;
constexpr unsigned app1 = 0xE1;
constexpr char exif_header[] = "Exif\0";  // with the array's own NUL: "Exif\0\0"
constexpr std::uint64_t exif_header_size = 6;
// a segment's length field counts itself: 65,535 at most
constexpr std::uint64_t largest_payload = 65535 - 2;

}  // namespace

std::optional<ExifDateEdits> jpeg_date_edits(std::span<const std::byte> file, const std::string& date)
{
    const JpegScan scan = find_start_of_scan(file);
    const auto* layout = std::get_if<StartOfScan>(&scan);
    if (!layout)
        return std::nullopt;
    const BoundedBytes bytes(file);

    for (const JpegSegment& segment : layout->segments) {
        if (segment.marker != app1 || !bytes.has(segment.payload(), exif_header, exif_header_size))
            continue;
        // the first Exif segment is the one readers take
        std::optional<BlockEdits> block =
            edits_in_block(file, segment.payload() + exif_header_size, segment.end(), date);
        if (!block)
            return std::nullopt;
        if (block->appends()) {
            const std::uint64_t payload = segment.size - 4 + block->growth;
            if (payload > largest_payload)
                throw ConversionFailure(FailureCause::metadata_too_large,
                                        "the Exif block does not fit in a JPEG segment");
            block->edits.push_back({segment.offset + 2, 2, encode_uint(payload + 2, 2, false)});
        }
        return ExifDateEdits{std::move(block->edits), std::move(block->exif_block)};
    }

    // No Exif yet: a new APP1 right after the start of the image, or after
    // the JFIF header that has to come first.
    std::uint64_t at = 2;
    for (const JpegSegment& segment : layout->segments) {
        if (segment.marker != app0)
            break;
        at = segment.end();
    }
    std::vector<std::byte> exif_block = minimal_exif_block(date);
    std::vector<std::byte> segment;
    ByteWriter out(segment);
    out.u16(0xFF00 | app1);
    out.u16(static_cast<std::uint16_t>(2 + exif_header_size + exif_block.size()));
    out.text(exif_header, exif_header_size);
    out.bytes(exif_block);
    ByteEdits edits;
    edits.push_back({at, 0, std::move(segment)});
    return ExifDateEdits{std::move(edits), std::move(exif_block)};
}

}  // namespace quorvel
