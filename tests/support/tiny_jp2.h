#pragma once

#include "test_files.h"

namespace quorvel::test {

// A 1 x 1 JPEG 2000 file built from bytes: the signature, ftyp, the header
// box (ihdr, colr, and where asked a capture-resolution box 'res ' holding
// 'resc'), then a code stream of only its main header. sRGB with three
// components, or greyscale with one.
struct Jp2Header {
    bool greyscale = false;
    bool capture_resolution = false;
};
Bytes tiny_jp2(Jp2Header header);

}  // namespace quorvel::test
