#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quorvel {

// The data of a Photoshop file's image resources of `id` (0x0404 IPTC,
// 0x0422 Exif), without the padding byte, in file order. Where the section
// cannot be walked to its end, those found before the fault.
std::vector<std::span<const std::byte>> psd_resource_data(std::span<const std::byte> file, std::uint16_t id);

}  // namespace quorvel
