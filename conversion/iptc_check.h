#pragma once

#include "image_type.h"

#include <cstddef>
#include <span>

namespace quorvel {

// Whether exiv2 and exiftool read the datasets of an IPTC block alike.
// exiv2 skips any bytes up to the next dataset marker (0x1C); exiftool
// stops at the first byte that is not one, unless only zeros pad the block
// from there, and at a dataset whose length runs past the block.
bool iptc_read_alike(std::span<const std::byte> iptc);

// Checks, before exiv2's rewrite of `original` is taken, that readers read
// its IPTC alike: exiv2 writes back the datasets it parsed, so a block that
// exiftool stops reading early would come out repaired, with entries that
// exiftool never read in the source. A JPEG 2000 file's IPTC uuid box and
// a Photoshop file's IPTC resource are read here; a JPEG's and a TIFF's
// IPTC bytes are compared whole by the layout checks. Throws
// ConversionFailure (metadata not kept).
void check_iptc_read_alike(ImageType type, std::span<const std::byte> original);

}  // namespace quorvel
