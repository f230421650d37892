#pragma once

#include "test_files.h"

namespace quorvel::test {

// Complete 1 x 1 images without metadata in the other formats whose
// metadata exiv2 writes, built from bytes so no image tool is needed.
Bytes tiny_png();
Bytes tiny_webp_lossy();     // a plain VP8 stream
Bytes tiny_webp_lossless();  // a plain VP8L stream
Bytes tiny_webp_extended();  // VP8X header, alpha chunk, then VP8
Bytes tiny_tiff(bool big_endian);
// A TIFF of `pages` 1 x 1 pages, one shade of grey each, in a chain of IFDs.
Bytes tiny_tiff_pages(int pages, bool big_endian);

}  // namespace quorvel::test
