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
// and writes every other entry back as read. The result is read back and
// checked; any failure throws.
// `original` is only read; the overload that takes the bytes over frees them
// as soon as exiv2 holds its copy.
RewrittenImage rewrite_capture_dates(std::span<const std::byte> original, const std::string& taimudatakeisiki);
RewrittenImage rewrite_capture_dates(std::vector<std::byte>&& original, const std::string& taimudatakeisiki);

// The two dates as stored in an image held in memory ("" where missing).
struct CaptureDates {
    std::string original;
    std::string digitized;
};
CaptureDates read_capture_dates(std::span<const std::byte> image_bytes);

// Mutes exiv2's own warnings and errors on standard error.
void silence_exiv2();

}  // namespace quorvel
