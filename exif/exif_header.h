#pragma once

#include <cstdint>

namespace quorvel {

// "Exif\0" and a pad byte of 0 (the array's own NUL): how an Exif block
// opens in a JPEG segment, and in the PNG and WebP chunks of some writers.
inline constexpr char exif_header[] = "Exif\0";
inline constexpr std::uint64_t exif_header_size = sizeof exif_header;

}  // namespace quorvel
