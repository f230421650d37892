/*
 * Walks an IPTC block dataset by dataset to tell whether exiftool and exiv2 would find the same
 * entries, and refuses a rewrite where they would not. The blocks come from the format's table
 * row; a format without an iptc_blocks function passes unexamined.
 */
#include "iptc_check.h"

#include "bounded_bytes.h"
#include "conversion_failure.h"
#include "image_formats.h"

#include <algorithm>
#include <vector>

namespace quorvel {
namespace {

constexpr std::uint8_t dataset_marker = 0x1C;
constexpr std::uint64_t dataset_header = 5;  // marker, record, dataset, 16-bit length

bool all_zero(std::span<const std::byte> bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](std::byte b) { return b == std::byte{0}; });
}

}  // namespace

bool iptc_read_alike(std::span<const std::byte> iptc)
{
    const BoundedBytes bytes(iptc);
    std::uint64_t at = 0;
    // The position advances only over bytes that holds() has confirmed, so it never passes the end
    // and the subspan calls stay in range. An empty block skips the loop and counts as read alike.
    while (bytes.holds(at, dataset_header)) {
        if (*bytes.u8(at) != dataset_marker)
            return all_zero(iptc.subspan(static_cast<size_t>(at)));
        std::uint64_t length = *bytes.u16(at + 3);
        at += dataset_header;
        // A set high bit makes the low 15 bits the width of the real length: 0x8004 followed by 00
        // 01 00 00 gives 65536 bytes of data.
        if (length & 0x8000) {
            // an extended dataset: the length's own size, then the length
            const std::uint64_t width = length & 0x7FFF;
            // More than eight bytes would shift the top ones out of the 64-bit length.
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
    const auto iptc_blocks = image_format(type).iptc_blocks;
    if (!iptc_blocks)
        return;
    for (const std::span<const std::byte> block : iptc_blocks(original)) {
        if (!iptc_read_alike(block))
            throw ConversionFailure(FailureCause::metadata_not_kept,
                                    "IPTC datasets that exiftool stops reading before exiv2 does");
    }
}

}  // namespace quorvel
