/*
 * Looks for the signature at the start of the last 12 bytes; a shorter tail counts as having none.
 */
#include "file_trailer.h"

#include "bounded_bytes.h"

namespace quorvel {

bool ends_with_afcp_trailer(std::span<const std::byte> tail)
{
    constexpr std::uint64_t footer_size = 12;
    if (tail.size() < footer_size)
        return false;
    const BoundedBytes footer(tail.last(footer_size));
    return footer.has_text(0, "AXS!") || footer.has_text(0, "AXS*");
}

}  // namespace quorvel
