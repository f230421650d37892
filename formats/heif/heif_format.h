#pragma once

// What Quorvel knows of a HEIF file (HEIC, AVIF): its meta box and items
// (heif_items), which items exiv2 takes as Exif and XMP
// (heif_exiv2_reading), an Exif item grown or added at the end of the file
// (heif_exif_item_at_end), the date edits and the checks of the copy's
// boxes. What is edited, refused and checked: docs/formats.md, "HEIF and
// AVIF". exiv2 never rewrites a HEIF file.
#include "photo_edits.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace quorvel {

// The edits that give `file` both dates in its Exif item, in place, or in
// an item grown or added at the end of the file. Throws ConversionFailure
// where it lacks a date and cannot take a grown or new Exif item, or where
// exiv2 would read the copy otherwise than the editor made it (its Exif
// from another item, XMP it did not find in the source).
std::optional<ExifDateEdits> heif_date_edits(std::span<const std::byte> file, const std::string& date);

// An edited copy: the same top-level boxes, meta box children and item data
// but the Exif item, the boxes that list and locate items, and media data
// appended for the Exif.
void check_edited_heif(std::span<const std::byte> source, std::span<const std::byte> copy);

}  // namespace quorvel
