#pragma once

// What Quorvel knows of a WebP file: its RIFF chunks, simple and extended
// files, the EXIF chunk, the date edits and the checks of the copy's chunks.
// What is edited, refused and checked: docs/formats.md, "WebP".
#include "photo_edits.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace quorvel {

// The edits that give `file` both dates in its EXIF chunk, or in a new one
// (a simple file turning extended). Nothing where the editor leaves it to
// exiv2's rewrite. Throws ConversionFailure for a file that is neither a
// valid simple nor a valid extended WebP, or Exif that readers take
// differently.
std::optional<ExifDateEdits> webp_date_edits(std::span<const std::byte> file, const std::string& date);

// An edited copy: the same RIFF chunks in the same order with the same bytes
// but the EXIF chunk, the RIFF size and the VP8X flags' Exif bit (an
// extended header new where the source was a simple file).
void check_edited_webp(std::span<const std::byte> source, std::span<const std::byte> copy);

// exiv2's rewrite: its chunks as for an edited copy, and its Exif's TIFF
// structure holding what the source's held (see check_rewritten_tiff).
void check_rewritten_webp(std::span<const std::byte> source, std::span<const std::byte> copy,
                          bool maker_note_decoded);

}  // namespace quorvel
