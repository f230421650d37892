#pragma once

#include "test_files.h"

#include <optional>

namespace quorvel::test {

// A 1 x 1 JPEG 2000 file built from bytes: the signature, ftyp, the header
// box (ihdr, colr, and where asked a capture-resolution box 'res ' holding
// 'resc'), where asked an IPTC uuid box, then a code stream of only its
// main header. sRGB with three components, or greyscale with one.
struct Jp2Header {
    bool greyscale = false;
    bool capture_resolution = false;
    std::optional<Bytes> iptc = {};  // an IPTC uuid box holding these bytes, before the code stream
};
Bytes tiny_jp2(Jp2Header header);

}  // namespace quorvel::test
