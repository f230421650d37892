#pragma once

#include "test_files.h"

namespace quorvel::test {

// A complete 16 x 16 JPEG with no metadata (301 bytes), for cases that need a
// real image without the camera photos.
Bytes tiny_jpeg();

}  // namespace quorvel::test

namespace quorvel::test {

// One JPEG segment: the marker, the length field, the payload.
Bytes jpeg_segment(unsigned marker, const Bytes& payload);

// tiny_jpeg with `segments` right after its JFIF header.
Bytes tiny_jpeg_with(const Bytes& segments);

// An Exif (TIFF) structure, big-endian, whose IFD0 holds only Make ("Maker")
// and no link to an Exif IFD: the editor has to grow it.
Bytes exif_block_without_exif_ifd();
// The same order, with only an Exif IFD holding both dates as "2001:02:03 04:05:06".
Bytes exif_block_with_dates();

// A multi-picture JPEG (CIPA DC-007): tiny_jpeg as its first image, whose
// APP2 "MPF" segment lists it and a second tiny_jpeg that follows it. The
// Exif segment holds `exif_block`.
enum class ImageTablePlace {
    after_exif,   // an Exif segment, then the table (the usual order)
    before_exif,  // the table, then an Exif segment
    no_exif,      // the table alone
};
Bytes tiny_multi_picture_jpeg(ImageTablePlace place, const Bytes& exif_block = exif_block_without_exif_ifd());

}  // namespace quorvel::test
