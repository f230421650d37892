/*
 * Works out how to set both capture dates in a TIFF structure as a list of edits, without changing
 * the input bytes. It reads IFD0, follows the link to the Exif IFD, and then overwrites the dates
 * in place where their stored form allows it. Otherwise it lays out new tables behind the end and
 * redirects one offset to them. Structures it cannot follow give no result. A separate function
 * builds a small block from nothing, sharing the same Exif IFD writer.
 */
#include "tiff_date_edits.h"

#include "bounded_bytes.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <initializer_list>

namespace quorvel {
namespace {

constexpr std::uint16_t exif_ifd_link = 0x8769;
constexpr std::uint16_t date_time_original = 0x9003;
constexpr std::uint16_t date_time_digitized = 0x9004;
// Entries that qualified the old dates: a fraction of a second, a time zone
constexpr std::uint16_t stale_tags[] = {0x9291, 0x9292, 0x9011, 0x9012};

constexpr std::uint16_t type_ascii = 2;
constexpr std::uint16_t type_long = 4;
constexpr std::uint16_t type_ifd = 13;

// Nothing else may lie in the header, so offsets below 8 are refused for tables and dates alike.
constexpr std::uint64_t header_size = 8;
constexpr std::uint64_t entry_size = 12;
constexpr std::uint64_t date_size = 20;  // 19 characters and a NUL

// `value` is read as 32 bits whatever the type, so it is used only for 4-byte links and for dates,
// whose 20 bytes cannot fit in the entry and are stored at that offset.
struct Entry {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint32_t count;
    std::uint32_t value;  // the value itself, or where it is
    std::uint64_t at;     // where the entry is
};

struct Ifd {
    std::uint64_t offset = 0;
    std::vector<Entry> entries;

    // A table is a 2-byte count, 12 bytes for each entry and a 4-byte link to the next IFD: 30
    // bytes for two entries.
    std::uint64_t size() const { return 2 + entry_size * entries.size() + 4; }
    std::uint64_t end() const { return offset + size(); }
    std::uint64_t next_link_at() const { return offset + 2 + entry_size * entries.size(); }

    // With duplicate tags the first entry wins. The pointer leads into `entries` and is good only
    // while this Ifd lives unchanged.
    const Entry* find(std::uint16_t tag) const
    {
        const auto found = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.tag == tag; });
        return found == entries.end() ? nullptr : &*found;
    }
};

std::optional<Ifd> read_ifd(const BoundedBytes& tiff, std::uint64_t offset)
{
    // The whole table, next link included, must lie within the bytes before any entry is read; the
    // loop and later uses of next_link_at rely on that.
    const auto count = tiff.u16(offset);
    if (offset < header_size || !count || !tiff.holds(offset, 2 + entry_size * *count + 4))
        return std::nullopt;
    Ifd ifd;
    ifd.offset = offset;
    ifd.entries.reserve(*count);
    for (std::uint64_t at = offset + 2; at < offset + 2 + entry_size * *count; at += entry_size)
        ifd.entries.push_back({*tiff.u16(at), *tiff.u16(at + 2), *tiff.u32(at + 4), *tiff.u32(at + 8), at});
    return ifd;
}

bool overlap(std::uint64_t a, std::uint64_t a_size, std::uint64_t b, std::uint64_t b_size)
{
    // Ranges that only touch do not overlap: 20 bytes at 100 and 20 bytes at 120 are separate.
    return a < b + b_size && b < a + a_size;
}

bool is_stale(std::uint16_t tag)
{
    return std::find(std::begin(stale_tags), std::end(stale_tags), tag) != std::end(stale_tags);
}

// A date stored as the Exif standard has it, whose value can be overwritten
// without touching any IFD table.
bool is_overwritable_date(const Entry* entry, const BoundedBytes& tiff, std::initializer_list<const Ifd*> tables)
{
    if (!entry || entry->type != type_ascii || entry->count != date_size)
        return false;
    // A value that runs into an IFD table is refused, since writing the date there would destroy
    // entries.
    if (entry->value < header_size || !tiff.holds(entry->value, date_size))
        return false;
    return std::none_of(tables.begin(), tables.end(),
                        [&](const Ifd* t) { return overlap(entry->value, date_size, t->offset, t->size()); });
}

std::vector<std::byte> date_bytes(const std::string& date)
{
    // Longer text is cut to 19 characters and shorter text is padded with zeros, so the last byte
    // is always NUL.
    std::vector<std::byte> bytes(date_size, std::byte{0});
    std::transform(date.begin(), date.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(date.size(), date_size - 1)),
                   bytes.begin(), [](char c) { return static_cast<std::byte>(c); });
    return bytes;
}

// A new entry: its 12 bytes in the structure's byte order.
std::vector<std::byte> entry_bytes(std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value,
                                   bool little)
{
    std::vector<std::byte> out;
    ByteWriter w(out, little);
    w.u16(tag);
    w.u16(type);
    w.u32(count);
    w.u32(value);
    return out;
}

// An IFD table laid out anew: the entries kept byte for byte, new ones put
// before the first entry with a higher tag, so a sorted table stays sorted.
class IfdBuilder {
public:
    IfdBuilder(const BoundedBytes& tiff) : tiff_(tiff) {}

    // The row points into the source bytes, which must outlive the builder.
    void keep(const Entry& entry) { rows_.push_back({entry.tag, *tiff_.range(entry.at, entry_size)}); }

    void add(std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value)
    {
        added_.push_back(entry_bytes(tag, type, count, value, tiff_.little_endian()));
        const auto before = std::find_if(rows_.begin(), rows_.end(), [&](const Row& r) { return r.tag > tag; });
        rows_.insert(before, {tag, added_.back()});
    }

    std::uint64_t size() const { return 2 + entry_size * rows_.size() + 4; }

    void write(ByteWriter& out, std::uint32_t next) const
    {
        out.u16(static_cast<std::uint16_t>(rows_.size()));
        for (const Row& row : rows_)
            out.bytes(row.bytes);
        out.u32(next);
    }

private:
    struct Row {
        std::uint16_t tag;
        std::span<const std::byte> bytes;
    };
    const BoundedBytes& tiff_;
    std::vector<Row> rows_;
    std::deque<std::vector<std::byte>> added_;  // stable addresses for the rows' spans
};

// Writes an Exif IFD placed at `at`: the entries of `old` but the dates and
// the stale ones, and the two new dates, whose values follow the table.
void write_exif_ifd(ByteWriter& out, const BoundedBytes& tiff, std::uint64_t at, const Ifd* old,
                    const std::string& date)
{
    IfdBuilder ifd(tiff);
    if (old) {
        for (const Entry& entry : old->entries) {
            if (!is_stale(entry.tag) && entry.tag != date_time_original && entry.tag != date_time_digitized)
                ifd.keep(entry);
        }
    }
    // Taken before the two adds, which make ifd.size() grow, hence the extra 24 bytes. With three
    // entries kept and the table at 1000, this is 1000 + 42 + 24 = 1066, and the second date lies
    // at 1086.
    const std::uint64_t values = at + ifd.size() + 2 * entry_size;
    ifd.add(date_time_original, type_ascii, date_size, static_cast<std::uint32_t>(values));
    ifd.add(date_time_digitized, type_ascii, date_size, static_cast<std::uint32_t>(values + date_size));
    const std::uint32_t next = old ? *tiff.u32(old->next_link_at()) : 0;
    ifd.write(out, next);
    out.bytes(date_bytes(date));
    out.bytes(date_bytes(date));
}

// Room for new tables and values beyond the end, within 32-bit offsets.
bool offsets_fit(std::uint64_t end, std::uint64_t added)
{
    return end + added <= 0xFFFFFFFFull;
}

}  // namespace

// Each edit names an offset, the number of bytes replaced there, and the new bytes; a length of 0
// at the end appends.
std::optional<TiffDateEdits> tiff_date_edits(std::span<const std::byte> bytes, const std::string& date)
{
    const BoundedBytes raw(bytes);
    bool little = false;
    if (raw.has_text(0, "II\x2A\x00"))
        little = true;
    else if (!raw.has_text(0, "MM\x00\x2A"))
        return std::nullopt;
    const BoundedBytes tiff(bytes, little);

    const std::optional<Ifd> ifd0 = read_ifd(tiff, *tiff.u32(4));
    if (!ifd0)
        return std::nullopt;

    TiffDateEdits result;
    const std::uint64_t end = tiff.size();
    // With 1001 bytes, one zero byte of padding comes first and the new table starts at 1002.
    const std::uint64_t at = end + end % 2;  // IFDs start on a word boundary
    std::vector<std::byte> appended(static_cast<size_t>(at - end), std::byte{0});
    ByteWriter out(appended, little);

    const Entry* link = ifd0->find(exif_ifd_link);
    if (!link) {
        // IFD0 anew, with the link, then an Exif IFD with the two dates
        IfdBuilder new_ifd0(tiff);
        for (const Entry& entry : ifd0->entries)
            new_ifd0.keep(entry);
        // The link has not been added yet, so its 12 bytes are counted here. Ten kept entries and
        // a start of 5000 put the Exif IFD at 5000 + 126 + 12 = 5138.
        const std::uint64_t exif_at = at + new_ifd0.size() + entry_size;
        if (!offsets_fit(exif_at, 2 + 2 * entry_size + 4 + 2 * date_size))
            return std::nullopt;
        new_ifd0.add(exif_ifd_link, type_long, 1, static_cast<std::uint32_t>(exif_at));
        new_ifd0.write(out, *tiff.u32(ifd0->next_link_at()));
        write_exif_ifd(out, tiff, exif_at, nullptr, date);
        // Bytes 4 to 7 of the header hold the offset of IFD0, which now leads to the new table;
        // the old one stays where it was.
        result.edits.push_back({4, 4, encode_uint(at, 4, little)});
        result.edits.push_back({end, 0, std::move(appended)});
        result.appends = true;
        return result;
    }

    if ((link->type != type_long && link->type != type_ifd) || link->count != 1)
        return std::nullopt;
    const std::optional<Ifd> exif = read_ifd(tiff, link->value);
    if (!exif || overlap(exif->offset, exif->size(), ifd0->offset, ifd0->size()))
        return std::nullopt;

    const Entry* original = exif->find(date_time_original);
    const Entry* digitized = exif->find(date_time_digitized);
    // Both dates must qualify, and their values must lie apart, or the two edits would cover the
    // same bytes.
    const bool in_place = is_overwritable_date(original, tiff, {&*ifd0, &*exif}) &&
                          is_overwritable_date(digitized, tiff, {&*ifd0, &*exif}) &&
                          !overlap(original->value, date_size, digitized->value, date_size);
    if (!in_place) {
        // An upper bound: it counts the old dates and stale entries too, though the new table
        // drops them.
        const std::uint64_t room = exif->size() + 2 * entry_size + 2 * date_size;
        if (!offsets_fit(at, room))
            return std::nullopt;
        write_exif_ifd(out, tiff, at, &*exif, date);
        // An entry's value starts 8 bytes in, so only the link's target changes and IFD0 stays in
        // place.
        result.edits.push_back({link->at + 8, 4, encode_uint(at, 4, little)});
        result.edits.push_back({end, 0, std::move(appended)});
        result.appends = true;
        return result;
    }

    result.edits.push_back({original->value, date_size, date_bytes(date)});
    result.edits.push_back({digitized->value, date_size, date_bytes(date)});
    const auto stale_count = std::count_if(exif->entries.begin(), exif->entries.end(),
                                           [](const Entry& e) { return is_stale(e.tag); });
    if (stale_count > 0) {
        // the entries after the stale ones move up; the freed room is zeroed
        std::vector<std::byte> table;
        ByteWriter w(table, little);
        w.u16(static_cast<std::uint16_t>(exif->entries.size() - static_cast<size_t>(stale_count)));
        for (const Entry& entry : exif->entries) {
            if (!is_stale(entry.tag))
                w.bytes(*tiff.range(entry.at, entry_size));
        }
        w.bytes(*tiff.range(exif->next_link_at(), 4));
        // The table keeps its old size so that nothing behind it moves. With 10 entries, 2 of them
        // stale, 102 of the 126 bytes are used and the last 24 are zero.
        table.resize(static_cast<size_t>(exif->size()), std::byte{0});
        result.edits.push_back({exif->offset, exif->size(), std::move(table)});
    }
    return result;
}

std::vector<std::byte> minimal_exif_block(const std::string& date)
{
    // "II", 42, IFD0 at 8; IFD0: one entry (the link); the Exif IFD at 26
    std::vector<std::byte> block;
    ByteWriter out(block, true);
    out.text("II", 2);
    out.u16(42);
    out.u32(static_cast<std::uint32_t>(header_size));
    const std::uint64_t exif_at = header_size + 2 + entry_size + 4;
    out.u16(1);
    out.bytes(entry_bytes(exif_ifd_link, type_long, 1, static_cast<std::uint32_t>(exif_at), true));
    out.u32(0);
    // Supplies only the byte order, which must match the writer's; with no old IFD given, no bytes
    // are read from it.
    const BoundedBytes no_source({}, true);
    // The table at 26 takes 30 bytes, so the dates land at 56 and 76 and the block is 96 bytes
    // long.
    write_exif_ifd(out, no_source, exif_at, nullptr, date);
    return block;
}

}  // namespace quorvel
