#include "jpeg_format.h"

#include "block_edits.h"
#include "bounded_bytes.h"
#include "conversion_failure.h"
#include "jpeg_exif_header.h"
#include "jpeg_layout.h"
#include "multi_picture_edits.h"
#include "tiff_date_edits.h"

namespace quorvel {
namespace {

constexpr unsigned app0 = 0xE0;
constexpr unsigned app1 = 0xE1;
// a segment's length field counts itself: 65,535 at most
constexpr std::uint64_t largest_payload = 65535 - 2;

// The edits inside the one Exif segment, its length field where it grows,
// and its header's pad byte set to 0 where exiv2 would not take it as Exif
// otherwise. Nothing where exiv2's rewrite can take the segment instead.
std::optional<ExifDateEdits> edits_in_segment(std::span<const std::byte> file, const StartOfScan& layout,
                                              const JpegSegment& segment, const std::string& date)
{
    const ExifHeader header = exif_header_of(file, segment);
    if (header == ExifHeader::loose)
        throw ConversionFailure(FailureCause::metadata_not_kept, "an Exif segment readers read from different places");
    std::optional<BlockEdits> block = edits_in_block(file, segment.payload() + exif_header_size, segment.end(), date);
    if (!block) {
        // exiv2 replaces the Exif segment it reads, but would add a second
        // one beside a segment only other readers take as Exif
        if (header == ExifHeader::standard)
            return std::nullopt;
        throw ConversionFailure(FailureCause::metadata_not_kept, "an Exif segment that cannot be read");
    }
    if (header == ExifHeader::odd_pad_byte)
        block->edits.push_back({segment.payload() + exif_header_size - 1, 1, {std::byte{0}}});
    if (block->appends()) {
        const std::uint64_t payload = segment.size - 4 + block->growth;
        if (payload > largest_payload)
            throw ConversionFailure(FailureCause::metadata_too_large, "the Exif block does not fit in a JPEG segment");
        block->edits.push_back({segment.offset + 2, 2, encode_uint(payload + 2, 2, false)});
        ByteEdits table = multi_picture_edits(file, layout.segments, segment.end(), block->growth);
        block->edits.insert(block->edits.end(), table.begin(), table.end());
    }
    return ExifDateEdits{std::move(block->edits), std::move(block->exif_block)};
}

}  // namespace

std::optional<ExifDateEdits> jpeg_date_edits(std::span<const std::byte> file, const std::string& date)
{
    const JpegScan scan = find_start_of_scan(file);
    const auto* layout = std::get_if<StartOfScan>(&scan);
    if (!layout || !layout->plain)
        return std::nullopt;

    const std::vector<JpegSegment> exif = exif_segments(file, layout->segments);
    // exiv2 reads the first, exiftool lets the last win
    if (exif.size() > 1)
        throw ConversionFailure(FailureCause::metadata_not_kept, "two Exif segments, which readers take differently");
    if (exif.size() == 1)
        return edits_in_segment(file, *layout, exif.front(), date);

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
    ByteEdits edits = multi_picture_edits(file, layout->segments, at, segment.size());
    edits.push_back({at, 0, std::move(segment)});
    return ExifDateEdits{std::move(edits), std::move(exif_block)};
}

}  // namespace quorvel
