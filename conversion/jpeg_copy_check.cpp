/*
 * Checks a finished JPEG copy from its head alone: first the segments, then the dates as exiv2
 * reads them, then the image table if the first image changed size. A copy rewritten by exiv2 is
 * first cut down to such a head and then takes the same path.
 */
#include "jpeg_copy_check.h"

#include "conversion_failure.h"
#include "exiv2_compat.h"
#include "exiv2_reading.h"
#include "jpeg_format.h"
#include "jpeg_layout.h"

namespace quorvel {

std::unique_ptr<Exiv2::Image> check_jpeg_copy(std::span<const std::byte> head, bool resized,
                                              const CopyBytesAt& copy_at, const std::string& date)
{
    check_jpeg_copy_segments(head);

    std::unique_ptr<Exiv2::Image> reading = open_in_memory(head);
    reading->readMetadata();
    const CaptureDates dates = capture_dates_in(reading->exifData());
    if (dates.original != date || dates.digitized != date)
        throw ConversionFailure(FailureCause::metadata_not_kept, "exiv2 does not read the new dates from the copy");
    // Offsets in an image table can go stale only when the first image's length changes.
    if (resized)
        check_jpeg_copy_image_table(head, copy_at);
    return reading;
}

}  // namespace quorvel

namespace quorvel {

void check_rewritten_jpeg(std::span<const std::byte> original, std::span<const std::byte> written,
                          const std::string& date)
{
    const JpegScan before = find_start_of_scan(original);
    const JpegScan after = find_start_of_scan(written);
    const auto* source_layout = std::get_if<StartOfScan>(&before);
    const auto* layout = std::get_if<StartOfScan>(&after);
    if (!layout)
        throw ConversionFailure(FailureCause::metadata_not_kept, "exiv2 changed the image data");
    // A source without a start of scan offers nothing to compare, so it counts as resized and the
    // table is checked.
    const bool resized = !source_layout || source_layout->offset != layout->offset;
    const auto copy_at = [&](std::uint64_t at, std::uint64_t length) -> std::optional<std::span<const std::byte>> {
        // Subtracting after the first test avoids an overflow in at + length.
        if (at > written.size() || length > written.size() - at)
            return std::nullopt;
        return written.subspan(static_cast<size_t>(at), static_cast<size_t>(length));
    };
    // The head includes the two marker bytes: a scan starting at 640 gives 642 bytes, and a source
    // scan at 600 makes the copy resized.
    check_jpeg_copy(written.first(static_cast<size_t>(layout->offset + 2)), resized, copy_at, date);
}

}  // namespace quorvel
