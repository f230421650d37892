#pragma once

// What Quorvel knows of a JPEG 2000 file: its boxes, and the uuid boxes in
// which exiv2 and exiftool keep Exif, IPTC and XMP. The editor does not
// touch JPEG 2000: exiv2 rewrites it whole, and these are the checks of that
// rewrite. What is checked and refused: docs/formats.md, "JPEG 2000 and other formats exiv2 writes".
#include <cstddef>
#include <span>
#include <vector>

namespace quorvel {

// exiv2's rewrite: every box but the metadata boxes the source's, in its
// order (exiv2 lays the header box out anew, and what it does not know
// there, such as the capture resolution, it drops).
void check_rewritten_jpeg2000(std::span<const std::byte> source, std::span<const std::byte> copy);

// The IPTC blocks exiv2 reads and writes back: the IPTC uuid box's data.
std::vector<std::span<const std::byte>> jpeg2000_iptc_blocks(std::span<const std::byte> file);

}  // namespace quorvel
