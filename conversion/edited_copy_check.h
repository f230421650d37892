#pragma once

#include "date_editor/exif_date_edits.h"
#include "image_layout/image_type.h"

#include <cstddef>
#include <span>
#include <string>

namespace quorvel {

class SourceBytes;

// Checks, before the copy is written, that readers will find the new dates
// in the source `edited` (the bytes the editor was given) with `edits`
// made: a JPEG's metadata as exiv2 opens it and every reader finds its
// segments (see check_jpeg_copy), other formats' edited Exif structure as
// exiv2 decodes it. Throws ConversionFailure otherwise.
void check_edited_copy(SourceBytes& source, std::span<const std::byte> edited, ImageType type,
                       const ExifDateEdits& edits, const std::string& date);

}  // namespace quorvel
