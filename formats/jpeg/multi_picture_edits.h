#pragma once

#include "byte_edits.h"
#include "jpeg_layout.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quorvel {

// The edits that keep a multi-picture JPEG's image table true once `growth`
// bytes are inserted at `at`, among the first image's segments: the first
// image's size grows, and the offsets of later images grow where the new
// bytes lie between the table and them (a table after them moves with the
// images, and their offsets stay). No edits for a JPEG without a table.
// Throws ConversionFailure for a table that cannot be read or updated, or
// more than one: no writer would keep the copy's other images reachable.
ByteEdits multi_picture_edits(std::span<const std::byte> file, const std::vector<JpegSegment>& segments,
                              std::uint64_t at, std::uint64_t growth);

}  // namespace quorvel
