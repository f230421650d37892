/*
 * Walks a JPEG's markers from its first byte to the first start of scan, gathering the segments
 * before it, and separately looks for an end-of-image marker in a file's tail. When the bytes run
 * out first, the walk asks for more instead of judging, and each call starts again from the
 * beginning.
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

// The markers exiv2 reads a length after; after any other it looks for the
// next 0xFF. exiftool gives these a length too.
bool has_length(unsigned marker)
{
    return (marker >= 0xC0 && marker <= 0xCF) || (marker >= 0xE0 && marker <= 0xEF) || marker == 0xDB ||
           marker == 0xDD || marker == 0xFE;
}

}  // namespace

JpegScan find_start_of_scan(std::span<const std::byte> head)
{
    if (head.size() < 2)
        return NeedMoreBytes{};
    if (byte_at(head, 0) != marker_prefix || byte_at(head, 1) != start_of_image)
        return UnusualLayout{};

    size_t pos = 2;
    StartOfScan found{0, {}, true};
    for (;;) {
        while (pos < head.size() && byte_at(head, pos) != marker_prefix) {
            found.plain = false;
            ++pos;
        }
        // fill bytes: any number of 0xFF may precede a marker
        size_t marker_pos = pos;
        // Fill bytes leave `plain` as it is. The segment's offset becomes the last 0xFF, so they
        // lie outside it.
        while (marker_pos + 1 < head.size() && byte_at(head, marker_pos + 1) == marker_prefix)
            ++marker_pos;
        if (marker_pos + 1 >= head.size())
            return NeedMoreBytes{};
        const unsigned marker = byte_at(head, marker_pos + 1);
        if (marker == start_of_scan) {
            found.offset = marker_pos;
            return found;
        }
        if (marker == end_of_image)
            return UnusualLayout{};
        if (!has_length(marker)) {
            found.plain = false;
            found.segments.push_back({marker, marker_pos, 2});
            pos = marker_pos + 2;
            continue;
        }
        if (marker_pos + 3 >= head.size())
            return NeedMoreBytes{};
        const size_t length = (byte_at(head, marker_pos + 2) << 8) | byte_at(head, marker_pos + 3);
        if (length < 2)
            return UnusualLayout{};
        // The length counts its own two bytes but not the marker: a length of 16 makes a segment
        // of 18 bytes.
        found.segments.push_back({marker, marker_pos, 2 + length});
        // This may point past the bytes at hand; the next turn then reads nothing and asks for
        // more.
        pos = marker_pos + 2 + length;
    }
}

bool holds_end_of_image(std::span<const std::byte> tail)
{
    // A tail of fewer than two bytes skips the loop.
    for (size_t i = tail.size(); i >= 2; --i) {
        if (byte_at(tail, i - 1) == end_of_image && byte_at(tail, i - 2) == marker_prefix)
            return true;
    }
    return false;
}

}  // namespace quorvel
