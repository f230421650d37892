#pragma once

#include <cstddef>
#include <span>

namespace Exiv2 {
class Image;
}

namespace quorvel {

// The image data must come through exiv2's rewrite of `original` into
// `written` untouched: a JPEG's bytes from its scan on, a TIFF's strips and
// tiles (placed as exiv2 reads them in `meant` and `rewritten`), every box of
// a JPEG 2000 file but its metadata (exiv2 lays the header box out anew, and
// what it does not know there, such as the capture resolution, it drops).
// A PNG's image data is compared with its other chunks, by
// check_rewritten_structure. Throws ConversionFailure otherwise.
void check_image_data_kept(std::span<const std::byte> original, Exiv2::Image& meant,
                           std::span<const std::byte> written, Exiv2::Image& rewritten);

}  // namespace quorvel
