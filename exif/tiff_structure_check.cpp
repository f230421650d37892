#include "tiff_structure_check.h"

#include "bounded_bytes.h"
#include "byte_comparison.h"
#include "conversion_failure.h"
#include "tiff_reading.h"
#include "tiff_tags.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

using namespace byte_comparison;

namespace {

// TIFF: the IFDs and their entries, each value as the bytes it holds.

constexpr std::uint16_t exif_ifd_link = tiff_tags::exif_link;
constexpr const auto& sub_ifd_links = tiff_tags::ifd_links;
// the two dates and the entries that qualified the old ones
constexpr std::uint16_t exif_date_tags[] = {tiff_tags::date_time_original, tiff_tags::date_time_digitized,
                                            tiff_tags::date_qualifiers[0], tiff_tags::date_qualifiers[1],
                                            tiff_tags::date_qualifiers[2], tiff_tags::date_qualifiers[3]};
constexpr std::uint16_t date_tags[] = {tiff_tags::date_time_original, tiff_tags::date_time_digitized};

constexpr TiffReader readers[] = {TiffReader::exiv2, TiffReader::exiftool};

const char* name_of(TiffReader reader)
{
    return reader == TiffReader::exiv2 ? "exiv2" : "exiftool";
}

std::uint64_t type_size(std::uint16_t type)
{
    return tiff_element_size(type);
}

// An entry as a reader takes it: its value the bytes it takes, or, where
// it takes none of a value past the end, the entry's value field.
struct TiffEntry {
    std::uint16_t tag, type;
    std::uint32_t count;
    Bytes value;
};

std::vector<TiffEntry> entries_of(Bytes file, const TiffIfdRead& ifd)
{
    std::vector<TiffEntry> entries;
    for (const TiffEntryRead& e : ifd.entries) {
        const std::uint64_t size = type_size(e.type) * e.count;
        const bool taken = e.value_size > 0 && e.value_at <= file.size() && e.value_size <= file.size() - e.value_at;
        entries.push_back({e.tag, e.type, e.count,
                           taken ? part(file, e.value_at, e.value_size)
                                 : (size > 4 || size == 0 ? part(file, e.at + 8, 4) : Bytes{})});
    }
    return entries;
}

TiffReading reading_of(Bytes file, TiffReader reader, TiffSetting setting)
{
    std::optional<TiffReading> reading = read_tiff_as(file, reader, setting);
    if (!reading)
        differs("its header cannot be read");
    return std::move(*reading);
}

bool in_exif_ifd(std::string_view ifd)
{
    return ifd.ends_with("/Exif");
}

bool is_compared(std::string_view ifd, std::uint16_t tag)
{
    if (tag == exif_ifd_link)
        return false;
    return !in_exif_ifd(ifd) ||
           std::find(std::begin(exif_date_tags), std::end(exif_date_tags), tag) == std::end(exif_date_tags);
}

// An edited TIFF: every reader reads the copy as the source, IFD by IFD,
// entry by entry, the same loops and the same links that lead nowhere, but
// for the link to the Exif IFD, the dates and what qualified the old ones.
}  // namespace

void check_edited_tiff(Bytes source, Bytes copy)
{
    if (!same(source.first(std::min<size_t>(4, source.size())), copy.first(std::min<size_t>(4, copy.size()))))
        differs("its header cannot be read");
    for (const TiffReader reader : readers) {
        const TiffReading a = reading_of(source, reader, TiffSetting::whole_file);
        TiffReading b = reading_of(copy, reader, TiffSetting::whole_file);
        // an Exif IFD the copy gained holds the dates alone
        const auto added = std::find_if(b.ifds.begin(), b.ifds.end(),
                                        [](const TiffIfdRead& ifd) { return ifd.name == "IFD0/Exif"; });
        if (!a.find("IFD0/Exif") && added != b.ifds.end()) {
            if (std::any_of(added->entries.begin(), added->entries.end(),
                            [](const TiffEntryRead& e) { return is_compared("IFD0/Exif", e.tag); }))
                differs("the Exif IFD the copy gained holds more than the dates");
            b.ifds.erase(added);
        }
        const std::optional<std::string> difference =
            reading_difference(source, a, copy, b, [](std::string_view ifd, const TiffEntryRead& e) {
                return !is_compared(ifd, e.tag);
            });
        if (difference)
            differs(*difference + " by " + name_of(reader));
    }
}

namespace {

// ---------------------------------------------------------------------------
// A TIFF structure rewritten by exiv2: every entry the source's, in its
// order, every piece of image data and every linked IFD the same, though
// all of it may have moved.

constexpr std::uint16_t maker_note_tag = tiff_tags::maker_note;
// entries that place pieces of image data, and the entries that size them:
// strips, tiles, a JPEG thumbnail
constexpr std::pair<std::uint16_t, std::uint16_t> data_pieces[] = {
    {0x0111, 0x0117}, {0x0144, 0x0145}, {0x0201, 0x0202}};
// an old-style JPEG-in-TIFF's tables, whose sizes no entry gives
constexpr std::uint16_t unsized_tables[] = {0x0203, 0x0207, 0x0208, 0x0209};

// The numbers an entry of SHORTs or LONGs holds; nothing for another type.
std::optional<std::vector<std::uint64_t>> numbers_of(const TiffEntry& entry, bool little)
{
    const std::uint64_t width = type_size(entry.type);
    if ((entry.type != 3 && entry.type != 4) || entry.value.size() != width * entry.count)
        return std::nullopt;
    const BoundedBytes values(entry.value, little);
    std::vector<std::uint64_t> numbers;
    for (std::uint64_t i = 0; i < entry.count; ++i)
        numbers.push_back(*values.uint(width * i, static_cast<unsigned>(width)));
    return numbers;
}

const TiffEntry* find_entry(const std::vector<TiffEntry>& entries, std::uint16_t tag)
{
    const auto found = std::find_if(entries.begin(), entries.end(), [&](const TiffEntry& e) { return e.tag == tag; });
    return found == entries.end() ? nullptr : &*found;
}

// The pieces of image data an IFD places, each as its bytes; where any is
// placed without its size, or past the end, readers part ways over it.
std::vector<Bytes> data_pieces_of(Bytes file, bool little, const std::vector<TiffEntry>& entries)
{
    std::vector<Bytes> pieces;
    for (const auto& [places_tag, sizes_tag] : data_pieces) {
        const TiffEntry* places = find_entry(entries, places_tag);
        const TiffEntry* sizes = find_entry(entries, sizes_tag);
        if (!places && !sizes)
            continue;
        const auto offsets = places ? numbers_of(*places, little) : std::nullopt;
        const auto lengths = sizes ? numbers_of(*sizes, little) : std::nullopt;
        if (!offsets || !lengths || offsets->size() != lengths->size())
            differs("image data whose places and sizes do not pair");
        for (size_t i = 0; i < offsets->size(); ++i) {
            if ((*offsets)[i] > file.size() || (*lengths)[i] > file.size() - (*offsets)[i])
                differs("image data past the end of the file");
            pieces.push_back(part(file, (*offsets)[i], (*lengths)[i]));
        }
    }
    return pieces;
}

}  // namespace

void check_rewritten_tiff(Bytes source, Bytes copy, bool maker_note_decoded, TiffSetting setting)
{
    const bool little_a = BoundedBytes(source).has_text(0, "II");
    const bool little_b = BoundedBytes(copy).has_text(0, "II");
    for (const TiffReader reader : readers) {
        const TiffReading a = reading_of(source, reader, setting);
        const TiffReading b = reading_of(copy, reader, setting);
        const std::string by = std::string(" by ") + name_of(reader);
        // exiv2 lays out every IFD anew: one that lies where a reader reads
        // none, or reads one again, would read otherwise in the copy
        if (!a.not_read.empty())
            differs("a link to an IFD that cannot be read, or that is reached again" + by);
        for (const TiffIfdRead& ifd : b.ifds) {
            if (ifd.decoded && !a.find(ifd.name) && ifd.name != "IFD0/Exif")
                differs("the copy has an IFD the source did not: " + ifd.name + by);
        }
        for (const TiffIfdRead& ifd_a : a.ifds) {
            if (!ifd_a.decoded)
                continue;
            const std::string& name = ifd_a.name;
            if (!ifd_a.whole)
                differs("an IFD of the source cannot be read whole" + by);
            const TiffIfdRead* ifd_b = b.find(name);
            if (!ifd_b)
                differs("the copy lacks " + name + by);
            // exiv2 writes every table with a next link, 0 after a table off
            // the IFD0 chain: a source's table without room for one, or one
            // off the chain whose next link leads somewhere, which readers
            // warn of, would read otherwise in the copy
            const bool off_chain = name.find('/') != std::string::npos;
            if (ifd_a.next.has_value() != ifd_b->next.has_value() ||
                (off_chain && (ifd_a.next.value_or(0) != 0) != (ifd_b->next.value_or(0) != 0)))
                differs("the next link of " + name + " reads otherwise in the copy" + by);
            const std::vector<TiffEntry> entries = entries_of(source, ifd_a);
            const std::vector<TiffEntry> entries_b = entries_of(copy, *ifd_b);
            const auto kept = [&](const std::vector<TiffEntry>& all, bool in_source) {
                std::vector<const TiffEntry*> out;
                for (const TiffEntry& e : all) {
                    const std::uint64_t size = type_size(e.type) * e.count;
                    if (in_source && size == 0 && e.count > 0)
                        differs("an entry of a type readers do not agree on");
                    if (in_source && size > 4 && e.value.size() != size)
                        differs("an entry whose value lies past the end");
                    if (in_source && std::find(std::begin(unsized_tables), std::end(unsized_tables), e.tag) !=
                                         std::end(unsized_tables))
                        differs("JPEG tables whose sizes no entry gives");
                    const bool is_place = std::any_of(std::begin(data_pieces), std::end(data_pieces),
                                                      [&](const auto& p) { return p.first == e.tag; });
                    const bool is_link = std::find(std::begin(sub_ifd_links), std::end(sub_ifd_links), e.tag) !=
                                         std::end(sub_ifd_links);
                    // exiftool follows no link stored as another type; exiv2 does
                    if (in_source && is_link && e.type != 4 && e.type != 13)
                        differs("a link to an IFD stored as another type");
                    if (is_compared(name, e.tag) && !is_place && !is_link && e.tag != maker_note_tag)
                        out.push_back(&e);
                }
                return out;
            };
            // a table exiftool skips entries of (a value in the header or
            // over its own table) reads otherwise once exiv2 moved it
            if (reader == TiffReader::exiftool && ifd_a.entries.size() != ifd_a.table_entries)
                differs("an entry exiftool does not take, which the copy would give it" + by);
            const std::vector<const TiffEntry*> kept_a = kept(entries, true);
            const std::vector<const TiffEntry*> kept_b = kept(entries_b, false);
            const auto same_entry = [](const TiffEntry* x, const TiffEntry* y) {
                return x->tag == y->tag && x->type == y->type && x->count == y->count && same(x->value, y->value);
            };
            if (!std::equal(kept_a.begin(), kept_a.end(), kept_b.begin(), kept_b.end(), same_entry))
                differs("an entry of " + name + " was dropped, changed or moved in its table" + by);
            for (const std::uint16_t link : sub_ifd_links) {
                const TiffEntry* x = find_entry(entries, link);
                const TiffEntry* y = find_entry(entries_b, link);
                if (x && link != exif_ifd_link && (!y || x->type != y->type || x->count != y->count))
                    differs("a link of " + name + " changed");
            }
            const std::vector<Bytes> pieces_a = data_pieces_of(source, little_a, entries);
            const std::vector<Bytes> pieces_b = data_pieces_of(copy, little_b, entries_b);
            if (!std::equal(pieces_a.begin(), pieces_a.end(), pieces_b.begin(), pieces_b.end(), same))
                differs("image data of " + name + " changed");
            const TiffEntry* note_a = find_entry(entries, maker_note_tag);
            const TiffEntry* note_b = find_entry(entries_b, maker_note_tag);
            if (note_a && !note_b)
                differs("the copy lacks the maker note");
            // a note exiv2 does not decode goes over as it is: where it moves,
            // the places it holds no longer fit
            if (note_a && !maker_note_decoded &&
                (!same(note_a->value, note_b->value) ||
                 note_a->value.data() - source.data() != note_b->value.data() - copy.data()))
                differs("a maker note moved that exiv2 cannot read");
        }
    }
}

// A WebP as exiv2 rewrote it: its chunks as for an edited copy (a RIFF
// whose size leaves chunks outside it, which exiv2 drops, fails here), and
// its Exif's TIFF structure holds what the source's held, the "Exif\0\0"
// some writers put before it aside.
void check_dates_read(Bytes exif_block, TiffSetting setting, const std::string& date)
{
    std::vector<std::byte> expected;
    for (const char c : date)
        expected.push_back(static_cast<std::byte>(c));
    expected.push_back(std::byte{0});
    for (const TiffReader reader : readers) {
        const std::optional<TiffReading> reading = read_tiff_as(exif_block, reader, setting);
        const TiffIfdRead* exif = reading ? reading->find("IFD0/Exif") : nullptr;
        if (!exif)
            throw ConversionFailure(FailureCause::metadata_not_kept,
                                    std::string(name_of(reader)) + " finds no Exif IFD in the copy");
        for (const TiffIfdRead& ifd : reading->ifds) {
            if (!in_exif_ifd(ifd.name) || (&ifd != exif && !ifd.find(date_tags[0]) && !ifd.find(date_tags[1])))
                continue;
            for (const std::uint16_t tag : date_tags) {
                const TiffEntryRead* entry = ifd.find(tag);
                if (!entry || entry->type != 2 || !same(part(exif_block, entry->value_at, entry->value_size), expected))
                    throw ConversionFailure(FailureCause::metadata_not_kept,
                                            std::string(name_of(reader)) + " does not read the new dates in " + ifd.name);
            }
        }
    }
}

}  // namespace quorvel
