/*
 * Tries the planned edits in memory and throws if the result would not carry the new dates. For a
 * JPEG it builds just the edited head, up to the scan marker, and serves later ranges from the
 * source, shifted by the growth. For other types it decodes the edited Exif block alone.
 */
#include "edited_copy_check.h"

#include "failure/conversion_failure.h"
#include "image_layout/jpeg_layout.h"
#include "jpeg_copy_check.h"
#include "metadata_rewrite.h"

namespace quorvel {
namespace {

// The copy's metadata, through its start-of-scan marker: all that exiv2
// reads of a JPEG, and all the editor changes.
void check_jpeg(std::span<const std::byte> edited, const std::function<std::span<const std::byte>()>& whole_source,
                const ByteEdits& edits, const std::string& date)
{
    const JpegScan scan = find_start_of_scan(edited);
    const auto* layout = std::get_if<StartOfScan>(&scan);
    ByteEdits ordered = edits;
    // The 2 takes in the marker itself, so the head ends right after it. Without a layout the span
    // is empty, and the next test throws.
    const auto through_scan = layout ? edited.first(static_cast<size_t>(layout->offset + 2)) : edited.first(0);
    if (!layout || !put_in_order(ordered, through_scan.size()))
        throw ConversionFailure(FailureCause::general, "the edits lie outside the JPEG's metadata");
    const std::vector<std::byte> head = apply_edits(through_scan, ordered);
    const std::uint64_t growth = head.size() - through_scan.size();
    const auto copy_at = [&](std::uint64_t at, std::uint64_t length) -> std::optional<std::span<const std::byte>> {
        if (at <= head.size() && length <= head.size() - at)
            return std::span<const std::byte>(head).subspan(static_cast<size_t>(at), static_cast<size_t>(length));
        // past the head the copy is the source, moved by the growth
        const std::span<const std::byte> whole = whole_source();
        // With a head of 1100 bytes and a growth of 100, offset 1500 of the copy is offset 1400 of
        // the source. A range that starts inside the head but runs past its end is refused, as it
        // lies in two buffers.
        if (at < head.size() || at - growth > whole.size() || length > whole.size() - (at - growth))
            return std::nullopt;
        return whole.subspan(static_cast<size_t>(at - growth), static_cast<size_t>(length));
    };
    check_jpeg_copy(head, growth != 0, copy_at, date);
}

}  // namespace

void check_edited_copy(std::span<const std::byte> edited, const std::function<std::span<const std::byte>()>& whole_source,
                       ImageType type, const ExifDateEdits& edits, const std::string& date)
{
    if (type == ImageType::jpeg) {
        check_jpeg(edited, whole_source, edits.edits, date);
        return;
    }
    const CaptureDates dates = read_capture_dates_from_exif_block(edits.exif_block);
    // A missing date reads as "", so it fails here like a wrong one.
    if (dates.original != date || dates.digitized != date)
        throw ConversionFailure(FailureCause::metadata_not_kept, "the dates did not reach the edited Exif block");
}

}  // namespace quorvel
