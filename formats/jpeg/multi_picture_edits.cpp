/*
 * Turns an insertion into 4-byte overwrites of size and offset fields in the image table.
 * multi_picture_segments finds the table and read_multi_picture_index parses it; each entry's file
 * position then gives the edit's place directly. The overwrites keep their length, so they move
 * nothing themselves.
 */
#include "multi_picture_edits.h"

#include "bounded_bytes.h"
#include "conversion_failure.h"
#include "multi_picture_index.h"

namespace quorvel {

ByteEdits multi_picture_edits(std::span<const std::byte> file, const std::vector<JpegSegment>& segments,
                              std::uint64_t at, std::uint64_t growth)
{
    const std::vector<JpegSegment> tables = multi_picture_segments(file, segments);
    // With no growth nothing goes stale, so even a file with two tables gets through here without
    // an exception.
    if (tables.empty() || growth == 0)
        return {};
    if (tables.size() > 1)
        throw ConversionFailure(FailureCause::metadata_not_kept, "a multi-picture JPEG with two image tables");
    const std::optional<MultiPictureIndex> index = read_multi_picture_index(file, tables.front());
    if (!index)
        throw ConversionFailure(FailureCause::metadata_not_kept, "the image table of a multi-picture JPEG cannot be read");

    const auto fits = [](std::uint64_t value) { return value <= 0xFFFFFFFFull; };
    ByteEdits edits;
    const MultiPictureEntry& first = index->images.front();
    if (!fits(std::uint64_t{first.size} + growth))
        throw ConversionFailure(FailureCause::metadata_too_large, "the first image of a multi-picture JPEG would be too large");
    edits.push_back({first.at + 4, 4, encode_uint(first.size + growth, 4, index->little_endian)});
    // A table at 2000 with an insertion at 5000 keeps its base while later images move, so their
    // offsets must gain `growth`. An insertion at the table's own start moves both alike.
    const bool table_stays = at > tables.front().offset;
    for (size_t i = 1; i < index->images.size() && table_stays; ++i) {
        const MultiPictureEntry& image = index->images[i];
        // An image that starts before the insertion does not move, so adding `growth` would make
        // its entry miss it.
        if (image.offset == 0 || index->start_of(i) < at || !fits(std::uint64_t{image.offset} + growth))
            throw ConversionFailure(FailureCause::metadata_not_kept,
                                    "an image of a multi-picture JPEG lies where its table cannot follow it");
        edits.push_back({image.at + 8, 4, encode_uint(image.offset + growth, 4, index->little_endian)});
    }
    return edits;
}

}  // namespace quorvel
