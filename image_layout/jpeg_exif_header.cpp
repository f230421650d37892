/*
 * Decides whether a JPEG segment holds Exif and how cleanly its name is written: exact with a zero
 * pad byte, exact with another pad or none, or only loosely alike. The filter keeps segments of
 * all three kinds, in the order given.
 */
#include "jpeg_exif_header.h"

#include <algorithm>

namespace quorvel {
namespace {

constexpr unsigned app1 = 0xE1;
constexpr char exif_name[] = "Exif";  // with its NUL: "Exif\0"
constexpr std::uint64_t most_bytes_before = 4;

// Whether "Exif\0" is at `at`, in these letters or (`any_case`) in any.
bool holds_name_at(std::span<const std::byte> bytes, std::uint64_t at, bool any_case)
{
    // Testing `at` first keeps the subtraction from wrapping.
    if (at > bytes.size() || bytes.size() - at < sizeof exif_name)
        return false;
    // ASCII letters alone, whatever the locale
    const auto lower = [](unsigned c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    for (size_t i = 0; i < sizeof exif_name; ++i) {
        const unsigned c = std::to_integer<unsigned>(bytes[static_cast<size_t>(at) + i]);
        const unsigned name = static_cast<unsigned char>(exif_name[i]);
        if (any_case ? lower(c) != lower(name) : c != name)
            return false;
    }
    return true;
}

}  // namespace

ExifHeader exif_header_of(std::span<const std::byte> file, const JpegSegment& segment)
{
    if (segment.marker != app1 || segment.size < 4 || segment.end() > file.size())
        return ExifHeader::none;
    // Cut at the segment's end, so that a name running over into the next segment does not count.
    const auto through_segment = file.first(static_cast<size_t>(segment.end()));
    if (holds_name_at(through_segment, segment.payload(), false)) {
        const std::uint64_t pad = segment.payload() + sizeof exif_name;
        // a segment that ends right after "Exif\0" has no pad byte at all
        if (pad >= through_segment.size() || through_segment[static_cast<size_t>(pad)] != std::byte{0})
            return ExifHeader::odd_pad_byte;
        return ExifHeader::standard;
    }
    // Offset 0 is tried again because other letter cases count here too. A payload of two stray
    // bytes followed by "EXIF" and a NUL matches at `skipped` 2; a name five bytes in is not
    // found.
    for (std::uint64_t skipped = 0; skipped <= most_bytes_before; ++skipped) {
        if (holds_name_at(through_segment, segment.payload() + skipped, true))
            return ExifHeader::loose;
    }
    return ExifHeader::none;
}

std::vector<JpegSegment> exif_segments(std::span<const std::byte> file, const std::vector<JpegSegment>& segments)
{
    std::vector<JpegSegment> found;
    std::copy_if(segments.begin(), segments.end(), std::back_inserter(found),
                 [&](const JpegSegment& s) { return exif_header_of(file, s) != ExifHeader::none; });
    return found;
}

}  // namespace quorvel
