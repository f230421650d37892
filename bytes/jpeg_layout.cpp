#include "jpeg_layout.h"

#include "bounded_bytes.h"

namespace quorvel {
namespace {

constexpr unsigned marker_prefix = 0xFF;
constexpr unsigned start_of_image = 0xD8;
constexpr unsigned start_of_scan = 0xDA;
constexpr unsigned end_of_image = 0xD9;

// The markers exiv2 reads a length after; after any other it looks for the
// next 0xFF. exiftool gives these a length too.
bool has_length(unsigned marker)
{
    return (marker >= 0xC0 && marker <= 0xCF) || (marker >= 0xE0 && marker <= 0xEF) || marker == 0xDB ||
           marker == 0xDD || marker == 0xFE;
}

// Markers without a length that exiv2, exiftool and libjpeg all pass over
// and then skip what follows up to the next 0xFF: a stuffed zero (0xFF00,
// which some writers leave between segments), TEM and the restart markers.
bool stands_alone(unsigned marker)
{
    return marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7);
}

}  // namespace

JpegScan find_start_of_scan(std::span<const std::byte> head)
{
    const BoundedBytes bytes(head);
    if (!bytes.holds(0, 2))
        return NeedMoreBytes{};
    if (bytes.u8(0) != marker_prefix || bytes.u8(1) != start_of_image)
        return UnusualLayout{};

    std::uint64_t pos = 2;
    StartOfScan found{0, {}, true};
    for (;;) {
        // stray bytes: exiv2 and exiftool both skip them up to the next 0xFF
        while (pos < bytes.size() && bytes.u8(pos) != marker_prefix)
            ++pos;
        // fill bytes: any number of 0xFF may precede a marker
        std::uint64_t marker_pos = pos;
        while (bytes.u8(marker_pos + 1) == marker_prefix)
            ++marker_pos;
        const std::optional<std::uint8_t> marker = bytes.u8(marker_pos + 1);
        if (!marker)
            return NeedMoreBytes{};
        if (*marker == start_of_scan) {
            found.offset = marker_pos;
            return found;
        }
        if (*marker == end_of_image)
            return UnusualLayout{};
        if (!has_length(*marker)) {
            if (!stands_alone(*marker))
                found.plain = false;
            found.segments.push_back({*marker, marker_pos, 2});
            pos = marker_pos + 2;
            continue;
        }
        const std::optional<std::uint16_t> length = bytes.u16(marker_pos + 2);
        if (!length)
            return NeedMoreBytes{};
        if (*length < 2)
            return UnusualLayout{};
        found.segments.push_back({*marker, marker_pos, 2 + std::uint64_t{*length}});
        pos = marker_pos + 2 + *length;
    }
}

bool holds_end_of_image(std::span<const std::byte> tail)
{
    const BoundedBytes bytes(tail);
    for (std::uint64_t i = bytes.size(); i >= 2; --i) {
        if (bytes.has(i - 2, {marker_prefix, end_of_image}))
            return true;
    }
    return false;
}

}  // namespace quorvel
