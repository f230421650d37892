#pragma once

// Small TIFF structures written entry by entry, for cases of Exif layouts
// that cameras and editors write and no fixture shows.
#include "test_files.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::test {

// The date every structure's dates hold before a conversion.
inline const std::string old_date = "2001:02:03 04:05:06";

// One IFD entry; `data`, when given, is stored after the tables and the
// entry points at it (its count is the data's length in `type` units).
struct Entry {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint32_t count = 1;
    std::uint32_t value = 0;
    std::string data = {};
};

// A TIFF structure: IFD0 at 8, the Exif IFD right after it (IFD0's link to
// it added where `exif` is given), then the values.
struct Tiff {
    Bytes bytes;
    bool big_endian = false;
    std::uint32_t exif_offset = 0;

    void put(std::size_t at, std::uint32_t value, unsigned width)
    {
        for (unsigned i = 0; i < width; ++i)
            bytes[at + i] = static_cast<std::byte>((value >> (8 * (big_endian ? width - 1 - i : i))) & 0xFF);
    }
    std::uint32_t get(std::size_t at) const
    {
        std::uint32_t value = 0;
        for (unsigned i = 0; i < 4; ++i)
            value |= std::to_integer<std::uint32_t>(bytes[at + i]) << (8 * (big_endian ? 3 - i : i));
        return value;
    }
    // Where the n-th entry of the IFD at `ifd` is.
    static std::size_t entry_at(std::size_t ifd, std::size_t n) { return ifd + 2 + 12 * n; }
};

Entry ascii(std::uint16_t tag, const std::string& text);

Tiff tiff(std::vector<Entry> ifd0, std::optional<std::vector<Entry>> exif, bool big_endian = false);

std::vector<Entry> both_dates();

// A Canon maker note (a bare IFD, offsets from the structure's start) of
// one entry of 16 bytes at `value`, its table said to hold `count` entries,
// little-endian.
Entry canon_maker_note(std::uint32_t value, std::uint16_t count = 1);

// Four bytes little-endian at `at`, whatever the structure's byte order:
// inside a Canon maker note.
void put_le(Tiff& t, std::size_t at, std::uint32_t value);

std::string le_bytes(std::uint32_t value, unsigned width);

// A little-endian Canon maker note of two entries in a big-endian
// structure, as an editor that re-saves a camera's JPEG leaves it: the
// first entry's 16 bytes (at 30 in the note) are placed by `place`, given
// the note's offset and the structure; the second entry is `second` (12
// bytes); `footer`, where given, says where the camera had put the note.
Bytes big_endian_with_little_endian_note(std::string second,
                                         std::function<std::uint32_t(const Tiff&, std::uint32_t)> place,
                                         std::function<std::uint32_t(const Tiff&, std::uint32_t)> footer = {});

std::uint32_t original_date_at(const Tiff& t);

// The structure with IFD1 linked after IFD0, holding a link of its own to a
// second Exif IFD with both dates, of `date_type` (2: ASCII).
Bytes with_second_exif_ifd(Tiff t, std::uint16_t date_type);

// The structure with the IFD at `ifd` copied to its end and the link at
// `link_at` (a 4-byte value field) pointed at the copy, which ends
// `tail` bytes (0 to 4) after its table: without its next link, or with
// part of it.
Bytes with_ifd_moved_to_end(Tiff t, std::uint32_t ifd, std::size_t link_at, std::size_t tail);

// The structure with IFD1 appended after it and linked from IFD0: a table
// of `entries` (their values in the entries) whose next link is `next`.
Bytes with_ifd1(Tiff t, const std::vector<Entry>& entries, std::uint32_t next);

// Where IFD0's link to the next IFD is.
std::size_t ifd0_next_link_at(const Tiff& t);

// `structure` as the Exif segment of tiny_jpeg.
Bytes jpeg_with_exif_block(const Bytes& structure);

}  // namespace quorvel::test
