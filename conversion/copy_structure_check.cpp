/*
 * Routes a source and its copy to the comparison written for their image format. One entry point
 * serves copies exiv2 rewrote whole, the other copies made by edits. Neither keeps state or
 * returns a verdict: a mismatch surfaces as an exception from the format's checker, which passes
 * through uncaught.
 */
#include "copy_structure_check.h"

#include "bounded_bytes.h"
#include "byte_comparison.h"
#include "conversion_failure.h"
#include "exif_header.h"
#include "heif_format.h"
#include "iso_boxes.h"
#include "jpeg_format.h"
#include "jpeg_layout.h"
#include "png_format.h"
#include "webp_format.h"
#include "psd_format.h"
#include "tiff_reading.h"
#include "tiff_tags.h"
#include "tiff_format.h"
#include "tiff_structure_check.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace quorvel {

using namespace byte_comparison;

namespace {

}  // namespace

// Both byte ranges are taken to be of the given type; nothing here sniffs them, so the caller must
// pass the source's real type.
void check_rewritten_structure(ImageType type, Bytes source, Bytes copy, bool maker_note_decoded)
{
    if (type == ImageType::tiff) {
        check_rewritten_tiff_file(source, copy, maker_note_decoded);
        return;
    }
    if (type == ImageType::webp) {
        check_rewritten_webp(source, copy, maker_note_decoded);
        return;
    }
    if (type == ImageType::png) {
        check_rewritten_png(source, copy);
        return;
    }
    if (type == ImageType::photoshop) {
        check_rewritten_psd(source, copy, maker_note_decoded);
        return;
    }
    // HEIF matches none of these tests and returns uncompared.
    if (type == ImageType::jpeg)
        check_rewritten_jpeg_head(source, copy, maker_note_decoded);
}

void check_same_structure(ImageType type, Bytes source, Bytes copy)
{
    switch (type) {
    case ImageType::jpeg:
        check_edited_jpeg_head(source, copy);
        break;
    case ImageType::png:
        check_edited_png(source, copy);
        break;
    case ImageType::webp:
        check_edited_webp(source, copy);
        break;
    case ImageType::tiff:
        check_edited_tiff_file(source, copy);
        break;
    case ImageType::heif:
        check_edited_heif(source, copy);
        break;
    // Photoshop files land here too, so a normal return for them says nothing about the copy.
    default:
        break;
    }
}

}  // namespace quorvel
