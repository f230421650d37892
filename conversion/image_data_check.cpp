/*
 * Compares the strips and tiles of a TIFF before and after exiv2's rewrite, byte for byte. The
 * positions come from the Exif entries of each side's own image, the bytes from that side's own
 * span, so data may move within the file as long as its content and order stay. Both images must
 * have had their metadata read beforehand, since nothing here reads it.
 */
#include "image_data_check.h"

#include "conversion_failure.h"
#include "exiv2_compat.h"
#include "image_type.h"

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
    // A missing entry or unequal counts gives an empty list, as for an image without such pieces.
    if (offsets == exif.end() || sizes == exif.end() || offsets->count() != sizes->count())
        return pieces;
    for (size_t i = 0; i < static_cast<size_t>(offsets->count()); ++i)
        pieces.emplace_back(integer_of(*offsets, i), integer_of(*sizes, i));
    return pieces;
}

std::span<const std::byte> piece(std::span<const std::byte> bytes, std::int64_t offset, std::int64_t size)
{
    // Negative values are ruled out before the casts, which would turn them into huge sizes. The
    // size is held against what remains after the offset, as a sum could overflow: in 100 bytes,
    // offset 90 with size 20 throws because 20 exceeds 10.
    if (offset < 0 || size < 0 || static_cast<size_t>(offset) > bytes.size() ||
        static_cast<size_t>(size) > bytes.size() - static_cast<size_t>(offset))
        throw ConversionFailure(FailureCause::metadata_not_kept, "image data outside the file");
    return bytes.subspan(static_cast<size_t>(offset), static_cast<size_t>(size));
}

}  // namespace

void check_image_data_kept(std::span<const std::byte> original, Exiv2::Image& meant,
                           std::span<const std::byte> written, Exiv2::Image& rewritten)
{
    if (sniff_image_type(original) != ImageType::tiff)
        return;
    for (const auto& [offsets, sizes] : {std::pair{"Exif.Image.StripOffsets", "Exif.Image.StripByteCounts"},
                                         std::pair{"Exif.Image.TileOffsets", "Exif.Image.TileByteCounts"}}) {
        const auto before = pieces_of(meant.exifData(), offsets, sizes);
        const auto after = pieces_of(rewritten.exifData(), offsets, sizes);
        if (before.size() != after.size())
            throw ConversionFailure(FailureCause::metadata_not_kept, "exiv2 changed the image data");
        for (size_t i = 0; i < before.size(); ++i) {
            const auto a = piece(original, before[i].first, before[i].second);
            const auto b = piece(written, after[i].first, after[i].second);
            // With both ends given, pieces of different lengths also count as unequal.
            if (!std::equal(a.begin(), a.end(), b.begin(), b.end()))
                throw ConversionFailure(FailureCause::metadata_not_kept, "exiv2 changed the image data");
        }
    }
}

}  // namespace quorvel
