#pragma once

#include "jpeg_layout.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quorvel {

// The image table of a multi-picture JPEG (CIPA DC-007): an APP2 segment
// "MPF\0" holding a TIFF structure whose MP Index IFD lists every image
// (the primary, then gain maps, depth maps, other views) with its size and
// offset. Offsets count from the TIFF header after "MPF\0"; the first
// image's is 0, as it starts at the file's start.
struct MultiPictureEntry {
    std::uint64_t at;     // where its 16 bytes are in the file
    std::uint32_t size;
    std::uint32_t offset;
};
struct MultiPictureIndex {
    std::uint64_t base;    // the file offset the image offsets count from
    bool little_endian;
    std::vector<MultiPictureEntry> images;

    // Where image `i` starts in the file.
    std::uint64_t start_of(size_t i) const { return i == 0 ? 0 : base + images[i].offset; }
};

// The APP2 segments that hold an image table.
std::vector<JpegSegment> multi_picture_segments(std::span<const std::byte> file,
                                                const std::vector<JpegSegment>& segments);

// The table in `segment`; nothing where it does not read whole within the
// segment, lists no image, or gives the first image an offset.
std::optional<MultiPictureIndex> read_multi_picture_index(std::span<const std::byte> file, const JpegSegment& segment);

// Whether the table matches the file it describes: every image starts with
// a start-of-image marker, the first ends with an end-of-image marker, and
// the second starts where the first ends. `bytes_at` gives the file's bytes
// at an offset (nothing where it has none there).
template <typename BytesAt>
bool matches_images(const MultiPictureIndex& index, BytesAt bytes_at)
{
    const auto is = [&](std::uint64_t at, unsigned marker) {
        const std::optional<std::span<const std::byte>> two = bytes_at(at, 2);
        return two && two->size() == 2 && (*two)[0] == std::byte{0xFF} && (*two)[1] == std::byte(marker);
    };
    const MultiPictureEntry& first = index.images.front();
    if (first.size < 4 || !is(0, 0xD8) || !is(first.size - 2, 0xD9))
        return false;
    if (index.images.size() > 1 && index.start_of(1) != first.size)
        return false;
    for (size_t i = 1; i < index.images.size(); ++i) {
        if (!is(index.start_of(i), 0xD8))
            return false;
    }
    return true;
}

}  // namespace quorvel
