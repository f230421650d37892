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

// A 4 x 4 RGB PNG laid out as Apple's screenshots are: IHDR, sRGB, pHYs, an
// iDOT chunk, then the image data in two runs of two rows, compressed with a
// full flush between them (so each run decodes on its own) and stored in
// three IDAT chunks, the second run in two. iDOT holds the count of runs,
// then for each its first row, its row count and the offset of its first
// IDAT chunk from iDOT's start. Where `exif_block` is given, an eXIf chunk
// holding it stands before iDOT, between iDOT and the data, or after the
// data.
enum class AppleExifPlace { none, before_offsets, after_offsets, after_image_data };
Bytes tiny_apple_screenshot_png(AppleExifPlace place = AppleExifPlace::none, const Bytes& exif_block = {});

// A PNG taken apart into its chunks, each whole (length, type, data, CRC),
// and put together again, for laying out chunks as other writers do.
Bytes png_chunk(const char* type, const Bytes& data);  // its CRC computed
std::vector<Bytes> png_chunks(const Bytes& png);
Bytes png_of(const std::vector<Bytes>& chunks);
std::string png_chunk_type(const Bytes& chunk);
// An iCCP chunk holding `profile` under `name`, compressed.
Bytes png_profile_chunk(const std::string& name, const Bytes& profile);

// The PNG with its eXIf chunk (as exiftool writes it) replaced by a text
// chunk of `type` (tEXt, zTXt, or iTXt compressed) holding the same Exif
// structure as ImageMagick and older writers keep it: under `keyword`
// ("Raw profile type exif" or "Raw profile type APP1"), a raw profile named
// `name`, in hex, 36 bytes a line, after "Exif\0\0" where `exif_header`.
// `behind_image_data` puts the chunk after the last IDAT chunk.
struct ExifTextForm {
    const char* type = "zTXt";
    const char* keyword = "Raw profile type exif";
    const char* name = "exif";
    bool exif_header = true;
    bool behind_image_data = false;
};
Bytes png_with_exif_as_text(const Bytes& png, const ExifTextForm& form);
// Whether a PNG keeps its Exif in such a text chunk.
bool png_keeps_exif_as_text(const Bytes& png);

}  // namespace quorvel::test
