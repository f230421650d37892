#pragma once

#include "bounded_bytes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// The Exif (TIFF) structure as each of the readers that matter reads it:
// which IFDs it follows, where it stops reading a table, which entries it
// takes and which bytes it takes as their values. The date editor decides
// from it what it may touch, and the checks compare a copy's reading with
// its source's, reader by reader.
enum class TiffReader { exiv2, exiftool };

// Where the structure lies. exiftool reads a TIFF or raw file from the file
// as it goes, and gives up on a table at a value it cannot read; an Exif
// block inside another format it reads as one buffer, and skips such a
// value with a warning. exiv2 reads both as one buffer.
enum class TiffSetting { whole_file, embedded_block };

// The bytes of one element of a TIFF type: 0 for a type no reader knows.
std::uint64_t tiff_element_size(std::uint16_t type);

// One entry a reader takes from a table.
struct TiffEntryRead {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    std::uint64_t at = 0;          // where its 12 bytes are
    std::uint64_t value_at = 0;    // where its value is: at + 8, or where the entry points
    std::uint64_t value_size = 0;  // the bytes taken as its value; 0 where the reader takes none

    bool value_outside() const { return value_at != at + 8; }
};

// One IFD as a reader reads it.
struct TiffIfdRead {
    // Named by how it is reached, the same in every copy wherever it lies:
    // "IFD0", "IFD1" (the next-IFD chain), "IFD0/Exif", "IFD0/GPS",
    // "IFD0/Exif/Interop", "IFD0/SubIFD1" (the second sub-image),
    // "IFD0/SubIFD0+1" (the IFD after the first sub-image), "IFD1/Exif".
    std::string name;
    std::uint64_t offset = 0;
    std::uint16_t table_entries = 0;  // as the table's count says
    std::vector<TiffEntryRead> entries;  // those the reader takes, in table order
    // whether the reader went through the whole table (it may still skip
    // entries it cannot take); false where it stopped or gave up on it
    bool whole = true;
    // whether the reader decodes what it reads there (exiv2 parses the IFD
    // behind an Exif, GPS, interoperability or sub-image IFD's next pointer,
    // and an IFD after the fourth of the chain, but decodes none of it)
    bool decoded = true;
    // its next pointer, where the reader reads one
    std::optional<std::uint32_t> next;

    std::uint64_t table_size() const { return 2 + 12 * std::uint64_t{table_entries}; }
    const TiffEntryRead* find(std::uint16_t tag) const;
};

// A link or next pointer the reader follows without reading an IFD there.
struct TiffLinkNotRead {
    std::string name;  // the name the IFD would have had
    std::uint64_t offset = 0;
    bool read_before = false;  // the reader read an IFD there already (a loop, two links to one IFD)
};

struct TiffReading {
    TiffReader reader = TiffReader::exiv2;
    std::vector<TiffIfdRead> ifds;         // in the order the reader reads them
    std::vector<TiffLinkNotRead> not_read;  // in the order the reader comes to them

    const TiffIfdRead* find(std::string_view name) const;
};

// A table as it is written, whole, for an editor that lays it out again:
// every entry with its value field as it stands. Readers read what it holds
// only where their readings of it agree (see read_tiff_as).
struct TiffTableEntry {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint32_t count;
    std::uint32_t value;  // the value itself, or where it is
    std::uint64_t at;     // where the entry is
};
struct TiffTable {
    std::uint64_t offset = 0;
    std::vector<TiffTableEntry> entries;
    // whether the four bytes of the link to the next IFD follow the table
    // inside the structure; readers read a table that ends without them
    bool has_next = true;

    std::uint64_t size() const { return 2 + 12 * entries.size() + (has_next ? 4 : 0); }
    std::uint64_t end() const { return offset + size(); }
    std::uint64_t next_link_at() const { return offset + 2 + 12 * entries.size(); }
    std::uint32_t next(const BoundedBytes& tiff) const { return has_next ? *tiff.u32(next_link_at()) : 0; }
    const TiffTableEntry* find(std::uint16_t tag) const;
};

// The table at `offset`, whole, with or without the link to the next IFD;
// nothing for a table of no entries, which libtiff does not read, or one
// that starts in the header or runs past the end.
std::optional<TiffTable> read_tiff_table(const BoundedBytes& tiff, std::uint64_t offset);

// A TIFF header: "II" or "MM", 42, and the link to IFD0. `bytes` reads the
// structure in the header's byte order. Nothing for bytes that do not open
// with a whole header.
struct TiffHeader {
    BoundedBytes bytes;
    std::uint32_t ifd0 = 0;
};
std::optional<TiffHeader> read_tiff_header(std::span<const std::byte> tiff);

// The structure as `reader` reads it; nothing for a structure without a
// TIFF header. The byte order is the header's. A header whose link to IFD0
// is 0 gives a reading of no IFDs at all.
std::optional<TiffReading> read_tiff_as(std::span<const std::byte> tiff, TiffReader reader, TiffSetting setting);

// exiv2's reading and exiftool's.
struct TiffReadings {
    TiffReading exiv2;
    TiffReading exiftool;
};
std::optional<TiffReadings> read_tiff_structure(std::span<const std::byte> tiff, TiffSetting setting);

// Where two readings of one structure (or of a source and its copy) part:
// the first IFD, entry, value or link that one reads and the other does not,
// or reads otherwise, as a short text; nothing where they read alike. IFDs
// are matched by name, so tables and values may lie elsewhere. Entries
// `skipped` answers true for (given the IFD's name and the entry) are left
// out on both sides, and so are IFDs the readers do not decode.
using TiffEntryFilter = std::function<bool(std::string_view ifd, const TiffEntryRead& entry)>;
std::optional<std::string> reading_difference(std::span<const std::byte> a_bytes, const TiffReading& a,
                                              std::span<const std::byte> b_bytes, const TiffReading& b,
                                              const TiffEntryFilter& skipped = {});

}  // namespace quorvel
