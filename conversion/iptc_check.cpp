#include "iptc_check.h"

#include "bounded_bytes.h"
#include "conversion_failure.h"
#include "iso_boxes.h"
#include "psd_format.h"

#include <algorithm>
#include <vector>

namespace quorvel {
namespace {

constexpr std::uint8_t dataset_marker = 0x1C;
constexpr std::uint64_t dataset_header = 5;  // marker, record, dataset, 16-bit length

// The uuid exiv2 and exiftool take a JPEG 2000 box of IPTC datasets by.
constexpr unsigned char jp2_iptc_uuid[16] = {0x33, 0xC7, 0xA4, 0xD2, 0xB8, 0x1D, 0x47, 0x23,
                                             0xA0, 0xBA, 0xF1, 0xA3, 0xE0, 0x97, 0xAD, 0x38};

// The IPTC blocks exiv2 writes back: a JPEG 2000 file's IPTC uuid box.
std::vector<std::span<const std::byte>> jp2_iptc(std::span<const std::byte> file)
{
    std::vector<std::span<const std::byte>> blocks;
    const auto boxes = read_iso_boxes(file, 0, file.size());
    if (!boxes)
        return blocks;  // the rewrite check refuses boxes it cannot read
    const BoundedBytes bytes(file);
    for (const IsoBox& box : *boxes) {
        if (box.type == "uuid" && box.size >= box.header + 16 &&
            bytes.has(box.content(), reinterpret_cast<const char*>(jp2_iptc_uuid), 16))
            blocks.push_back(file.subspan(static_cast<size_t>(box.content() + 16),
                                          static_cast<size_t>(box.size - box.header - 16)));
    }
    return blocks;
}

bool all_zero(std::span<const std::byte> bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](std::byte b) { return b == std::byte{0}; });
}

}  // namespace

bool iptc_read_alike(std::span<const std::byte> iptc)
{
    const BoundedBytes bytes(iptc);
    std::uint64_t at = 0;
    while (bytes.holds(at, dataset_header)) {
        if (*bytes.u8(at) != dataset_marker)
            return all_zero(iptc.subspan(static_cast<size_t>(at)));
        std::uint64_t length = *bytes.u16(at + 3);
        at += dataset_header;
        if (length & 0x8000) {
            // an extended dataset: the length's own size, then the length
            const std::uint64_t width = length & 0x7FFF;
            if (width > 8 || !bytes.holds(at, width))
                return false;
            length = 0;
            for (std::uint64_t i = 0; i < width; ++i)
                length = (length << 8) | *bytes.u8(at + i);
            at += width;
        }
        if (!bytes.holds(at, length))
            return false;
        at += length;
    }
    // exiftool ignores a tail too short for a dataset; exiv2 might take a
    // marker in it
    const auto tail = iptc.subspan(static_cast<size_t>(at));
    return std::find(tail.begin(), tail.end(), std::byte{dataset_marker}) == tail.end();
}

void check_iptc_read_alike(ImageType type, std::span<const std::byte> original)
{
    const std::vector<std::span<const std::byte>> blocks =
        type == ImageType::jpeg2000 ? jp2_iptc(original)
        : type == ImageType::photoshop ? psd_iptc_blocks(original)
                                    : std::vector<std::span<const std::byte>>{};
    for (const std::span<const std::byte> block : blocks) {
        if (!iptc_read_alike(block))
            throw ConversionFailure(FailureCause::metadata_not_kept,
                                    "IPTC datasets that exiftool stops reading before exiv2 does");
    }
}

}  // namespace quorvel
