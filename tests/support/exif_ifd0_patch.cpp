/*
 * Finds a JPEG's Exif segment once, in the constructor, then edits the caller's bytes directly.
 * Positions passed between the methods count from the start of the TIFF structure; get16, get32
 * and put32 add tiff_start_ and apply the byte order. The JPEG must outlive the object, and its
 * Exif segment must not move.
 */
#include "exif_ifd0_patch.h"

#include <cstring>
#include <stdexcept>

namespace quorvel::test {

ExifIfd0Patch::ExifIfd0Patch(Bytes& jpeg) : jpeg_(jpeg)
{
    auto at = [&](std::size_t i) { return std::to_integer<unsigned>(jpeg.at(i)); };
    std::size_t pos = 2;
    while (pos + 4 <= jpeg.size() && at(pos) == 0xFF && at(pos + 1) != 0xDA) {
        const std::size_t length = (at(pos + 2) << 8) | at(pos + 3);
        if (at(pos + 1) == 0xE1 && length >= 16 && std::memcmp(&jpeg[pos + 4], "Exif\0\0", 6) == 0) {
            // The marker and length take 4 bytes and the Exif identifier 6, hence 10. The length
            // counts its own 2 bytes and the identifier, so a length of 108 leaves a block of 100.
            tiff_start_ = pos + 10;
            block_size_ = static_cast<std::uint32_t>(length - 8);
            big_endian_ = at(tiff_start_) == 'M';
            return;
        }
        pos += 2 + length;
    }
    throw std::runtime_error("no Exif block in the JPEG");
}

std::uint16_t ExifIfd0Patch::get16(std::size_t at) const
{
    const auto a = std::to_integer<std::uint16_t>(jpeg_.at(tiff_start_ + at));
    const auto b = std::to_integer<std::uint16_t>(jpeg_.at(tiff_start_ + at + 1));
    return static_cast<std::uint16_t>(big_endian_ ? (a << 8) | b : (b << 8) | a);
}

std::uint32_t ExifIfd0Patch::get32(std::size_t at) const
{
    const std::uint32_t first = get16(at), second = get16(at + 2);
    return big_endian_ ? (first << 16) | second : (second << 16) | first;
}

void ExifIfd0Patch::put32(std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        // For 0x11223344 the first byte written is 0x11 in big-endian order and 0x44 in
        // little-endian order.
        const int shift = big_endian_ ? 24 - 8 * i : 8 * i;
        jpeg_.at(tiff_start_ + at + static_cast<std::size_t>(i)) = std::byte{static_cast<unsigned char>(value >> shift)};
    }
}

std::uint32_t ExifIfd0Patch::ifd0_offset() const
{
    return get32(4);
}

std::size_t ExifIfd0Patch::entry_at(std::uint16_t tag) const
{
    const std::size_t ifd = ifd0_offset();
    const std::uint16_t count = get16(ifd);
    for (std::uint16_t i = 0; i < count; ++i) {
        // A 2-byte count precedes the 12-byte entries: with the IFD at 8, the third entry is at 8
        // + 2 + 24 = 34.
        const std::size_t entry = ifd + 2 + 12u * i;
        if (get16(entry) == tag)
            return entry;
    }
    throw std::runtime_error("IFD0 has no entry with tag " + std::to_string(tag));
}

void ExifIfd0Patch::set_next_ifd(std::uint32_t offset)
{
    const std::size_t ifd = ifd0_offset();
    // The link to the next IFD follows the last entry.
    put32(ifd + 2 + 12u * get16(ifd), offset);
}

void ExifIfd0Patch::set_count(std::uint16_t tag, std::uint32_t count)
{
    put32(entry_at(tag) + 4, count);
}

void ExifIfd0Patch::set_value_field(std::uint16_t tag, std::uint32_t value)
{
    put32(entry_at(tag) + 8, value);
}

}  // namespace quorvel::test
