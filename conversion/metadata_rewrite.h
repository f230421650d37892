#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>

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
// and has exiv2 lay out and write all its metadata anew. What it wrote is
// not checked here: check_rewritten_copy tells whether it may be the copy.
// `original` is only read; throws where exiv2 cannot open or write it.
RewrittenImage rewrite_capture_dates(std::span<const std::byte> original, const std::string& taimudatakeisiki);

}  // namespace quorvel
