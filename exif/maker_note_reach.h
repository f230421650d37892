#pragma once

#include "bounded_bytes.h"

#include <cstdint>
#include <string_view>

namespace quorvel {

// The bytes of one element of a TIFF type; unknown types are taken as
// bytes, as exiv2 takes them.
std::uint64_t tiff_type_size(std::uint16_t type);

// The maker note at [note, note + note_size) of a TIFF structure, read as
// exiv2 and exiftool read the notes of `make`'s cameras: an IFD of its own,
// with or without a header before it. exiv2 reads the note's IFD in the
// structure's byte order, or its own where it has a TIFF header, and gives
// up on a table of more than 256 entries; exiftool takes the byte order in
// which the table fits the note, and moves the offsets of a Canon note that
// was moved since the camera wrote it by what its footer says. Either reads
// a value only whole, and exiftool none of an unknown type. Notes the editor
// cannot place are taken as reaching nothing.
class MakerNoteReach {
public:
    MakerNoteReach(const BoundedBytes& tiff, std::uint64_t note, std::uint64_t note_size, std::string_view make);

    // Whether the structure grown to `grown_size` bytes would give a reader a
    // table entry or a value it finds nothing for in the source: a table cut
    // short by the end, or a value past it, that the new bytes would reach.
    bool reaches_into_growth(std::uint64_t grown_size) const;

    // Whether a table entry or a value a reader takes shares a byte with
    // [offset, offset + size): overwriting those bytes would change that
    // entry for readers too.
    bool value_overlaps(std::uint64_t offset, std::uint64_t size) const;

    // Whether the note is laid out as cameras write it, so that every reader
    // reads it as the editor does: one byte order for both readers, the
    // table inside the note, every entry of a known type with its value
    // inside the structure. Nothing to tell for a note the editor cannot
    // place.
    bool is_regular() const;

private:
    template <typename Visit>
    bool any_range(Visit visit) const;

    const BoundedBytes& tiff_;
    std::uint64_t note_;
    std::uint64_t note_size_;
    std::string_view make_;
};

}  // namespace quorvel
