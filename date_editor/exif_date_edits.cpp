/*
 * Hands the file's bytes to the editor for its image type and passes that editor's edits on only
 * once put_in_order has accepted them.
 */
#include "exif_date_edits.h"

#include "block_edits.h"
#include "heif_format.h"
#include "container_date_edits.h"
#include "jpeg_format.h"
#include "png_format.h"
#include "psd_format.h"
#include "webp_format.h"
#include "tiff_format.h"

namespace quorvel {

std::optional<ExifDateEdits> exif_date_edits(std::span<const std::byte> file, ImageType type, const std::string& date)
{
    std::optional<ExifDateEdits> result;
    switch (type) {
    case ImageType::jpeg:
        result = jpeg_date_edits(file, date);
        break;
    case ImageType::tiff:
        result = tiff_file_date_edits(file, date);
        break;
    case ImageType::png:
        result = png_date_edits(file, date);
        break;
    case ImageType::webp:
        result = webp_date_edits(file, date);
        break;
    case ImageType::heif:
        result = heif_date_edits(file, date);
        break;
    case ImageType::photoshop:
        result = psd_date_edits(file, date);
        break;
    // A type without an editor leaves the result empty, which callers see just as they see an
    // editor that declined the file.
    default:
        break;
    }
    // An empty result skips the ordering, since there are no edits to read.
    if (result && !put_in_order(result->edits, file.size()))
        return std::nullopt;
    return result;
}

}  // namespace quorvel
