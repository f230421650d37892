/*
 * Finds the APP2 segments that carry a multi-picture index and reads one such index into a list of
 * images. The index is a small TIFF structure: its header gives the byte order and the place of
 * the IFD, where two entries tell how many images there are and where their records lie. Numbers
 * are read only within the segment, and an index that does not add up gives nothing.
 */
#include "multi_picture_index.h"

#include <cstring>

namespace quorvel {
namespace {

constexpr unsigned app2 = 0xE2;
constexpr char mpf_name[] = "MPF";  // with its NUL: "MPF\0"
constexpr std::uint16_t number_of_images = 0xB001;
constexpr std::uint16_t mp_entry = 0xB002;
constexpr std::uint64_t entry_size = 16;
// more IFD entries than the standard defines many times over
constexpr std::uint16_t most_ifd_entries = 256;

// Integers of a TIFF structure, read only within [begin, end) of the file.
class Reader {
public:
    Reader(std::span<const std::byte> file, std::uint64_t begin, std::uint64_t end, bool little)
        : file_(file), begin_(begin), end_(end), little_(little)
    {
    }
    bool holds(std::uint64_t at, std::uint64_t length) const
    {
        // Ordered so that nothing wraps: `at` is known to be no later than `end_` before it is
        // subtracted.
        return at >= begin_ && at <= end_ && length <= end_ - at;
    }
    std::optional<std::uint32_t> uint(std::uint64_t at, unsigned width) const
    {
        if (!holds(at, width))
            return std::nullopt;
        std::uint32_t value = 0;
        // The most significant byte is taken first: the last one of a little-endian number, the
        // first of a big-endian one.
        for (unsigned i = 0; i < width; ++i)
            value = (value << 8) | std::to_integer<std::uint32_t>(file_[static_cast<size_t>(at + (little_ ? width - 1 - i : i))]);
        return value;
    }

private:
    std::span<const std::byte> file_;
    std::uint64_t begin_, end_;
    bool little_;
};

bool starts_with(std::span<const std::byte> file, std::uint64_t at, const char* text, size_t length)
{
    return at <= file.size() && file.size() - at >= length && std::memcmp(file.data() + at, text, length) == 0;
}

}  // namespace

std::vector<JpegSegment> multi_picture_segments(std::span<const std::byte> file,
                                                const std::vector<JpegSegment>& segments)
{
    std::vector<JpegSegment> found;
    for (const JpegSegment& segment : segments) {
        if (segment.marker == app2 && segment.size >= 4 + sizeof mpf_name &&
            starts_with(file, segment.payload(), mpf_name, sizeof mpf_name))
            found.push_back(segment);
    }
    return found;
}

std::optional<MultiPictureIndex> read_multi_picture_index(std::span<const std::byte> file, const JpegSegment& segment)
{
    // Offsets to the IFD and the records count from here, the byte after the name and its NUL, not
    // from the start of the file.
    const std::uint64_t base = segment.payload() + sizeof mpf_name;
    if (segment.end() > file.size())
        return std::nullopt;
    bool little = false;
    if (starts_with(file, base, "II\x2A\x00", 4))
        little = true;
    else if (!starts_with(file, base, "MM\x00\x2A", 4))
        return std::nullopt;
    const Reader tiff(file, base, segment.end(), little);

    const std::optional<std::uint32_t> ifd = tiff.uint(base + 4, 4);
    const std::optional<std::uint32_t> count = ifd ? tiff.uint(base + *ifd, 2) : std::nullopt;
    if (!count || *count > most_ifd_entries)
        return std::nullopt;
    std::optional<std::uint32_t> images, entries_at, entries_size;
    for (std::uint64_t at = base + *ifd + 2; at < base + *ifd + 2 + 12u * *count; at += 12) {
        const auto tag = tiff.uint(at, 2);
        const auto type = tiff.uint(at + 2, 2);
        const auto n = tiff.uint(at + 4, 4);
        const auto value = tiff.uint(at + 8, 4);
        if (!tag || !type || !n || !value)
            return std::nullopt;
        if (*tag == number_of_images && *type == 4 && *n == 1)
            images = value;
        else if (*tag == mp_entry && *type == 7) {
            // The 16-byte records do not fit in the entry's four value bytes, so that field holds
            // their offset; for this type the count is in bytes.
            entries_at = value;
            entries_size = n;
        }
    }
    // The size must match the image count exactly: 3 images need 48 bytes. With the bounds checked
    // here too, the reads in the loop below cannot come back empty.
    if (!images || !entries_at || *images == 0 || *entries_size != entry_size * *images ||
        !tiff.holds(base + *entries_at, *entries_size))
        return std::nullopt;

    MultiPictureIndex index{base, little, {}};
    for (std::uint64_t i = 0; i < *images; ++i) {
        const std::uint64_t at = base + *entries_at + entry_size * i;
        index.images.push_back({at, *tiff.uint(at + 4, 4), *tiff.uint(at + 8, 4)});
    }
    // The first record stands for the image at the start of the file, whose offset is written as
    // 0.
    if (index.images.front().offset != 0)
        return std::nullopt;
    return index;
}

}  // namespace quorvel
