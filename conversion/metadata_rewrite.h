#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace Exiv2 {
class Image;
}

namespace quorvel {

// An image whose metadata exiv2 has rewritten in memory; owns the new bytes.
class RewrittenImage {
public:
    explicit RewrittenImage(std::unique_ptr<Exiv2::Image> img);
    RewrittenImage(RewrittenImage&&) noexcept;
    RewrittenImage& operator=(RewrittenImage&&) noexcept;
    ~RewrittenImage();

    std::span<const std::byte> bytes() const;

private:
    std::unique_ptr<Exiv2::Image> img_;
};

// Sets "Exif.Photo.DateTimeOriginal" and "Exif.Photo.DateTimeDigitized" of
// the image held in `original` to `taimudatakeisiki` (an Exif date-time text),
// drops the sub-second and time-zone entries that belonged to the old dates,
// and has exiv2 lay out and write all its metadata anew. The result is
// accepted only when a read-back finds the two dates, every other Exif,
// IPTC and XMP entry with its value as before, and the image data unchanged
// (a JPEG's scan data, a TIFF's strips and tiles); any failure throws.
// `original` is only read.
RewrittenImage rewrite_capture_dates(std::span<const std::byte> original, const std::string& taimudatakeisiki);

// The two dates as stored in an image held in memory ("" where missing).
struct CaptureDates {
    std::string original;
    std::string digitized;
};
CaptureDates read_capture_dates(std::span<const std::byte> image_bytes);
// The same, read from an Exif (TIFF) structure alone.
CaptureDates read_capture_dates_from_exif_block(std::span<const std::byte> exif_block);

// What exiv2 makes of an image: nothing (it cannot open or read it), no
// Exif, or Exif.
enum class Exiv2Reads { nothing, no_exif, exif };
Exiv2Reads what_exiv2_reads(std::span<const std::byte> image);

// exiv2's reading of a copy the date editor made, held in memory.
struct EditedCopyReading {
    Exiv2Reads what = Exiv2Reads::nothing;
    CaptureDates dates;
};
// Opens `copy` with exiv2 as a reader opens the file, and where it finds
// Exif, both dates must read as `date`. With `source`, every other Exif,
// IPTC and XMP entry must then read as in the source with the dates set to
// `date` (and what qualified the old dates dropped), the same comparison as
// after exiv2's own rewrite, but for links to sub-blocks and entries exiv2
// reads only in a TIFF's own IFDs; where exiv2 reads no Exif in the source,
// the copy's must read as `exif_block` (the copy's Exif structure) decoded
// alone. Throws ConversionFailure where they do not.
EditedCopyReading read_edited_copy(std::span<const std::byte> copy, const std::span<const std::byte>* source,
                                   std::span<const std::byte> exif_block, const std::string& date);

// Mutes exiv2's own warnings and errors on standard error.
void silence_exiv2();

}  // namespace quorvel
