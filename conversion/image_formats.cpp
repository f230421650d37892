/*
 * Picks the table row that tells callers how to handle an image type. The rows are function-local
 * statics, built on the first call and shared afterwards, so the returned reference stays valid
 * until the program's static objects are destroyed. Members a row leaves out keep the defaults
 * from the struct, mostly null pointers, which callers must test before calling through them.
 */
#include "image_formats.h"

#include "heif_format.h"
#include "jpeg2000_format.h"
#include "jpeg_format.h"
#include "png_format.h"
#include "psd_format.h"
#include "tiff_format.h"
#include "webp_format.h"

namespace quorvel {

const ImageFormat& image_format(ImageType type)
{
    static const ImageFormat none;
    static const ImageFormat jpeg{
        .date_edits = jpeg_date_edits,
        .check_edited = check_edited_jpeg_head,
        .check_rewritten = check_rewritten_jpeg_layout,
    };
    static const ImageFormat png{
        .date_edits = png_date_edits,
        .check_edited = check_edited_png,
        .check_rewritten = [](ImageFormat::Bytes source, ImageFormat::Bytes copy, bool) {
            check_rewritten_png(source, copy);
        },
    };
    static const ImageFormat tiff{
        .date_edits = tiff_file_date_edits,
        .exif_setting = TiffSetting::whole_file,
        .check_edited = check_edited_tiff_file,
        .check_rewritten = check_rewritten_tiff_file,
    };
    static const ImageFormat webp{
        .date_edits = webp_date_edits,
        .check_edited = check_edited_webp,
        .check_rewritten = check_rewritten_webp,
    };
    // No date_edits here: the null sends these files to exiv2's rewrite.
    static const ImageFormat jpeg2000{
        .check_rewritten = [](ImageFormat::Bytes source, ImageFormat::Bytes copy, bool) {
            check_rewritten_jpeg2000(source, copy);
        },
        .iptc_blocks = jpeg2000_iptc_blocks,
    };
    static const ImageFormat photoshop{
        .date_edits = psd_date_edits,
        .check_rewritten = check_rewritten_psd,
        .iptc_blocks = psd_iptc_blocks,
    };
    // With exiv2's rewrite ruled out, there is no check_rewritten to set.
    static const ImageFormat heif{
        .date_edits = heif_date_edits,
        .check_edited = check_edited_heif,
        .exiv2_may_rewrite = false,
        .exiv2_may_miss_exif = true,
    };
    // Without a default label, compilers can warn when a new type has no case.
    switch (type) {
    case ImageType::jpeg:
        return jpeg;
    case ImageType::png:
        return png;
    case ImageType::tiff:
        return tiff;
    case ImageType::webp:
        return webp;
    case ImageType::jpeg2000:
        return jpeg2000;
    case ImageType::photoshop:
        return photoshop;
    case ImageType::heif:
        return heif;
    case ImageType::unsupported:
        break;
    }
    return none;
}

}  // namespace quorvel
