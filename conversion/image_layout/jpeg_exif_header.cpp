/*
 * Sorts APP1 segments by where the Exif name stands in the payload and which byte follows it, and
 * filters a segment list down to those that hold the name in any form.
 */
#include "jpeg_exif_header.h"

#include <algorithm>
#include <cstring>

namespace quorvel {
namespace {

constexpr unsigned app1 = 0xE1;
constexpr char exif_name[] = "Exif";  // with its NUL: "Exif\0"
constexpr std::uint64_t most_bytes_before = 4;

bool holds_name_at(std::span<const std::byte> file, std::uint64_t at)
{
    // The first test keeps the subtraction from wrapping when `at` lies past the end.
    return at <= file.size() && file.size() - at >= sizeof exif_name &&
           std::memcmp(file.data() + at, exif_name, sizeof exif_name) == 0;
}

}  // namespace

ExifHeader exif_header_of(std::span<const std::byte> file, const JpegSegment& segment)
{
    if (segment.marker != app1 || segment.size < 4 || segment.end() > file.size())
        return ExifHeader::none;
    // Cutting the view at the segment's end keeps a name in the following segment from being taken
    // for this one's.
    const auto payload = file.first(static_cast<size_t>(segment.end()));
    for (std::uint64_t skipped = 0; skipped <= most_bytes_before; ++skipped) {
        if (!holds_name_at(payload, segment.payload() + skipped))
            continue;
        if (skipped > 0)
            return ExifHeader::bytes_before;
        // With a payload at 24, the name and its NUL fill 24 to 28, and the pad byte is at 29.
        const std::uint64_t pad = segment.payload() + sizeof exif_name;
        // a segment that ends right after "Exif\0" has no pad byte at all
        if (pad >= payload.size() || payload[static_cast<size_t>(pad)] != std::byte{0})
            return ExifHeader::odd_pad_byte;
        return ExifHeader::standard;
    }
    return ExifHeader::none;
}

std::vector<JpegSegment> exif_segments(std::span<const std::byte> file, const std::vector<JpegSegment>& segments)
{
    std::vector<JpegSegment> found;
    // File order is kept, so the first element is the first Exif segment in the file.
    std::copy_if(segments.begin(), segments.end(), std::back_inserter(found),
                 [&](const JpegSegment& s) { return exif_header_of(file, s) != ExifHeader::none; });
    return found;
}

}  // namespace quorvel
