#include "maker_note_reach.h"

#include <algorithm>
#include <array>
#include <optional>

namespace quorvel {
namespace {

using namespace std::string_view_literals;

constexpr std::uint64_t entry_size = 12;
// exiv2 takes a longer table for garbage and reads none of it
constexpr std::uint64_t most_entries_exiv2_reads = 256;

// Where a maker note's IFD is, what its offsets count from, and its byte
// order.
struct NoteIfd {
    std::uint64_t offset;
    std::uint64_t base;
    bool little;
    bool own_header;  // a TIFF header of its own sets the byte order
};

// A header of text before the IFD, with offsets counted from the start of
// the whole structure or from the note's own start.
struct TextHeader {
    std::string_view text;
    std::uint64_t ifd_at;
    bool from_note;
};

constexpr TextHeader text_headers[] = {
    {"Nikon\0\x01\0"sv, 8, false},         {"OLYMP\0"sv, 8, false},
    {"EPSON\0"sv, 8, false},               {"SANYO\0"sv, 8, false},
    {"MINOL\0"sv, 8, false},               {"AOC\0"sv, 6, false},
    {"SIGMA\0\0\0"sv, 10, false},          {"FOVEON\0\0"sv, 10, false},
    {"SONY DSC \0\0\0"sv, 12, false},      {"SONY CAM \0\0\0"sv, 12, false},
    {"Panasonic\0\0\0"sv, 12, false},      {"OLYMPUS\0"sv, 12, true},
    {"OM SYSTEM\0\0\0"sv, 16, true},      {"QVC\0\0\0"sv, 6, false},
};

// Makers whose notes are a bare IFD (Canon's, Minolta's, the oldest Nikon
// and Sony notes, Casio's older ones), offsets counted from the structure's start but
// for Samsung's.
constexpr std::string_view bare_ifd_makers[] = {"Canon", "NIKON", "Nikon", "KONICA MINOLTA", "Minolta",
                                                "SONY",  "CASIO", "SAMSUNG"};

std::optional<NoteIfd> find_note_ifd(const BoundedBytes& tiff, std::uint64_t note, std::uint64_t note_size,
                                     std::string_view make)
{
    const auto bare_maker = std::find_if(std::begin(bare_ifd_makers), std::end(bare_ifd_makers),
                                         [&](std::string_view maker) { return make.starts_with(maker); });
    // readers take the notes of these makers' cameras as a bare IFD, whatever
    // their first bytes hold; only Nikon's later notes have a TIFF header
    const bool bare_only = bare_maker != std::end(bare_ifd_makers) && !bare_maker->starts_with("NIKON") &&
                           !bare_maker->starts_with("Nikon");
    // a TIFF header of its own (Nikon's later notes, after "Nikon\0\2\x10\0\0")
    for (std::uint64_t at = note; !bare_only && at < note + 16 && at + 8 <= note + note_size; ++at) {
        const bool little = tiff.has_text(at, "II\x2A\x00");
        if (!little && !tiff.has_text(at, "MM\x00\x2A"))
            continue;
        const BoundedBytes inner(tiff.all(), little);
        const auto first = inner.u32(at + 4);
        if (!first)
            return std::nullopt;
        return NoteIfd{at + *first, at, little, true};
    }
    // Fujifilm: the IFD's place, little-endian, after the header
    if (tiff.has_text(note, "FUJIFILM")) {
        const auto first = BoundedBytes(tiff.all(), true).u32(note + 8);
        if (!first)
            return std::nullopt;
        return NoteIfd{note + *first, note, true, true};
    }
    for (const TextHeader& header : text_headers) {
        if (tiff.has(note, header.text.data(), header.text.size()))
            return NoteIfd{note + header.ifd_at, header.from_note ? note : 0, tiff.little_endian(), false};
    }
    if (bare_maker != std::end(bare_ifd_makers))
        return NoteIfd{note, *bare_maker == "SAMSUNG" ? note : 0, tiff.little_endian(), false};
    return std::nullopt;
}

// How one reader takes the note's table: where, in which byte order, with
// how many entries at most, its offsets moved by `shift`.
struct NoteReading {
    std::uint64_t table;
    bool little;
    std::uint64_t most_entries;
    std::uint64_t base;
    bool skips_unknown_types;
};

// A Canon camera ends its note with a TIFF byte-order mark and the note's
// own offset at the time: where an editor moved the note since, exiftool
// moves every offset in it by as much.
std::uint64_t canon_base(const BoundedBytes& tiff, std::uint64_t note, std::uint64_t note_size, std::uint64_t base)
{
    if (note_size < 8)
        return base;
    const std::uint64_t footer = note + note_size - 8;
    const bool little = tiff.has_text(footer, "II\x2A\x00");
    if (!little && !tiff.has_text(footer, "MM\x00\x2A"))
        return base;
    const auto written_at = BoundedBytes(tiff.all(), little).u32(footer + 4);
    if (!written_at || *written_at > note)
        return base;
    return base + (note - *written_at);
}

std::array<std::optional<NoteReading>, 2> readings_of(const BoundedBytes& tiff, std::uint64_t note,
                                                      std::uint64_t note_size, std::string_view make)
{
    const std::optional<NoteIfd> ifd = find_note_ifd(tiff, note, note_size, make);
    if (!ifd)
        return {};
    const NoteReading exiv2{ifd->offset, ifd->little, most_entries_exiv2_reads, ifd->base, false};
    NoteReading exiftool{ifd->offset, ifd->little, 0xFFFF, ifd->base, true};
    if (!ifd->own_header) {
        // the byte order in which the table fits inside the note
        const auto fits = [&](bool little) {
            const auto count = BoundedBytes(tiff.all(), little).u16(ifd->offset);
            return count && *count > 0 && ifd->offset + 2 + entry_size * *count <= note + note_size;
        };
        if (!fits(ifd->little) && fits(!ifd->little))
            exiftool.little = !ifd->little;
    }
    if (make.starts_with("Canon"))
        exiftool.base = canon_base(tiff, note, note_size, ifd->base);
    return {exiv2, exiftool};
}

bool is_known_type(std::uint16_t type)
{
    return type >= 1 && type <= 13;
}

}  // namespace

std::uint64_t tiff_type_size(std::uint16_t type)
{
    switch (type) {
    case 3: case 8:
        return 2;
    case 4: case 9: case 11: case 13:
        return 4;
    case 5: case 10: case 12: case 16: case 17: case 18:
        return 8;
    default:
        return 1;
    }
}

MakerNoteReach::MakerNoteReach(const BoundedBytes& tiff, std::uint64_t note, std::uint64_t note_size,
                               std::string_view make)
    : tiff_(tiff), note_(note), note_size_(note_size), make_(make)
{
}

// Calls `visit(offset, size, table)` with each stretch a reader would take
// of the note if the structure ran on past its end: each entry of its table,
// and each value too large for its entry, until a visit returns true.
template <typename Visit>
bool MakerNoteReach::any_range(Visit visit) const
{
    for (const std::optional<NoteReading>& reading : readings_of(tiff_, note_, note_size_, make_)) {
        if (!reading)
            continue;
        const BoundedBytes bytes(tiff_.all(), reading->little);
        const auto count = bytes.u16(reading->table);
        if (!count || *count > reading->most_entries)
            continue;
        for (std::uint64_t i = 0; i < *count; ++i) {
            const std::uint64_t at = reading->table + 2 + entry_size * i;
            if (visit(at, entry_size, true))
                return true;
            const auto type = bytes.u16(at + 2);
            const auto n = bytes.u32(at + 4);
            const auto value = bytes.u32(at + 8);
            if (!type || !n || !value)
                break;  // the rest of the table lies past the end
            if (reading->skips_unknown_types && !is_known_type(*type))
                continue;
            const std::uint64_t size = *n * tiff_type_size(*type);
            if (size > 4 && visit(reading->base + *value, size, false))
                return true;
        }
    }
    return false;
}

bool MakerNoteReach::reaches_into_growth(std::uint64_t grown_size) const
{
    const std::uint64_t end = tiff_.size();
    // readers take a table's entries up to the end, but a value only whole
    // (exiv2 reads one that runs past the end as empty)
    return any_range([&](std::uint64_t at, std::uint64_t size, bool table) {
        return at + size > end && (table ? at < grown_size : at + size <= grown_size);
    });
}

bool MakerNoteReach::value_overlaps(std::uint64_t offset, std::uint64_t size) const
{
    return any_range([&](std::uint64_t at, std::uint64_t length, bool) {
        return tiff_.holds(at, length) && at < offset + size && offset < at + length;
    });
}

bool MakerNoteReach::is_regular() const
{
    const auto readings = readings_of(tiff_, note_, note_size_, make_);
    if (!readings[0] || !readings[1])
        return true;
    if (readings[0]->little != readings[1]->little || readings[0]->base != readings[1]->base)
        return false;
    const BoundedBytes bytes(tiff_.all(), readings[0]->little);
    const auto count = bytes.u16(readings[0]->table);
    if (!count || *count > most_entries_exiv2_reads || readings[0]->table + 2 + entry_size * *count > note_ + note_size_)
        return false;
    for (std::uint64_t i = 0; i < *count; ++i) {
        const std::uint64_t at = readings[0]->table + 2 + entry_size * i;
        const std::uint16_t type = *bytes.u16(at + 2);
        const std::uint64_t size = *bytes.u32(at + 4) * tiff_type_size(type);
        if (!is_known_type(type) || (size > 4 && !tiff_.holds(readings[0]->base + *bytes.u32(at + 8), size)))
            return false;
    }
    return true;
}

}  // namespace quorvel
