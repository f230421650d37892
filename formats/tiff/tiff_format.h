#pragma once

// A TIFF or raw file (CR2, NEF, DNG and the like) is its own Exif (TIFF)
// structure, so all it needs is in exif/; what is edited, refused and
// checked: docs/formats.md, "TIFF and raw files".
#include "photo_edits.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace quorvel {

// The edits that give the file both dates: a new IFD goes at the end of the
// file. Nothing where the editor leaves it to exiv2's rewrite.
std::optional<ExifDateEdits> tiff_file_date_edits(std::span<const std::byte> file, const std::string& date);

// The copy's IFDs read by every reader as the source's (see
// check_edited_tiff).
void check_edited_tiff_file(std::span<const std::byte> source, std::span<const std::byte> copy);

// exiv2's rewrite holds every entry, linked IFD and piece of image data of
// the source (see check_rewritten_tiff).
void check_rewritten_tiff_file(std::span<const std::byte> source, std::span<const std::byte> copy,
                               bool maker_note_decoded);

}  // namespace quorvel
