#pragma once

#include <cstddef>
#include <span>

namespace quorvel {

// The still-image formats whose metadata Quorvel writes. Everything else
// (videos, RAW variants exiv2 only reads, unknown data) is refused before
// exiv2 parses a single byte of it. HEIF photos (HEIC, AVIF) and large
// Photoshop documents (PSB) are never handed to exiv2: only the editor
// touches them, in place.
enum class ImageType {
    unsupported,
    jpeg,
    png,
    tiff,
    webp,
    jpeg2000,
    photoshop,
    heif,
};

// Identifies a file from its first bytes (at least 12 are needed).
ImageType sniff_image_type(std::span<const std::byte> head);

}  // namespace quorvel
