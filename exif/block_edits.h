#pragma once

#include "byte_edits.h"
#include "tiff_reading.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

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
                                         const std::string& date,
                                         TiffSetting setting = TiffSetting::embedded_block);

}  // namespace quorvel
