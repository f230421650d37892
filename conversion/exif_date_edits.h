#pragma once

#include "image_type.h"
#include "photo_edits.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quorvel {

// The edits that give `file`, of type `type`, the two capture dates `date`
// (see tiff_date_edits for what changes inside the Exif structure, and the
// date edits of each format's folder for what changes around it). Returns nothing for a file
// the editor leaves to exiv2's full rewrite. Throws ConversionFailure where
// no writer may take the file: a JPEG whose Exif segment would outgrow
// 64 kB, that has two Exif segments or one only some readers take and the
// editor cannot read, or whose multi-picture image table it cannot update;
// a PNG with two eXIf chunks, or text chunks holding Exif that readers take
// differently (see png_date_edits);
// a HEIF photo that lacks either date and cannot take a grown or new Exif
// item, or whose copy exiv2 would read otherwise than the editor made it
// (its Exif from another item, XMP it did not find in the source); a
// Photoshop file whose sections or image resources cannot be read, that has
// two Exif blocks, or a large document (PSB, which exiv2 cannot open) whose
// Exif the editor declines.
std::optional<ExifDateEdits> exif_date_edits(std::span<const std::byte> file, ImageType type, const std::string& date);

}  // namespace quorvel
