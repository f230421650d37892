#pragma once

#include "byte_edits.h"

#include <cstddef>
#include <vector>

namespace quorvel {

// How a photo becomes its converted copy without laying its metadata out
// again: a few byte edits to the file as it stands.
struct ExifDateEdits {
    ByteEdits edits;                     // on the whole file, in order
    std::vector<std::byte> exif_block;   // the copy's Exif (TIFF) structure, for checking
};

}  // namespace quorvel
