#pragma once

// What Quorvel knows of a PNG file: its chunks, the eXIf chunk and the Exif
// some writers keep in a text chunk as a raw profile (png_text_exif), Apple's
// iDOT offsets, the date edits and the checks of the copy's chunks. What is
// edited, refused and checked: docs/formats.md, "PNG".
#include "photo_edits.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace quorvel {

// The edits that give `file` both dates in its eXIf chunk (and in a text
// chunk holding the same Exif), or in a new eXIf chunk after IHDR. Nothing
// where the editor leaves it to exiv2's rewrite. Throws ConversionFailure
// for two eXIf chunks, or text chunks holding Exif that readers take
// differently.
std::optional<ExifDateEdits> png_date_edits(std::span<const std::byte> file, const std::string& date);

// An edited copy: the same chunks in the same order with the same bytes but
// the eXIf chunk, whose CRC must match its data and which may move only to
// right before the first IDAT chunk, Apple's iDOT offsets, which must still
// point at the same image data, and a text chunk holding Exif, which must
// stay where it was, in its form, holding the eXIf chunk's structure.
void check_edited_png(std::span<const std::byte> source, std::span<const std::byte> copy);

// exiv2's rewrite: every chunk but the metadata exiv2 lays out anew the same
// and in the same order, and every chunk from the image data on; the
// source's ICC profile, if any, in one iCCP chunk; no eXIf chunk in the
// source, which exiv2 would turn into a text chunk; and an eXIf chunk before
// the image data, where photo apps read the dates, which exiv2 never writes,
// so that no exiv2 rewrite of a PNG passes.
void check_rewritten_png(std::span<const std::byte> source, std::span<const std::byte> copy);

}  // namespace quorvel
