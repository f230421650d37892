#include "tiff_date_edits.h"

#include "bounded_bytes.h"
#include "conversion_failure.h"
#include "jpeg_layout.h"
#include "maker_note_reach.h"
#include "tiff_reading.h"
#include "tiff_tags.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string_view>

namespace quorvel {
namespace {

constexpr std::uint16_t exif_ifd_link = tiff_tags::exif_link;
constexpr std::uint16_t make_tag = tiff_tags::make;
constexpr std::uint16_t maker_note_tag = tiff_tags::maker_note;
using tiff_tags::date_time_digitized;
using tiff_tags::date_time_original;
constexpr const auto& stale_tags = tiff_tags::date_qualifiers;

constexpr std::uint16_t type_ascii = 2;
constexpr std::uint16_t type_long = 4;
constexpr std::uint16_t type_ifd = 13;

constexpr std::uint64_t header_size = 8;
constexpr std::uint64_t entry_size = 12;
constexpr std::uint64_t date_size = 20;  // 19 characters and a NUL

// The editor lays tables out again from what they hold as written.
using Entry = TiffTableEntry;
using Ifd = TiffTable;

bool overlap(std::uint64_t a, std::uint64_t a_size, std::uint64_t b, std::uint64_t b_size)
{
    return a < b + b_size && b < a + a_size;
}

// A stretch of the structure that readers take as one thing: an IFD table,
// or a value stored outside its entry (image data included). `owner` is
// where the table or the entry is.
struct Region {
    std::uint64_t offset;
    std::uint64_t size;
    std::uint64_t owner;
    bool table;
};

// What the readers read of the structure: every table and value either
// takes, and what they would take of bytes past the end.
struct Layout {
    std::vector<Region> regions;
    // a value, a table or image data that runs past the end, a table
    // without its next link at the end, a link to an IFD that readers
    // cannot read where it lies: readers ignore it or cut it short today,
    // and appended bytes would give it something to read
    bool past_end = false;
    // the one table that ends at the end without its next link, if any
    std::optional<std::uint64_t> table_without_next;
    // the IFDs a reader came to a second time (by a loop or a second link)
    std::set<std::uint64_t> reached_twice;
    // the IFD0 next links that reach IFD0 again: only its own is kept
    bool ifd0_reached_otherwise = false;
    // an entry of a type readers do not agree on the size of
    bool unknown_type = false;
    // tables that share bytes: one table read as two IFDs
    std::vector<std::pair<std::uint64_t, std::uint64_t>> overlapping_tables;
};

// Entries that give the place of image data, and the entries giving the
// sizes of its pieces: strips, tiles, a JPEG thumbnail.
constexpr std::pair<std::uint16_t, std::uint16_t> data_pieces[] = {
    {0x0111, 0x0117}, {0x0144, 0x0145}, {0x0201, 0x0202}};
constexpr std::uint16_t jpeg_stream_place = 0x0201;

// The bytes of an old-style JPEG stream at `at`, placed without its length:
// through the first end-of-image marker after its scan header (inside the
// entropy-coded data every 0xFF is followed by 0 or a restart marker);
// nothing where none is found, and readers take the stream to the end.
std::optional<std::uint64_t> jpeg_stream_size(const BoundedBytes& tiff, std::uint64_t at)
{
    const std::span<const std::byte> stream = *tiff.range(at, tiff.size() - at);
    const JpegScan scan = find_start_of_scan(stream);
    if (const auto* found = std::get_if<StartOfScan>(&scan)) {
        const BoundedBytes bytes(stream);
        const std::uint64_t data = found->offset + 2 + bytes.u16(found->offset + 2).value_or(0);
        for (std::uint64_t i = data; i + 2 <= stream.size(); ++i) {
            if (bytes.has(i, {0xFF, 0xD9}))
                return i + 2;
        }
    }
    return std::nullopt;
}

// The pieces of image data an IFD places, each with the entry that places
// it. Pieces whose sizes are missing or do not pair with their places are
// left out: readers part ways over those. A piece that runs past the end is
// taken up to it, as readers that clamp it to the file take it.
void add_data_pieces(const BoundedBytes& tiff, const TiffIfdRead& ifd, Layout& layout)
{
    const auto values_of = [&](const TiffEntryRead& entry) {
        std::vector<std::uint64_t> values;
        const std::uint64_t size = tiff_type_size(entry.type);
        if ((entry.type != 3 && entry.type != 4) || entry.count > tiff.size())
            return values;
        const std::uint64_t at = entry.value_at;
        for (std::uint64_t i = 0; i < entry.count; ++i) {
            const auto value = tiff.uint(at + i * size, static_cast<unsigned>(size));
            if (!value)
                return std::vector<std::uint64_t>{};
            values.push_back(*value);
        }
        return values;
    };
    for (const auto& [places_tag, sizes_tag] : data_pieces) {
        const TiffEntryRead* places = ifd.find(places_tag);
        const TiffEntryRead* sizes = ifd.find(sizes_tag);
        if (!places)
            continue;
        const std::vector<std::uint64_t> offsets = values_of(*places);
        if (!sizes && places_tag == jpeg_stream_place && offsets.size() == 1 &&
            tiff.has(offsets.front(), {0xFF, 0xD8})) {
            // an old-style JPEG stream placed without its length: readers
            // take it up to its end-of-image marker, and nothing after; one
            // without the marker runs to the end, and would take in
            // appended bytes
            const std::optional<std::uint64_t> size = jpeg_stream_size(tiff, offsets.front());
            if (!size)
                layout.past_end = true;
            layout.regions.push_back({offsets.front(), size.value_or(tiff.size() - offsets.front()), places->at, false});
            continue;
        }
        if (!sizes) {
            layout.past_end = true;
            continue;
        }
        const std::vector<std::uint64_t> lengths = values_of(*sizes);
        if (offsets.size() != lengths.size()) {
            // readers that still take the data take it up to where they guess
            layout.past_end = true;
            continue;
        }
        for (size_t i = 0; i < offsets.size(); ++i) {
            if (lengths[i] == 0)
                continue;
            if (!tiff.holds(offsets[i], lengths[i])) {
                layout.past_end = true;
                if (offsets[i] < tiff.size())
                    layout.regions.push_back({offsets[i], tiff.size() - offsets[i], places->at, false});
            } else {
                layout.regions.push_back({offsets[i], lengths[i], places->at, false});
            }
        }
    }
}

// Every table either reader reads (the next-IFD chains and the Exif, GPS,
// interoperability and sub-image IFDs, as far as each reader follows them),
// every value they take outside their entries, and the image data the
// tables place. IFDs no reader reads, such as one behind a garbage next
// link, are no one's and lay nothing out.
Layout read_layout(const BoundedBytes& tiff, const TiffReadings& readings, std::uint64_t ifd0_offset)
{
    Layout layout;
    std::vector<Region>& regions = layout.regions;
    std::set<std::uint64_t> laid_out;
    // each reader's image data, from the entries it takes: an IFD that one
    // decodes and the other only parses (exiv2's after IFD3), or takes fewer
    // entries of, places image data all the same
    std::set<std::pair<const TiffReading*, std::uint64_t>> pieces_added;
    const auto add_pieces = [&](const TiffReading& reading, const TiffIfdRead& ifd) {
        if (ifd.decoded && pieces_added.insert({&reading, ifd.offset}).second)
            add_data_pieces(tiff, ifd, layout);
    };
    std::map<std::uint64_t, std::uint64_t> tables;  // where each table starts, and its end
    for (const TiffReading* reading : {&readings.exiv2, &readings.exiftool}) {
        for (const TiffLinkNotRead& link : reading->not_read) {
            if (link.read_before) {
                layout.reached_twice.insert(link.offset);
                if (link.offset == ifd0_offset && link.name != "IFD1")
                    layout.ifd0_reached_otherwise = true;
            } else {
                layout.past_end = true;
            }
        }
        for (const TiffIfdRead& ifd : reading->ifds) {
            if (!ifd.whole && !tiff.holds(ifd.offset, ifd.table_size() + 4))
                layout.past_end = true;
            if (!laid_out.insert(ifd.offset).second) {
                add_pieces(*reading, ifd);
                continue;
            }
            const bool has_next = tiff.holds(ifd.offset, ifd.table_size() + 4);
            const std::uint64_t size = std::min(ifd.table_size() + 4, tiff.size() - ifd.offset);
            if (!has_next) {
                if (layout.table_without_next)
                    layout.past_end = true;
                layout.table_without_next = ifd.offset;
            }
            const auto after = tables.lower_bound(ifd.offset);
            if (after != tables.end() && after->first < ifd.offset + size)
                layout.overlapping_tables.emplace_back(ifd.offset, after->first);
            if (after != tables.begin() && std::prev(after)->second > ifd.offset)
                layout.overlapping_tables.emplace_back(ifd.offset, std::prev(after)->first);
            tables.emplace(ifd.offset, ifd.offset + size);
            regions.push_back({ifd.offset, size, ifd.offset, true});
            // the reader that takes every entry of the table tells what the table holds
            for (std::uint16_t i = 0; i < ifd.table_entries && tiff.holds(ifd.offset + 2 + entry_size * i, entry_size);
                 ++i) {
                const std::uint64_t at = ifd.offset + 2 + entry_size * i;
                const std::uint16_t type = *tiff.u16(at + 2);
                if (type == 0 || type > 13)
                    layout.unknown_type = true;
                const std::uint64_t value_size = std::uint64_t{*tiff.u32(at + 4)} * tiff_type_size(type);
                if (value_size > 4) {
                    const std::uint64_t value_at = *tiff.u32(at + 8);
                    if (!tiff.holds(value_at, value_size))
                        layout.past_end = true;
                    else
                        regions.push_back({value_at, value_size, at, false});
                }
            }
            add_pieces(*reading, ifd);
        }
    }
    return layout;
}

// Whether the readers take the same entries of the table at `name`, and
// every one of it: a table the edits lay out anew must read alike to
// both, or its copy would read to each as the other's.
bool read_alike_and_whole(const BoundedBytes& tiff, const TiffReadings& readings, const std::string& name,
                          const std::function<bool(std::uint16_t)>& left_out = {})
{
    const TiffIfdRead* a = readings.exiv2.find(name);
    const TiffIfdRead* b = readings.exiftool.find(name);
    if (!a || !b || !a->whole || !b->whole)
        return false;
    const auto kept = [&](const TiffIfdRead& ifd) {
        std::vector<std::uint64_t> at;
        for (const TiffEntryRead& e : ifd.entries) {
            if (!left_out || !left_out(e.tag))
                at.push_back(e.at);
        }
        return at;
    };
    std::vector<std::uint64_t> every;
    for (std::uint16_t i = 0; i < a->table_entries; ++i) {
        const std::uint64_t at = a->offset + 2 + entry_size * i;
        if (!left_out || !left_out(*tiff.u16(at)))
            every.push_back(at);
    }
    return kept(*a) == every && kept(*b) == every;
}

[[noreturn]] void readers_disagree(const std::string& what)
{
    throw ConversionFailure(FailureCause::metadata_not_kept, "exiv2 and exiftool read " + what + " differently");
}

// Whether an edit of [offset, offset + size) changes nothing readers take
// but `meant` (the table or value it is there to change, if any).
bool changes_only(const std::vector<Region>& regions, std::uint64_t offset, std::uint64_t size,
                  std::optional<std::pair<std::uint64_t, bool>> meant)
{
    return std::none_of(regions.begin(), regions.end(), [&](const Region& r) {
        return overlap(r.offset, r.size, offset, size) && (!meant || meant->first != r.owner || meant->second != r.table);
    });
}


bool is_stale(std::uint16_t tag)
{
    return std::find(std::begin(stale_tags), std::end(stale_tags), tag) != std::end(stale_tags);
}

// A date stored as the Exif standard has it, the only entry of its tag,
// whose value can be overwritten without changing any other table or value.
bool is_overwritable_date(const BoundedBytes& tiff, const Ifd& exif, std::uint16_t tag,
                          const std::vector<Region>& regions)
{
    const Entry* entry = exif.find(tag);
    if (!entry || entry->type != type_ascii || entry->count != date_size)
        return false;
    if (std::count_if(exif.entries.begin(), exif.entries.end(), [&](const Entry& e) { return e.tag == tag; }) != 1)
        return false;
    return entry->value >= header_size && tiff.holds(entry->value, date_size) &&
           changes_only(regions, entry->value, date_size, {{entry->at, false}});
}

std::vector<std::byte> date_bytes(const std::string& date)
{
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

    void keep(const Entry& entry) { rows_.push_back({entry.tag, *tiff_.range(entry.at, entry_size)}); }

    void add(std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value)
    {
        added_.push_back(entry_bytes(tag, type, count, value, tiff_.little_endian()));
        const auto before = std::find_if(rows_.begin(), rows_.end(), [&](const Row& r) { return r.tag > tag; });
        rows_.insert(before, {tag, added_.back()});
    }

    std::uint64_t size() const { return 2 + entry_size * rows_.size() + 4; }

    // Writes the table and its next link; without one where `next` is
    // nothing.
    void write(ByteWriter& out, std::optional<std::uint32_t> next) const
    {
        out.u16(static_cast<std::uint16_t>(rows_.size()));
        for (const Row& row : rows_)
            out.bytes(row.bytes);
        if (next)
            out.u32(*next);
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

// Writes an Exif IFD from `at`: the entries of `old` but the dates and the
// stale ones, and the two new dates, whose values follow the table. Where
// the old table ended its block without room for its next link (which
// exiv2 reports), the values come first and the new table, written last,
// ends the block the same way, so that every reader takes it as it took
// the old one. Returns where the table starts.
std::uint64_t write_exif_ifd(ByteWriter& out, const BoundedBytes& tiff, std::uint64_t at, const Ifd* old,
                             const std::string& date)
{
    IfdBuilder ifd(tiff);
    if (old) {
        for (const Entry& entry : old->entries) {
            if (!is_stale(entry.tag) && entry.tag != date_time_original && entry.tag != date_time_digitized)
                ifd.keep(entry);
        }
    }
    const bool without_next = old && !old->has_next;
    const std::uint64_t values = without_next ? at : at + ifd.size() + 2 * entry_size;
    ifd.add(date_time_original, type_ascii, date_size, static_cast<std::uint32_t>(values));
    ifd.add(date_time_digitized, type_ascii, date_size, static_cast<std::uint32_t>(values + date_size));
    if (without_next) {
        out.bytes(date_bytes(date));
        out.bytes(date_bytes(date));
        ifd.write(out, std::nullopt);
        return at + 2 * date_size;
    }
    ifd.write(out, old ? old->next(tiff) : 0);
    out.bytes(date_bytes(date));
    out.bytes(date_bytes(date));
    return at;
}

// The camera's maker as IFD0 names it, up to its first NUL; empty where
// it has none.
std::string_view make_of(const BoundedBytes& tiff, const Ifd& ifd0)
{
    const Entry* make = ifd0.find(make_tag);
    if (!make || make->type != type_ascii)
        return {};
    const auto text = make->count > 4 ? tiff.range(make->value, make->count) : tiff.range(make->at + 8, make->count);
    if (!text)
        return {};
    const std::string_view chars(reinterpret_cast<const char*>(text->data()), text->size());
    return chars.substr(0, chars.find('\0'));
}

// Room for new tables and values beyond the end, within 32-bit offsets.
bool offsets_fit(std::uint64_t end, std::uint64_t added)
{
    return end + added <= 0xFFFFFFFFull;
}

// The Exif IFD an IFD links to; nothing where the link is not one IFD's
// place or the IFD cannot be read.
std::optional<Ifd> exif_ifd_of(const BoundedBytes& tiff, const Ifd& ifd)
{
    const Entry* link = ifd.find(exif_ifd_link);
    if (!link || (link->type != type_long && link->type != type_ifd) || link->count != 1)
        return std::nullopt;
    return read_tiff_table(tiff, link->value);
}

// The maker notes of the Exif IFDs, read as readers read them.
class MakerNoteReachOf {
public:
    MakerNoteReachOf(const BoundedBytes& tiff, std::string_view make) : tiff_(tiff), make_(make) {}

    // Whether overwriting the date `tag` of `exif` would change a value of
    // its maker note.
    bool overlaps(const Ifd& exif, std::uint16_t tag) const
    {
        const std::optional<MakerNoteReach> note = note_of(exif);
        const Entry* date = exif.find(tag);
        return note && date && note->value_overlaps(date->value, date_size);
    }

    // Whether growing the structure to `grown_size` bytes gives a reader of
    // the maker note of `exif` something to read it did not find before.
    bool reaches_into_growth(const Ifd& exif, std::uint64_t grown_size) const
    {
        const std::optional<MakerNoteReach> note = note_of(exif);
        return note && note->reaches_into_growth(grown_size);
    }

    // Whether `exif` holds a maker note readers may read otherwise than the
    // editor; one that lies outside the structure is no one's.
    bool is_irregular(const Ifd& exif) const
    {
        const std::optional<MakerNoteReach> note = note_of(exif);
        return note && !note->is_regular();
    }

private:
    std::optional<MakerNoteReach> note_of(const Ifd& exif) const
    {
        const Entry* note = exif.find(maker_note_tag);
        const std::uint64_t size = note ? std::uint64_t{note->count} * tiff_type_size(note->type) : 0;
        // read_layout found the maker note inside the structure, or it is no one's value
        if (size <= 4 || !tiff_.holds(note->value, size))
            return std::nullopt;
        return MakerNoteReach(tiff_, note->value, size, make_);
    }

    const BoundedBytes& tiff_;
    std::string_view make_;
};

// Overwrites both dates of `exif` where they are, and takes its stale
// entries out of the table in place.
void overwrite_dates(const BoundedBytes& tiff, const Ifd& exif, const std::string& date, ByteEdits& edits)
{
    edits.push_back({exif.find(date_time_original)->value, date_size, date_bytes(date)});
    edits.push_back({exif.find(date_time_digitized)->value, date_size, date_bytes(date)});
    const auto stale_count = std::count_if(exif.entries.begin(), exif.entries.end(),
                                           [](const Entry& e) { return is_stale(e.tag); });
    if (stale_count == 0)
        return;
    // the entries after the stale ones move up; the freed room is zeroed
    std::vector<std::byte> table;
    ByteWriter w(table, tiff.little_endian());
    w.u16(static_cast<std::uint16_t>(exif.entries.size() - static_cast<size_t>(stale_count)));
    for (const Entry& entry : exif.entries) {
        if (!is_stale(entry.tag))
            w.bytes(*tiff.range(entry.at, entry_size));
    }
    if (exif.has_next)
        w.bytes(*tiff.range(exif.next_link_at(), 4));
    table.resize(static_cast<size_t>(exif.size()), std::byte{0});
    edits.push_back({exif.offset, exif.size(), std::move(table)});
}

}  // namespace

std::optional<TiffDateEdits> tiff_date_edits(std::span<const std::byte> bytes, const std::string& date,
                                             TiffSetting setting)
{
    const std::optional<TiffHeader> header = read_tiff_header(bytes);
    if (!header)
        return std::nullopt;
    const BoundedBytes& tiff = header->bytes;
    const bool little = tiff.little_endian();
    const std::optional<Ifd> ifd0 = read_tiff_table(tiff, header->ifd0);
    const std::optional<TiffReadings> readings = read_tiff_structure(bytes, setting);
    if (!ifd0 || !readings)
        return std::nullopt;

    const Layout layout = read_layout(tiff, *readings, ifd0->offset);
    const std::vector<Region>& regions = layout.regions;
    // a table the edits change or link anew must be one table to the readers
    const auto stands_alone = [&](std::uint64_t table) {
        return std::none_of(layout.overlapping_tables.begin(), layout.overlapping_tables.end(),
                            [&](const auto& pair) { return pair.first == table || pair.second == table; });
    };
    if (!stands_alone(ifd0->offset))
        return std::nullopt;
    // appended bytes must give no reader anything it did not read before
    const bool may_append = !layout.past_end && !layout.unknown_type;

    TiffDateEdits result;
    const std::uint64_t end = tiff.size();
    const std::uint64_t at = end + end % 2;  // IFDs start on a word boundary
    std::vector<std::byte> appended(static_cast<size_t>(at - end), std::byte{0});
    ByteWriter out(appended, little);
    const MakerNoteReachOf note_reach(tiff, make_of(tiff, *ifd0));

    const Entry* link = ifd0->find(exif_ifd_link);
    if (!link) {
        // IFD0 is laid out anew: each reader must take all of it, and the
        // same entries, or the copy would read to one as the other
        if (!read_alike_and_whole(tiff, *readings, "IFD0"))
            readers_disagree("IFD0");
        // the new IFD0 must be the only way to its entries: an IFD0 that its
        // own next link reaches again keeps that loop, pointed at itself
        if (!may_append || layout.ifd0_reached_otherwise ||
            (layout.table_without_next && *layout.table_without_next != ifd0->offset))
            return std::nullopt;
        IfdBuilder new_ifd0(tiff);
        for (const Entry& entry : ifd0->entries)
            new_ifd0.keep(entry);
        const std::uint64_t exif_at = at + new_ifd0.size() + entry_size;
        // the header's link to IFD0 is no one's value
        if (!offsets_fit(exif_at, 2 + 2 * entry_size + 4 + 2 * date_size) ||
            !changes_only(regions, 4, 4, std::nullopt))
            return std::nullopt;
        new_ifd0.add(exif_ifd_link, type_long, 1, static_cast<std::uint32_t>(exif_at));
        const std::uint32_t next = ifd0->next(tiff);
        new_ifd0.write(out, next == ifd0->offset ? static_cast<std::uint32_t>(at) : next);
        write_exif_ifd(out, tiff, exif_at, nullptr, date);
        result.edits.push_back({4, 4, encode_uint(at, 4, little)});
        result.edits.push_back({end, 0, std::move(appended)});
        result.appends = true;
        return result;
    }

    const std::optional<Ifd> exif = exif_ifd_of(tiff, *ifd0);
    // Both readers must come to the same Exif IFD; where one stops reading
    // IFD0 before the link, the copy's dates would reach the other alone.
    const TiffIfdRead* exif_exiv2 = readings->exiv2.find("IFD0/Exif");
    const TiffIfdRead* exif_exiftool = readings->exiftool.find("IFD0/Exif");
    if (exif && (!exif_exiv2 != !exif_exiftool || (exif_exiv2 && exif_exiv2->offset != exif_exiftool->offset)))
        readers_disagree("the link to the Exif IFD");
    if (!exif && exif_exiv2 && exif_exiftool && exif_exiv2->table_entries == 0)
        throw ConversionFailure(FailureCause::metadata_not_kept, "an Exif IFD of no entries, which libtiff cannot read");
    if (!exif || !exif_exiv2 || overlap(exif->offset, exif->size(), ifd0->offset, ifd0->size()) ||
        !stands_alone(exif->offset))
        return std::nullopt;
    // the dates both take alike, where they are overwritten in place
    const auto dates_read_alike = [&] {
        for (const std::uint16_t tag : {date_time_original, date_time_digitized}) {
            const TiffEntryRead* a = exif_exiv2->find(tag);
            const TiffEntryRead* b = exif_exiftool->find(tag);
            if (!a || !b || a->at != b->at || a->value_size != b->value_size)
                return false;
        }
        return true;
    }();
    // A second Exif IFD, linked from IFD1, whose dates some readers (exiftool
    // among them) take over the first's: it must carry the new dates too,
    // which only an overwrite in place can give it.
    std::optional<Ifd> second_exif;
    if (const std::uint32_t ifd1_at = ifd0->next(tiff); ifd1_at != 0) {
        if (const std::optional<Ifd> ifd1 = read_tiff_table(tiff, ifd1_at))
            second_exif = exif_ifd_of(tiff, *ifd1);
        if (second_exif && (second_exif->offset == exif->offset ||
                            (!second_exif->find(date_time_original) && !second_exif->find(date_time_digitized))))
            second_exif.reset();
    }

    const bool reached_twice = !layout.reached_twice.empty();
    const auto overwritable = [&](const Ifd& ifd) {
        const auto stale_count = std::count_if(ifd.entries.begin(), ifd.entries.end(),
                                               [](const Entry& e) { return is_stale(e.tag); });
        // taking the stale entries out rewrites the table, which a second link to it would not see
        return (ifd.offset != exif->offset || dates_read_alike) &&
               is_overwritable_date(tiff, ifd, date_time_original, regions) &&
               is_overwritable_date(tiff, ifd, date_time_digitized, regions) &&
               (stale_count == 0 || (!reached_twice && ifd.has_next &&
                                     changes_only(regions, ifd.offset, ifd.size(), {{ifd.offset, true}}))) &&
               !note_reach.overlaps(ifd, date_time_original) && !note_reach.overlaps(ifd, date_time_digitized);
    };
    if (second_exif && !(overwritable(*exif) && overwritable(*second_exif)))
        throw ConversionFailure(FailureCause::metadata_not_kept,
                                "a second Exif IFD whose dates cannot be overwritten where they are");

    if (!overwritable(*exif)) {
        // the Exif IFD is laid out anew and IFD0's link pointed at it: the
        // old one must read alike to both readers, and be reached by that
        // link alone
        if (!read_alike_and_whole(tiff, *readings, "IFD0/Exif", [](std::uint16_t tag) {
                return is_stale(tag) || tag == date_time_original || tag == date_time_digitized;
            }))
            readers_disagree("the Exif IFD");
        if (!may_append || layout.reached_twice.count(exif->offset) ||
            (layout.table_without_next && *layout.table_without_next != exif->offset) ||
            note_reach.reaches_into_growth(*exif, end + appended.size() + exif->size() + 2 * entry_size +
                                                      2 * date_size + (exif->has_next ? 0 : 4)))
            return std::nullopt;
        const std::uint64_t room = exif->size() + 2 * entry_size + 2 * date_size + 4;
        if (!offsets_fit(at, room) || !changes_only(regions, link->at + 8, 4, {{ifd0->offset, true}}))
            return std::nullopt;
        const std::uint64_t table_at = write_exif_ifd(out, tiff, at, &*exif, date);
        result.edits.push_back({link->at + 8, 4, encode_uint(table_at, 4, little)});
        result.edits.push_back({end, 0, std::move(appended)});
        result.appends = true;
        return result;
    }

    overwrite_dates(tiff, *exif, date, result.edits);
    if (second_exif) {
        overwrite_dates(tiff, *second_exif, date, result.edits);
        // dates the two IFDs share are overwritten once; any other overlap
        // leaves no way to give both the new dates
        std::sort(result.edits.begin(), result.edits.end(),
                  [](const ByteEdit& a, const ByteEdit& b) { return a.offset < b.offset; });
        result.edits.erase(std::unique(result.edits.begin(), result.edits.end(),
                                       [](const ByteEdit& a, const ByteEdit& b) {
                                           return a.offset == b.offset && a.removed == b.removed && a.inserted == b.inserted;
                                       }),
                           result.edits.end());
        if (!put_in_order(result.edits, end))
            throw ConversionFailure(FailureCause::metadata_not_kept, "two Exif IFDs whose dates overlap");
    }
    return result;
}

bool has_irregular_maker_note(std::span<const std::byte> bytes)
{
    const std::optional<TiffHeader> header = read_tiff_header(bytes);
    if (!header)
        return false;
    const BoundedBytes& tiff = header->bytes;
    const std::optional<Ifd> ifd0 = read_tiff_table(tiff, header->ifd0);
    const std::optional<Ifd> exif = ifd0 ? exif_ifd_of(tiff, *ifd0) : std::nullopt;
    return exif && MakerNoteReachOf(tiff, make_of(tiff, *ifd0)).is_irregular(*exif);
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
    const BoundedBytes no_source({}, true);
    write_exif_ifd(out, no_source, exif_at, nullptr, date);
    return block;
}

}  // namespace quorvel
