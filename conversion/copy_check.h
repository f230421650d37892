#pragma once

#include "exif_date_edits.h"
#include "image_type.h"

#include <cstddef>
#include <functional>
#include <span>
#include <string>

namespace quorvel {

// The checks of a copy, before it gets its name: whatever made it, a copy
// is only written where readers will find in it the new dates and all the
// source held.

// Checks, before the copy is written, that readers will find the new dates
// in the source `edited` (the bytes the editor was given) with `edits`
// made. The copy is laid out as the source but for its Exif and the fields
// that give sizes and places (see ImageFormat::check_edited); exiv2, opening the
// copy as it opens the file, reads both dates as `date` (a JPEG's metadata
// as every reader finds its segments, see check_jpeg_copy); and where the
// edits do more than overwrite the two dates, exiv2 reads every other Exif,
// IPTC and XMP entry as in the source. Where exiv2 is no reference (it
// cannot read the source, or finds Exif in neither a HEIF source nor its
// copy) and finds no Exif in the copy, the edited Exif structure is read on
// its own instead. `whole_source` gives the
// whole source, which only the images of a multi-picture JPEG need. Throws
// ConversionFailure otherwise.
void check_edited_copy(std::span<const std::byte> edited, const std::function<std::span<const std::byte>()>& whole_source,
                       ImageType type, const ExifDateEdits& edits, const std::string& date);

// Checks, before the copy is written, what exiv2 rewrote whole (`written`)
// from `original`: exiv2 reads both dates as `date` from it, and every other
// Exif, IPTC and XMP entry as in the source (an entry gone is metadata too
// large for its block); readers read the source's IPTC alike (see
// check_iptc_read_alike); a TIFF's strips and tiles are unchanged (see
// check_image_data_kept); the format's layout, its image data included, is
// the source's but for its metadata (see ImageFormat::check_rewritten); and
// a JPEG's segments read the same to every reader (see check_jpeg_copy). Throws ConversionFailure otherwise.
void check_rewritten_copy(std::span<const std::byte> original, std::span<const std::byte> written,
                          const std::string& date);

}  // namespace quorvel
