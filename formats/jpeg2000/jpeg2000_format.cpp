/*
 * Compares a rewritten JPEG 2000 file with its source box by box, leaving out the metadata boxes,
 * and separately hands out the IPTC data. Both paths start from read_iso_boxes, but they differ on
 * failure: the check throws when either file's boxes cannot be read, while the IPTC lookup returns
 * an empty list. The spans they pass around point into the caller's file bytes, so those bytes
 * must outlive them.
 */
#include "jpeg2000_format.h"

#include "bounded_bytes.h"
#include "conversion_failure.h"
#include "iso_boxes.h"

#include <algorithm>
#include <optional>

namespace quorvel {
namespace {

// The uuid exiv2 and exiftool take a JPEG 2000 box of IPTC datasets by.
constexpr unsigned char jp2_iptc_uuid[16] = {0x33, 0xC7, 0xA4, 0xD2, 0xB8, 0x1D, 0x47, 0x23,
                                             0xA0, 0xBA, 0xF1, 0xA3, 0xE0, 0x97, 0xAD, 0x38};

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
            // The size test comes first so that the 16 bytes compared lie within the box. A uuid
            // box too short for an identifier matches none and is kept for comparison like any
            // other box.
            return box.size >= box.header + 16 &&
                   std::equal(uuid, uuid + 16, bytes.begin() + static_cast<std::ptrdiff_t>(box.header),
                              [](unsigned char u, std::byte b) { return std::byte{u} == b; });
        };
        if (box.type != "uuid" || std::none_of(std::begin(metadata_uuids), std::end(metadata_uuids), is_uuid))
            kept.push_back(bytes);
    }
    return kept;
}

}  // namespace

void check_rewritten_jpeg2000(std::span<const std::byte> source, std::span<const std::byte> copy)
{
    const auto before = jp2_boxes_but_metadata(source);
    const auto after = jp2_boxes_but_metadata(copy);
    const auto same = [](std::span<const std::byte> a, std::span<const std::byte> b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    };
    // Both ranges have an end, so a box added or dropped fails the check as surely as a changed or
    // reordered one. Metadata boxes were filtered out beforehand, so they may move, appear or
    // vanish: boxes A, uuid Exif, B in the source match A, B, uuid Exif in the copy.
    if (!before || !after || !std::equal(before->begin(), before->end(), after->begin(), after->end(), same))
        throw ConversionFailure(FailureCause::metadata_not_kept, "exiv2 changed a JPEG 2000 box other than its metadata");
}

std::vector<std::span<const std::byte>> jpeg2000_iptc_blocks(std::span<const std::byte> file)
{
    std::vector<std::span<const std::byte>> blocks;
    const auto boxes = read_iso_boxes(file, 0, file.size());
    if (!boxes)
        return blocks;  // the rewrite check refuses boxes it cannot read
    const BoundedBytes bytes(file);
    for (const IsoBox& box : *boxes) {
        // The identifier is cut off and the rest of the box is the block: a 40-byte box with an
        // 8-byte header gives 16 bytes. A box that ends right after its identifier gives an empty
        // block, and several matching boxes each give one, in the order read.
        if (box.type == "uuid" && box.size >= box.header + 16 &&
            bytes.has(box.content(), reinterpret_cast<const char*>(jp2_iptc_uuid), 16))
            blocks.push_back(file.subspan(static_cast<size_t>(box.content() + 16),
                                          static_cast<size_t>(box.size - box.header - 16)));
    }
    return blocks;
}

}  // namespace quorvel
