/*
 * Runs the date editor of the file's format, if it has one, and orders its edits.
 */
#include "exif_date_edits.h"

#include "image_formats.h"

namespace quorvel {

std::optional<ExifDateEdits> exif_date_edits(std::span<const std::byte> file, ImageType type, const std::string& date)
{
    const ImageFormat& format = image_format(type);
    if (!format.date_edits)
        return std::nullopt;
    std::optional<ExifDateEdits> result = format.date_edits(file, date);
    // Editors may push a length field's edit after later bytes' edits; CopyWriter::write_edited
    // needs ascending offsets.
    if (result && !put_in_order(result->edits, file.size()))
        return std::nullopt;
    return result;
}

}  // namespace quorvel
