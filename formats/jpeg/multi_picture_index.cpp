/*
 * Picks out the segments that carry an image table and parses one into entries with absolute file
 * positions. The parser goes from the byte order mark to the IFD, takes the image count and the
 * entry array's place from it, then reads the array. Any inconsistency on the way gives nothing
 * rather than a partial index, so a returned index has at least one image.
 */
#include "multi_picture_index.h"

#include "bounded_bytes.h"

namespace quorvel {
namespace {

constexpr unsigned app2 = 0xE2;
constexpr char mpf_name[] = "MPF";  // with its NUL: "MPF\0"
constexpr std::uint16_t number_of_images = 0xB001;
constexpr std::uint16_t mp_entry = 0xB002;
constexpr std::uint64_t entry_size = 16;
// more IFD entries than the standard defines many times over
constexpr std::uint16_t most_ifd_entries = 256;

}  // namespace

std::vector<JpegSegment> multi_picture_segments(std::span<const std::byte> file,
                                                const std::vector<JpegSegment>& segments)
{
    std::vector<JpegSegment> found;
    for (const JpegSegment& segment : segments) {
        if (segment.marker == app2 && segment.size >= 4 + sizeof mpf_name &&
            BoundedBytes(file).has(segment.payload(), mpf_name, sizeof mpf_name))
            found.push_back(segment);
    }
    return found;
}

std::optional<MultiPictureIndex> read_multi_picture_index(std::span<const std::byte> file, const JpegSegment& segment)
{
    const std::uint64_t base = segment.payload() + sizeof mpf_name;
    if (segment.end() > file.size() || base > segment.end())
        return std::nullopt;
    // offsets count from the TIFF header, and nothing is read past the segment
    const std::span<const std::byte> structure = *BoundedBytes(file).range(base, segment.end() - base);
    const BoundedBytes header(structure);
    // The byte order has to be known before any number is read, so the mark is compared as text
    // first and a second reader is then made with that order.
    const bool little = header.has_text(0, "II\x2A\x00");
    if (!little && !header.has_text(0, "MM\x00\x2A"))
        return std::nullopt;
    const BoundedBytes tiff(structure, little);

    const std::optional<std::uint32_t> ifd = tiff.u32(4);
    const std::optional<std::uint16_t> count = ifd ? tiff.u16(*ifd) : std::nullopt;
    if (!count || *count > most_ifd_entries)
        return std::nullopt;
    std::optional<std::uint32_t> images, entries_at, entries_size;
    // With the IFD at 8 and a count of 3, the 12-byte entries start at 10, 22 and 34, and the loop
    // stops at 46.
    for (std::uint64_t at = *ifd + std::uint64_t{2}; at < *ifd + 2 + 12u * std::uint64_t{*count}; at += 12) {
        const auto tag = tiff.u16(at);
        const auto type = tiff.u16(at + 2);
        const auto n = tiff.u32(at + 4);
        const auto value = tiff.u32(at + 8);
        if (!tag || !type || !n || !value)
            return std::nullopt;
        if (*tag == number_of_images && *type == 4 && *n == 1)
            images = value;
        else if (*tag == mp_entry && *type == 7) {
            entries_at = value;
            entries_size = n;
        }
    }
    // Three images need exactly 48 bytes of entries. The product is 64-bit, so a huge count cannot
    // wrap round to a matching size, and the holds check is what lets the loop below dereference
    // its reads unchecked.
    if (!images || !entries_at || *images == 0 || *entries_size != entry_size * *images ||
        !tiff.holds(*entries_at, *entries_size))
        return std::nullopt;

    MultiPictureIndex index{base, little, {}};
    for (std::uint64_t i = 0; i < *images; ++i) {
        const std::uint64_t at = *entries_at + entry_size * i;
        // `at` counts from the TIFF header; adding `base` makes it a file offset, which
        // multi_picture_edits needs to place its edits.
        index.images.push_back({base + at, *tiff.u32(at + 4), *tiff.u32(at + 8)});
    }
    if (index.images.front().offset != 0)
        return std::nullopt;
    return index;
}

}  // namespace quorvel
