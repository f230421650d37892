/*
 * Compares the image bytes before and after a rewrite, by a route chosen from the original's type.
 * JPEG 2000 is compared box by box, a JPEG as one tail, and a TIFF piece by piece at the places
 * its Exif entries give. Other types return without a comparison. The two exiv2 images serve only
 * the TIFF route, which needs their metadata to have been read already.
 */
#include "image_data_check.h"

#include "conversion_failure.h"
#include "exiv2_compat.h"
#include "image_type.h"
#include "iso_boxes.h"
#include "jpeg_layout.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace quorvel {
namespace {

// The offsets and sizes of a TIFF's strips or tiles.
std::vector<std::pair<std::int64_t, std::int64_t>> pieces_of(const Exiv2::ExifData& exif, const char* offsets_key,
                                             const char* sizes_key)
{
    std::vector<std::pair<std::int64_t, std::int64_t>> pieces;
    const auto offsets = exif.findKey(Exiv2::ExifKey(offsets_key));
    const auto sizes = exif.findKey(Exiv2::ExifKey(sizes_key));
    // Offsets and sizes are paired by index, so differing counts cannot be matched up. That case
    // gives an empty list, just like a missing entry.
    if (offsets == exif.end() || sizes == exif.end() || offsets->count() != sizes->count())
        return pieces;
    for (size_t i = 0; i < static_cast<size_t>(offsets->count()); ++i)
        pieces.emplace_back(integer_of(*offsets, i), integer_of(*sizes, i));
    return pieces;
}

std::span<const std::byte> piece(std::span<const std::byte> bytes, std::int64_t offset, std::int64_t size)
{
    // Negative values are ruled out before the casts, which would turn them into huge ones.
    // Subtracting instead of adding keeps the sum from overflowing: in a file of 1000 bytes,
    // offset 900 leaves 100, so a size of 200 throws.
    if (offset < 0 || size < 0 || static_cast<size_t>(offset) > bytes.size() ||
        static_cast<size_t>(size) > bytes.size() - static_cast<size_t>(offset))
        throw ConversionFailure(FailureCause::metadata_not_kept, "image data outside the file");
    return bytes.subspan(static_cast<size_t>(offset), static_cast<size_t>(size));
}

// The boxes of a JPEG 2000 file but the uuid boxes exiv2 keeps Exif, IPTC
// and XMP in, each as its bytes; nothing for a file whose boxes cannot be read.
std::optional<std::vector<std::span<const std::byte>>> jp2_boxes_but_metadata(std::span<const std::byte> file)
{
    static const unsigned char metadata_uuids[][16] = {
        {'J', 'p', 'g', 'T', 'i', 'f', 'f', 'E', 'x', 'i', 'f', '-', '>', 'J', 'P', '2'},
        {0x33, 0xc7, 0xa4, 0xd2, 0xb8, 0x1d, 0x47, 0x23, 0xa0, 0xba, 0xf1, 0xa3, 0xe0, 0x97, 0xad, 0x38},
        {0xbe, 0x7a, 0xcf, 0xcb, 0x97, 0xa9, 0x42, 0xe8, 0x9c, 0x71, 0x99, 0x94, 0x91, 0xe3, 0xaf, 0xac},
    };
    const auto boxes = read_iso_boxes(file, 0, file.size());
    if (!boxes)
        return std::nullopt;
    std::vector<std::span<const std::byte>> kept;
    for (const IsoBox& box : *boxes) {
        const auto bytes = file.subspan(static_cast<size_t>(box.offset), static_cast<size_t>(box.size));
        const auto is_uuid = [&](const unsigned char(&uuid)[16]) {
            // The size is tested first, so the comparison never reads past the box. With a header
            // of 8 bytes, a box under 24 bytes cannot hold an identifier.
            return box.size >= box.header + 16 &&
                   std::equal(uuid, uuid + 16, bytes.begin() + static_cast<std::ptrdiff_t>(box.header),
                              [](unsigned char u, std::byte b) { return std::byte{u} == b; });
        };
        // A uuid box with an identifier outside the table is kept, and so has to come through
        // unchanged like any other box.
        if (box.type != "uuid" || std::none_of(std::begin(metadata_uuids), std::end(metadata_uuids), is_uuid))
            kept.push_back(bytes);
    }
    return kept;
}

}  // namespace

void check_image_data_kept(std::span<const std::byte> original, Exiv2::Image& meant,
                           std::span<const std::byte> written, Exiv2::Image& rewritten)
{
    if (sniff_image_type(original) == ImageType::jpeg2000) {
        const auto before = jp2_boxes_but_metadata(original);
        const auto after = jp2_boxes_but_metadata(written);
        const auto same = [](std::span<const std::byte> a, std::span<const std::byte> b) {
            return std::equal(a.begin(), a.end(), b.begin(), b.end());
        };
        // Boxes are compared in file order and by count, so one that was dropped, added or moved
        // fails as well as one whose bytes changed. Boxes that cannot be read on either side fail
        // too.
        if (!before || !after || !std::equal(before->begin(), before->end(), after->begin(), after->end(), same))
            throw ConversionFailure(FailureCause::metadata_not_kept, "exiv2 changed a JPEG 2000 box other than its metadata");
        return;
    }
    if (sniff_image_type(original) == ImageType::jpeg) {
        // Only the written file is searched for its scan. If that starts at 1200 of 5000 bytes,
        // the 3800 bytes from there must equal the last 3800 of the original, wherever its own
        // scan begins.
        const JpegScan scan = find_start_of_scan(written);
        const auto* found = std::get_if<StartOfScan>(&scan);
        const auto tail = found ? written.subspan(static_cast<size_t>(found->offset)) : std::span<const std::byte>{};
        // A tail longer than the original has to be caught first, or the iterator would land
        // before the original's beginning.
        if (!found || tail.size() > original.size() ||
            !std::equal(tail.begin(), tail.end(), original.end() - static_cast<std::ptrdiff_t>(tail.size())))
            throw ConversionFailure(FailureCause::metadata_not_kept, "exiv2 changed the image data");
        return;
    }
    if (sniff_image_type(original) != ImageType::tiff)
        return;
    // A TIFF with strips has no tile entries, and the other way round. The absent kind gives two
    // empty lists, which agree.
    for (const auto& [offsets, sizes] : {std::pair{"Exif.Image.StripOffsets", "Exif.Image.StripByteCounts"},
                                         std::pair{"Exif.Image.TileOffsets", "Exif.Image.TileByteCounts"}}) {
        const auto before = pieces_of(meant.exifData(), offsets, sizes);
        const auto after = pieces_of(rewritten.exifData(), offsets, sizes);
        if (before.size() != after.size())
            throw ConversionFailure(FailureCause::metadata_not_kept, "exiv2 changed the image data");
        // Offsets may differ, since a rewrite can move the data. A strip at 8 before and at 4096
        // after passes if its bytes and size are the same.
        for (size_t i = 0; i < before.size(); ++i) {
            const auto a = piece(original, before[i].first, before[i].second);
            const auto b = piece(written, after[i].first, after[i].second);
            if (!std::equal(a.begin(), a.end(), b.begin(), b.end()))
                throw ConversionFailure(FailureCause::metadata_not_kept, "exiv2 changed the image data");
        }
    }
}

}  // namespace quorvel
