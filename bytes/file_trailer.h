#pragma once

#include <cstddef>
#include <span>

namespace quorvel {

// Whether a file ends with an AFCP trailer ("AXS!" or "AXS*", then the
// trailer's start counted from the start of the file, in the file's last 12
// bytes), which readers find from the end and whose places count from the
// file's first byte: anything that grows the file before it, or after it,
// leaves it pointing at other bytes. `tail` is the end of the file.
bool ends_with_afcp_trailer(std::span<const std::byte> tail);

}  // namespace quorvel
