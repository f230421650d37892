#include "image_type.h"

#include <algorithm>
#include <initializer_list>

namespace quorvel {
namespace {

bool starts_with(std::span<const std::byte> data, size_t offset, std::initializer_list<unsigned char> magic)
{
    if (data.size() < offset + magic.size())
        return false;
    return std::equal(magic.begin(), magic.end(), data.begin() + offset,
                      [](unsigned char m, std::byte b) { return std::byte{m} == b; });
}

// An ISO base media file whose brand is a HEIF still image (HEIC, AVIF), not
// a video or an image sequence.
bool is_heif_still_image(std::span<const std::byte> head)
{
    if (!starts_with(head, 4, {'f', 't', 'y', 'p'}))
        return false;
    static constexpr const char* brands[] = {"heic", "heix", "heim", "heis", "mif1", "avif"};
    for (const char* brand : brands) {
        if (starts_with(head, 8, {static_cast<unsigned char>(brand[0]), static_cast<unsigned char>(brand[1]),
                                  static_cast<unsigned char>(brand[2]), static_cast<unsigned char>(brand[3])}))
            return true;
    }
    return false;
}

}  // namespace

ImageType sniff_image_type(std::span<const std::byte> head)
{
    if (starts_with(head, 0, {0xFF, 0xD8, 0xFF}))
        return ImageType::jpeg;
    if (starts_with(head, 0, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}))
        return ImageType::png;
    // Classic TIFF in both byte orders; DNG, NEF and CR2 share this header.
    // BigTIFF (43) is left out: exiv2 cannot write it.
    if (starts_with(head, 0, {'I', 'I', 0x2A, 0x00}) || starts_with(head, 0, {'M', 'M', 0x00, 0x2A}))
        return ImageType::tiff;
    if (starts_with(head, 0, {'R', 'I', 'F', 'F'}) && starts_with(head, 8, {'W', 'E', 'B', 'P'}))
        return ImageType::webp;
    if (starts_with(head, 0, {0x00, 0x00, 0x00, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A}))
        return ImageType::jpeg2000;
    // Photoshop documents and large documents (PSB, version 2)
    if (starts_with(head, 0, {'8', 'B', 'P', 'S', 0x00, 0x01}) || starts_with(head, 0, {'8', 'B', 'P', 'S', 0x00, 0x02}))
        return ImageType::photoshop;
    if (is_heif_still_image(head))
        return ImageType::heif;
    return ImageType::unsupported;
}

}  // namespace quorvel
