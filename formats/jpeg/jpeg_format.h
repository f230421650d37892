#pragma once

// What Quorvel knows of a JPEG file: its Exif segment as each reader takes
// it (jpeg_exif_header), a multi-picture image table (multi_picture_index,
// multi_picture_edits), the date edits and the checks of the copy's
// segments. What is edited, refused and checked: docs/formats.md, "JPEG".
// The segment walk itself is at the floor (jpeg_layout), since Exif
// thumbnails and old-style JPEG TIFFs hold JPEG streams too.
#include "photo_edits.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace quorvel {

// The edits that give `file` (its bytes through the start of its scan at
// least) both dates, inside its one Exif segment or in a new one after the
// JFIF header. Nothing where the editor leaves it to exiv2's rewrite. Throws
// ConversionFailure where no writer may take the file (see exif_date_edits).
std::optional<ExifDateEdits> jpeg_date_edits(std::span<const std::byte> file, const std::string& date);

// An edited copy's segments through the start of scan (`source` and `copy`
// end there): the same segments in the same order with the same bytes but
// the Exif segment and a multi-picture table's sizes and offsets, and the
// same stray bytes between them. Throws ConversionFailure otherwise.
void check_edited_jpeg_head(std::span<const std::byte> source, std::span<const std::byte> copy);

// exiv2's rewrite (the whole file): its image data from the scan on
// unchanged, one Exif segment whose TIFF structure holds the
// source's (see check_rewritten_tiff), every other segment the source's in
// its order, and the same stray bytes between them, which exiv2 would drop.
void check_rewritten_jpeg_layout(std::span<const std::byte> source, std::span<const std::byte> copy,
                               bool maker_note_decoded);

// A copy's segments through its scan (`head`) read the same to every
// reader, with exactly one Exif segment, opening "Exif\0\0".
void check_jpeg_copy_segments(std::span<const std::byte> head);

// The bytes of a copy at an offset, nothing where it has none there.
using CopyBytesAt = std::function<std::optional<std::span<const std::byte>>(std::uint64_t at, std::uint64_t length)>;

// Where the first image of a multi-picture copy changed size, its image
// table still matches the copy's images, whose bytes past `head` `copy_at`
// gives.
void check_jpeg_copy_image_table(std::span<const std::byte> head, const CopyBytesAt& copy_at);

}  // namespace quorvel
