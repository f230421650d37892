#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quorvel {

// A box of an ISO base media file (HEIF) or a JPEG 2000 file: both nest
// boxes of a 32-bit size (or 1 and a 64-bit size after the type) and a
// four-character type.
struct IsoBox {
    std::uint64_t offset;
    std::uint64_t header;  // 8, or 16 with a 64-bit size
    std::uint64_t size;    // the whole box, header included
    std::string type;
    std::uint64_t content() const { return offset + header; }
    std::uint64_t end() const { return offset + size; }
    // A size field of 0 means "to the end of the enclosing box".
    bool sized_to_end = false;
};

// The boxes in [begin, end) of `bytes`, in order; nothing where one runs
// past `end` or is smaller than its header.
std::optional<std::vector<IsoBox>> read_iso_boxes(std::span<const std::byte> bytes, std::uint64_t begin,
                                                  std::uint64_t end);

// The first box of a type in a list.
const IsoBox* find_iso_box(const std::vector<IsoBox>& boxes, const char* type);

}  // namespace quorvel
