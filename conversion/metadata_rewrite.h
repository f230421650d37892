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

// exiv2's reading of a copy the date editor made, held in memory.
struct EditedCopyReading {
    CaptureDates dates;
    bool exif_found = false;  // any Exif entry at all
};
// Opens `copy` with exiv2 as a reader opens the file (throws ConversionFailure
// where exiv2 cannot), and where it finds Exif, both dates must read as
// `date`. With `source`, every other Exif, IPTC and XMP entry must read
// as in the source with the dates set to `date` (and what qualified the old
// dates dropped), the same comparison as after exiv2's own rewrite, but for
// links to sub-blocks and entries exiv2 reads only in a TIFF's own IFDs;
// throws ConversionFailure otherwise. Nothing is checked where exiv2 finds
// no Exif in the copy at all.
EditedCopyReading read_edited_copy(std::span<const std::byte> copy, const std::span<const std::byte>* source,
                                   const std::string& date);
// Whether exiv2 reads any Exif entry from `image` (false where it cannot open it).
bool exiv2_finds_exif(std::span<const std::byte> image);

// Mutes exiv2's own warnings and errors on standard error.
void silence_exiv2();

}  // namespace quorvel
