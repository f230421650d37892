#pragma once

#include "exif_header.h"
#include "jpeg_layout.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quorvel {

// How an APP1 segment opens, as readers tell an Exif segment from others.
// exiv2 takes only "Exif\0\0" (and only the first such segment); exiftool
// takes "Exif\0" in any letter case followed by any byte, up to 4 bytes into
// the payload, and lets the last Exif segment win.
enum class ExifHeader {
    none,          // not an Exif segment to any reader
    standard,      // "Exif\0\0": every reader's
    odd_pad_byte,  // "Exif\0" and a byte other than 0: exiftool's, not exiv2's
    loose,         // "Exif\0" a few bytes into the payload, or in other letters: exiftool's alone
};
ExifHeader exif_header_of(std::span<const std::byte> file, const JpegSegment& segment);

// The APP1 segments any reader takes as Exif, in order.
std::vector<JpegSegment> exif_segments(std::span<const std::byte> file, const std::vector<JpegSegment>& segments);

}  // namespace quorvel
