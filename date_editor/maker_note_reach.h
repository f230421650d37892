#pragma once

#include "bounded_bytes.h"

#include <cstdint>
#include <string_view>

namespace quorvel {

// The bytes of one element of a TIFF type; unknown types are taken as
// bytes, as readers that keep them do.
std::uint64_t tiff_type_size(std::uint16_t type);

// Whether the maker note at [note, note + note_size) of a TIFF structure,
// read as exiv2 and exiftool read the notes of `make`'s cameras (an IFD of
// its own, with or without a header before it), has a table or a value that
// runs past the structure's end. Readers find nothing there in the source;
// bytes appended to the copy would give them something to read. Notes the
// editor cannot place are taken as reaching nothing.
bool maker_note_reaches_past_end(const BoundedBytes& tiff, std::uint64_t note, std::uint64_t note_size,
                                 std::string_view make);

// Whether a value of the maker note at [note, note + note_size), read as
// maker_note_reaches_past_end reads it, shares a byte with [offset, offset +
// size): overwriting those bytes would change that value for readers too.
bool maker_note_value_overlaps(const BoundedBytes& tiff, std::uint64_t note, std::uint64_t note_size,
                               std::string_view make, std::uint64_t offset, std::uint64_t size);

}  // namespace quorvel
