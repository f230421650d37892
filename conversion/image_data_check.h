#pragma once

#include <cstddef>
#include <span>

namespace Exiv2 {
class Image;
}

namespace quorvel {

// A TIFF's strips and tiles must come through exiv2's rewrite of `original`
// into `written` untouched, placed as exiv2 reads them in `meant` and
// `rewritten`. The image data of other formats is compared by the checks of
// their layout (see ImageFormat::check_rewritten). Throws ConversionFailure
// otherwise.
void check_image_data_kept(std::span<const std::byte> original, Exiv2::Image& meant,
                           std::span<const std::byte> written, Exiv2::Image& rewritten);

}  // namespace quorvel
