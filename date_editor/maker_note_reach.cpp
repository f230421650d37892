#include "maker_note_reach.h"

#include <optional>

namespace quorvel {
namespace {

using namespace std::string_view_literals;

// Where a maker note's IFD is, what its offsets count from, and its byte
// order.
struct NoteIfd {
    std::uint64_t offset;
    std::uint64_t base;
    bool little;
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
    {"OM SYSTEM\0\0\0"sv, 16, true},
};

// Makers whose notes are a bare IFD (Canon's, Minolta's, the oldest Nikon
// and Sony notes, Casio's), offsets counted from the structure's start but
// for Samsung's.
constexpr std::string_view bare_ifd_makers[] = {"Canon", "NIKON", "Nikon", "KONICA MINOLTA", "Minolta",
                                                "SONY",  "CASIO", "SAMSUNG"};

std::optional<NoteIfd> find_note_ifd(const BoundedBytes& tiff, std::uint64_t note, std::uint64_t note_size,
                                     std::string_view make)
{
    // a TIFF header of its own (Nikon's later notes, after "Nikon\0\2\x10\0\0")
    for (std::uint64_t at = note; at < note + 16 && at + 8 <= note + note_size; ++at) {
        const bool little = tiff.has_text(at, "II\x2A\x00");
        if (!little && !tiff.has_text(at, "MM\x00\x2A"))
            continue;
        const BoundedBytes inner(tiff.all(), little);
        const auto first = inner.u32(at + 4);
        if (!first)
            return std::nullopt;
        return NoteIfd{at + *first, at, little};
    }
    // Fujifilm: the IFD's place, little-endian, after the header
    if (tiff.has_text(note, "FUJIFILM")) {
        const auto first = BoundedBytes(tiff.all(), true).u32(note + 8);
        if (!first)
            return std::nullopt;
        return NoteIfd{note + *first, note, true};
    }
    for (const TextHeader& header : text_headers) {
        if (tiff.has(note, header.text.data(), header.text.size()))
            return NoteIfd{note + header.ifd_at, header.from_note ? note : 0, tiff.little_endian()};
    }
    for (std::string_view maker : bare_ifd_makers) {
        if (make.starts_with(maker))
            return NoteIfd{note, maker == "SAMSUNG" ? note : 0, tiff.little_endian()};
    }
    return std::nullopt;
}

// How a walk over a maker note's entries ended.
enum class NoteWalk {
    no_note,    // no note the editor can place
    whole,      // every entry read
    cut_short,  // the table ends past the bytes
    stopped,    // the visit asked to stop
};

// Calls `visit(offset, size)` with where each value of the note's entries
// lies that is too large for its entry's value field, until it returns true.
template <typename Visit>
NoteWalk walk_note_values(const BoundedBytes& tiff, std::uint64_t note, std::uint64_t note_size,
                          std::string_view make, Visit visit)
{
    const std::optional<NoteIfd> ifd = find_note_ifd(tiff, note, note_size, make);
    if (!ifd)
        return NoteWalk::no_note;
    const BoundedBytes bytes(tiff.all(), ifd->little);
    const auto count = bytes.u16(ifd->offset);
    if (!count)
        return NoteWalk::cut_short;
    // readers take the entries that are there, even where the table is cut short
    for (std::uint64_t i = 0; i < *count; ++i) {
        const std::uint64_t at = ifd->offset + 2 + 12 * i;
        const auto type = bytes.u16(at + 2);
        const auto n = bytes.u32(at + 4);
        const auto value = bytes.u32(at + 8);
        if (!type || !n || !value)
            return NoteWalk::cut_short;
        const std::uint64_t size = *n * tiff_type_size(*type);
        if (size > 4 && visit(ifd->base + *value, size))
            return NoteWalk::stopped;
    }
    return NoteWalk::whole;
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

bool maker_note_reaches_past_end(const BoundedBytes& tiff, std::uint64_t note, std::uint64_t note_size,
                                 std::string_view make)
{
    const NoteWalk walk = walk_note_values(tiff, note, note_size, make, [&](std::uint64_t offset, std::uint64_t size) {
        return !tiff.holds(offset, size);
    });
    return walk == NoteWalk::cut_short || walk == NoteWalk::stopped;
}

bool maker_note_value_overlaps(const BoundedBytes& tiff, std::uint64_t note, std::uint64_t note_size,
                               std::string_view make, std::uint64_t offset, std::uint64_t size)
{
    const NoteWalk walk = walk_note_values(tiff, note, note_size, make, [&](std::uint64_t at, std::uint64_t length) {
        return at < offset + size && offset < at + length;
    });
    return walk == NoteWalk::stopped;
}

}  // namespace quorvel
