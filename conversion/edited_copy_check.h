#pragma once

#include "date_editor/exif_date_edits.h"
#include "image_layout/image_type.h"

#include <cstddef>
#include <functional>
#include <span>
#include <string>

namespace quorvel {

// Checks, before the copy is written, that readers will find the new dates
// in the source `edited` (the bytes the editor was given) with `edits`
// made: a JPEG's metadata as exiv2 opens it and every reader finds its
// segments (see check_jpeg_copy), other formats' edited Exif structure as
// exiv2 decodes it. `whole_source` gives the whole source, which only the
// images of a multi-picture JPEG need. Throws ConversionFailure otherwise.
void check_edited_copy(std::span<const std::byte> edited, const std::function<std::span<const std::byte>()>& whole_source,
                       ImageType type, const ExifDateEdits& edits, const std::string& date);

}  // namespace quorvel
