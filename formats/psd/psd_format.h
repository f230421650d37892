#pragma once

// What Quorvel knows of a Photoshop file (PSD, and PSB, the large
// document): its sections and image resources (psd_resources), the date
// edits and the checks of exiv2's rewrite. What is edited, refused and
// checked: docs/formats.md, "Photoshop (PSD and PSB)".
#include "photo_edits.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quorvel {

// The edits that give `file` both dates in its Exif image resource (0x0422),
// grown or added with the lengths that hold it. Nothing where the editor
// leaves a PSD to exiv2's rewrite. Throws ConversionFailure where its
// sections or image resources cannot be read, it has two Exif blocks, or a
// PSB's Exif is one the editor declines (exiv2 cannot open a PSB).
std::optional<ExifDateEdits> psd_date_edits(std::span<const std::byte> file, const std::string& date);

// exiv2's rewrite: the TIFF structure of its one Exif resource holds what
// the source's held (see check_rewritten_tiff).
void check_rewritten_psd(std::span<const std::byte> source, std::span<const std::byte> copy,
                         bool maker_note_decoded);

// The IPTC blocks (resource 0x0404) exiv2 reads and writes back.
std::vector<std::span<const std::byte>> psd_iptc_blocks(std::span<const std::byte> file);

}  // namespace quorvel
