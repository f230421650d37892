#include "image_type.h"

#include "bounded_bytes.h"

namespace quorvel {
namespace {

// An ISO base media file whose brand is a HEIF still image (HEIC, AVIF), not
// a video or an image sequence.
bool is_heif_still_image(const BoundedBytes& head)
{
    if (!head.has_text(4, "ftyp"))
        return false;
    static constexpr const char* brands[] = {"heic", "heix", "heim", "heis", "mif1", "avif"};
    for (const char* brand : brands) {
        if (head.has(8, brand, 4))
            return true;
    }
    return false;
}

}  // namespace

ImageType sniff_image_type(std::span<const std::byte> bytes)
{
    const BoundedBytes head(bytes);
    if (head.has(0, {0xFF, 0xD8, 0xFF}))
        return ImageType::jpeg;
    if (head.has(0, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}))
        return ImageType::png;
    // Classic TIFF in both byte orders; DNG, NEF and CR2 share this header.
    // BigTIFF (43) is left out: exiv2 cannot write it.
    if (head.has(0, {'I', 'I', 0x2A, 0x00}) || head.has(0, {'M', 'M', 0x00, 0x2A}))
        return ImageType::tiff;
    if (head.has_text(0, "RIFF") && head.has_text(8, "WEBP"))
        return ImageType::webp;
    if (head.has(0, {0x00, 0x00, 0x00, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A}))
        return ImageType::jpeg2000;
    // Photoshop documents and large documents (PSB, version 2)
    if (head.has(0, {'8', 'B', 'P', 'S', 0x00, 0x01}) || head.has(0, {'8', 'B', 'P', 'S', 0x00, 0x02}))
        return ImageType::photoshop;
    if (is_heif_still_image(head))
        return ImageType::heif;
    return ImageType::unsupported;
}

}  // namespace quorvel
