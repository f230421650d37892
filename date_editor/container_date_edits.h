#pragma once

// The editor of each container, behind exif_date_edits.
#include "exif_date_edits.h"
#include "tiff_date_edits.h"

#include <cstdint>

namespace quorvel {

// Edits inside the Exif structure at [begin, end) of a file, moved to the
// file's offsets, with the structure as it will read afterwards.
struct BlockEdits {
    ByteEdits edits;
    std::vector<std::byte> exif_block;
    std::uint64_t growth = 0;  // bytes appended at the structure's end
    bool appends() const { return growth > 0; }
};
std::optional<BlockEdits> edits_in_block(std::span<const std::byte> file, std::uint64_t begin, std::uint64_t end,
                                         const std::string& date);

std::optional<ExifDateEdits> jpeg_date_edits(std::span<const std::byte> file, const std::string& date);
std::optional<ExifDateEdits> png_date_edits(std::span<const std::byte> file, const std::string& date);
std::optional<ExifDateEdits> webp_date_edits(std::span<const std::byte> file, const std::string& date);
std::optional<ExifDateEdits> heif_date_edits(std::span<const std::byte> file, const std::string& date);
std::optional<ExifDateEdits> psd_date_edits(std::span<const std::byte> file, const std::string& date);

}  // namespace quorvel
