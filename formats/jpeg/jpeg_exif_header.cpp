#include "jpeg_exif_header.h"

#include "bounded_bytes.h"

#include <algorithm>

namespace quorvel {
namespace {

constexpr unsigned app1 = 0xE1;
constexpr std::uint64_t exif_name_size = exif_header_size - 1;  // "Exif\0", without the pad byte
constexpr std::uint64_t most_bytes_before = 4;

// Whether "Exif\0" is at `at`, in these letters or (`any_case`) in any.
bool holds_name_at(const BoundedBytes& bytes, std::uint64_t at, bool any_case)
{
    if (!any_case)
        return bytes.has(at, exif_header, exif_name_size);
    const std::optional<std::string> name = bytes.text(at, exif_name_size);
    // ASCII letters alone, whatever the locale
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; };
    return name && std::equal(name->begin(), name->end(), exif_header,
                              [&](char a, char b) { return lower(a) == lower(b); });
}

}  // namespace

ExifHeader exif_header_of(std::span<const std::byte> file, const JpegSegment& segment)
{
    if (segment.marker != app1 || segment.size < 4 || segment.end() > file.size())
        return ExifHeader::none;
    const BoundedBytes through_segment(file.first(static_cast<size_t>(segment.end())));
    if (holds_name_at(through_segment, segment.payload(), false)) {
        // a segment that ends right after "Exif\0" has no pad byte at all
        if (through_segment.u8(segment.payload() + exif_name_size) != 0)
            return ExifHeader::odd_pad_byte;
        return ExifHeader::standard;
    }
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
