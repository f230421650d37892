#include "psd_resources.h"

#include "bounded_bytes.h"

namespace quorvel {

std::vector<std::span<const std::byte>> psd_resource_data(std::span<const std::byte> file, std::uint16_t id)
{
    // signature, version, six reserved bytes, channels, height, width, depth, colour mode
    constexpr std::uint64_t header_size = 26;
    std::vector<std::span<const std::byte>> blocks;
    const BoundedBytes psd(file);
    const auto colour_data = psd.u32(header_size);
    const std::uint64_t resources_at = header_size + 4 + colour_data.value_or(0);
    const auto length = psd.u32(resources_at);
    if (!colour_data || !length || !psd.holds(resources_at + 4, *length))
        return blocks;
    const std::uint64_t end = resources_at + 4 + *length;
    for (std::uint64_t at = resources_at + 4; at + 12 <= end;) {
        // signature, ID, a name padded to an even length, data length, data
        const std::uint64_t name_length = psd.u8(at + 6).value_or(0);
        const std::uint64_t size_at = at + 6 + name_length + 1 + (name_length + 1) % 2;
        const auto size = psd.u32(size_at);
        if (!size || size_at + 4 + *size > end)
            return blocks;
        if (psd.u16(at + 4) == id)
            blocks.push_back(file.subspan(static_cast<size_t>(size_at + 4), static_cast<size_t>(*size)));
        at = size_at + 4 + *size + *size % 2;
    }
    return blocks;
}

}  // namespace quorvel
