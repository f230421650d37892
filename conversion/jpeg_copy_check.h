#pragma once

#include "jpeg_format.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace Exiv2 {
class Image;
}  // namespace Exiv2

namespace quorvel {

// Checks a JPEG copy the way readers find its metadata, before it gets its
// name: `head` is the copy through its start-of-scan marker. Its segments
// must read the same to every reader, with one Exif segment, from which
// exiv2 reads both dates as `date`; where the first image changed size
// (`resized`), an image table must still match the copy's images, whose
// bytes past the head `copy_at` gives. Throws ConversionFailure otherwise.
// Returns exiv2's reading of `head`, for the checks that read it further.
std::unique_ptr<Exiv2::Image> check_jpeg_copy(std::span<const std::byte> head, bool resized,
                                              const CopyBytesAt& copy_at, const std::string& date);

}  // namespace quorvel

namespace quorvel {

// The same checks on a JPEG that exiv2 has rewritten whole (`written`) from
// `original`.
void check_rewritten_jpeg(std::span<const std::byte> original, std::span<const std::byte> written,
                          const std::string& date);

}  // namespace quorvel
