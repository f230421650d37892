/*
 * Walks a JPEG's segments from the start to the first scan marker, jumping by their length fields
 * without looking into payloads. Running out of bytes is reported apart from a layout the walk
 * does not accept, so a caller can tell when a longer head may help.
 */
#include "jpeg_layout.h"

namespace quorvel {
namespace {

constexpr unsigned marker_prefix = 0xFF;
constexpr unsigned start_of_image = 0xD8;
constexpr unsigned start_of_scan = 0xDA;
constexpr unsigned end_of_image = 0xD9;

unsigned byte_at(std::span<const std::byte> data, size_t i)
{
    return std::to_integer<unsigned>(data[i]);
}

bool is_standalone_marker(unsigned marker)
{
    // These markers have no length field, so the walk could not jump over them.
    return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD9);
}

}  // namespace

JpegScan find_start_of_scan(std::span<const std::byte> head)
{
    if (head.size() < 2)
        return NeedMoreBytes{};
    if (byte_at(head, 0) != marker_prefix || byte_at(head, 1) != start_of_image)
        return UnusualLayout{};

    size_t pos = 2;
    std::vector<JpegSegment> segments;
    for (;;) {
        if (pos >= head.size())
            return NeedMoreBytes{};
        if (byte_at(head, pos) != marker_prefix)
            return UnusualLayout{};
        // fill bytes: any number of 0xFF may precede a marker
        size_t marker_pos = pos;
        // For FF FF FF E1 this stops at the third FF, and the segment's offset is counted from
        // there.
        while (marker_pos + 1 < head.size() && byte_at(head, marker_pos + 1) == marker_prefix)
            ++marker_pos;
        if (marker_pos + 1 >= head.size())
            return NeedMoreBytes{};
        const unsigned marker = byte_at(head, marker_pos + 1);
        if (marker == start_of_scan)
            return StartOfScan{marker_pos, std::move(segments)};
        if (is_standalone_marker(marker) || marker == start_of_image)
            return UnusualLayout{};
        if (marker_pos + 3 >= head.size())
            return NeedMoreBytes{};
        // Big-endian, and it counts its own two bytes but not the marker: 00 10 at a marker on 2
        // means 16, a segment of 18 bytes and the next marker at 20.
        const size_t length = (byte_at(head, marker_pos + 2) << 8) | byte_at(head, marker_pos + 3);
        if (length < 2)
            return UnusualLayout{};
        segments.push_back({marker, marker_pos, 2 + length});
        // This may lie past the head; the next round then asks for more bytes.
        pos = marker_pos + 2 + length;
    }
}

bool holds_end_of_image(std::span<const std::byte> tail)
{
    for (size_t i = tail.size(); i >= 2; --i) {
        if (byte_at(tail, i - 1) == end_of_image && byte_at(tail, i - 2) == marker_prefix)
            return true;
    }
    return false;
}

}  // namespace quorvel
