#include "tiff_reading.h"

#include "tiff_tags.h"

#include <algorithm>
#include <set>

namespace quorvel {
namespace {

constexpr std::uint64_t entry_size = 12;

using tiff_tags::exif_link;
using tiff_tags::gps_link;
using tiff_tags::interop_link;
using tiff_tags::sub_ifd_link;

const char* link_name(std::uint16_t tag)
{
    switch (tag) {
    case exif_link:
        return "Exif";
    case gps_link:
        return "GPS";
    case interop_link:
        return "Interop";
    case sub_ifd_link:
        return "SubIFD";
    default:
        return nullptr;
    }
}

// Whether an IFD is one of the chain from IFD0 ("IFD0", "IFD1", ...).
bool in_chain(const std::string& name)
{
    return name.find('/') == std::string::npos;
}

std::string chain_name(std::uint64_t index)
{
    return "IFD" + std::to_string(index);
}

// The numbers a link entry holds: the IFDs it points at.
std::vector<std::uint64_t> link_targets(const BoundedBytes& tiff, const TiffEntryRead& entry, std::uint64_t most)
{
    std::vector<std::uint64_t> targets;
    const std::uint64_t width = tiff_element_size(entry.type);
    if (width == 0 || width > 4 || (entry.value_outside() && entry.value_size == 0))
        return targets;
    for (std::uint64_t i = 0; i < entry.count && i < most; ++i) {
        const auto value = tiff.uint(entry.value_at + i * width, static_cast<unsigned>(width));
        if (!value)
            break;
        targets.push_back(*value);
    }
    return targets;
}

// exiv2 (0.27 and 0.28, TiffReader): every table as one buffer. An IFD
// whose count lies past the end, or that says it has more than 256 entries,
// is not read; a table cut short by the end is read up to its last whole
// entry, without its next pointer. Every entry is taken, its value only
// where it lies whole inside the structure and not at its very start
// (0.27 takes an offset of 0 as out of bounds), else it is read as empty; an
// unknown type counts as bytes, and a count of 2^28 or more is not read.
// It follows the Exif, GPS and sub-image links of IFD0 (LONG, SLONG or IFD,
// up to nine sub-images) and the interoperability link of the Exif IFD,
// and next pointers: IFD0 to IFD3 are decoded, and what lies behind IFD3 or
// behind another IFD's next pointer is read but not decoded. An IFD it has
// read before is not read again.
class Exiv2Reader {
public:
    explicit Exiv2Reader(const BoundedBytes& tiff) : tiff_(tiff) {}

    TiffReading read(std::uint64_t ifd0)
    {
        reading_.reader = TiffReader::exiv2;
        read_ifd(ifd0, chain_name(0), true);
        return std::move(reading_);
    }

private:
    void read_ifd(std::uint64_t offset, const std::string& name, bool decoded)
    {
        std::string current = name;
        for (std::uint64_t index = 0;; ++index) {
            if (seen_.count(offset)) {
                reading_.not_read.push_back({current, offset, true});
                return;
            }
            const auto count = tiff_.u16(offset);
            if (!count) {
                reading_.not_read.push_back({current, offset, false});
                return;
            }
            seen_.insert(offset);
            if (reading_.ifds.size() > most_ifds)
                return;
            TiffIfdRead ifd;
            ifd.name = current;
            ifd.offset = offset;
            ifd.table_entries = *count;
            ifd.decoded = decoded;
            if (*count > 256) {
                ifd.whole = false;
                reading_.ifds.push_back(std::move(ifd));
                return;
            }
            std::uint64_t at = offset + 2;
            for (std::uint16_t i = 0; i < *count; ++i, at += entry_size) {
                if (!tiff_.holds(at, entry_size)) {
                    ifd.whole = false;
                    break;
                }
                TiffEntryRead entry{*tiff_.u16(at), *tiff_.u16(at + 2), *tiff_.u32(at + 4), at, at + 8, 0};
                if (entry.count >= 0x10000000)
                    continue;
                const std::uint64_t element = std::max<std::uint64_t>(tiff_element_size(entry.type), 1);
                const std::uint64_t size = element * entry.count;
                if (size > 4) {
                    entry.value_at = *tiff_.u32(at + 8);
                    entry.value_size = entry.value_at != 0 && tiff_.holds(entry.value_at, size) ? size : 0;
                } else {
                    entry.value_size = size;
                }
                ifd.entries.push_back(entry);
            }
            if (ifd.whole && tiff_.holds(at, 4))
                ifd.next = *tiff_.u32(at);
            const std::vector<TiffEntryRead> entries = ifd.entries;
            const std::optional<std::uint32_t> next = ifd.next;
            const bool whole = ifd.whole;
            reading_.ifds.push_back(std::move(ifd));
            if (decoded) {
                for (const TiffEntryRead& entry : entries)
                    follow_link(current, entry);
            }
            if (!whole || !next || *next == 0)
                return;
            if (*next > tiff_.size()) {
                reading_.not_read.push_back({next_name(name, index), *next, false});
                return;
            }
            offset = *next;
            current = next_name(name, index);
            // the chain is decoded up to IFD3; the rest, and what follows any
            // other IFD, is parsed only
            decoded = decoded && in_chain(name) && index + 1 <= 3;
        }
    }

    static std::string next_name(const std::string& first, std::uint64_t index)
    {
        return in_chain(first) ? chain_name(index + 1) : first + "+" + std::to_string(index + 1);
    }

    void follow_link(const std::string& ifd, const TiffEntryRead& entry)
    {
        const char* link = link_name(entry.tag);
        const bool from_ifd0 = ifd == "IFD0" && (entry.tag == exif_link || entry.tag == gps_link || entry.tag == sub_ifd_link);
        const bool from_exif = ifd == "IFD0/Exif" && entry.tag == interop_link;
        if (!link || !(from_ifd0 || from_exif) || (entry.type != 4 && entry.type != 9 && entry.type != 13) ||
            entry.count == 0)
            return;
        const std::vector<std::uint64_t> targets = link_targets(tiff_, entry, entry.tag == sub_ifd_link ? 9 : 1);
        for (std::size_t i = 0; i < targets.size(); ++i) {
            const std::string name =
                ifd + "/" + link + (entry.tag == sub_ifd_link ? std::to_string(i) : std::string());
            if (targets[i] > tiff_.size()) {
                reading_.not_read.push_back({name, targets[i], false});
                return;
            }
            read_ifd(targets[i], name, true);
        }
    }

    static constexpr std::size_t most_ifds = 4096;
    const BoundedBytes& tiff_;
    TiffReading reading_;
    std::set<std::uint64_t> seen_;
};

// exiftool (Image::ExifTool::Exif::ProcessExif): a table is read whole or
// not at all. In an embedded block it must lie inside the block and end 0,
// 2 or 4 and more bytes before the block's end; in a whole file the
// entries must be there, the next pointer may be missing, but not half of
// it. An IFD whose first entry is of an unknown type is given up; a later
// one is skipped. A value of more than 4 bytes is skipped where it lies in
// the header or over its own table; one past the end is skipped in a
// block, but in a whole file ends the reading of the table there, next
// pointer and all. After more than ten such skips the table is given up at
// that entry. Links are followed where they stand, before the entries
// after them: Exif, GPS and interoperability links of one integer (from any
// IFD but GPS, IFD1's included), and up to ten sub-images. Next pointers
// are followed from IFD0 and from the first sub-image only, as long as each
// IFD of the chain was read to its end. An IFD reached again is not read,
// but for an IFD0 at 8 or 16 in a whole file.
class ExiftoolReader {
public:
    ExiftoolReader(const BoundedBytes& tiff, TiffSetting setting) : tiff_(tiff), setting_(setting) {}

    TiffReading read(std::uint64_t ifd0)
    {
        reading_.reader = TiffReader::exiftool;
        // From a whole file exiftool has read the header (and the 8 bytes
        // after it, where a CR2 says what it is) when it comes to IFD0, and
        // an IFD0 right after either (at 8 or 16) is not marked as read: a
        // link back to it reads it again. At any other place it is.
        first_unmarked_ = setting_ == TiffSetting::whole_file && (ifd0 == 8 || ifd0 == 16);
        read_with_chain(ifd0, chain_name(0));
        return std::move(reading_);
    }

private:
    struct Outcome {
        bool read_to_end = false;
        std::optional<std::uint32_t> next;
    };

    void read_with_chain(std::uint64_t offset, const std::string& first)
    {
        Outcome outcome = read_ifd(offset, first);
        for (std::uint64_t index = 1; outcome.read_to_end && outcome.next && *outcome.next != 0; ++index) {
            const std::string name =
                in_chain(first) ? chain_name(index) : first + "+" + std::to_string(index);
            outcome = read_ifd(*outcome.next, name);
        }
    }

    Outcome read_ifd(std::uint64_t offset, const std::string& name)
    {
        if (first_unmarked_) {
            first_unmarked_ = false;
        } else if (!seen_.insert(offset).second) {
            reading_.not_read.push_back({name, offset, true});
            return {};
        }
        const auto count = tiff_.u16(offset);
        const std::uint64_t table = count ? 2 + entry_size * *count : 0;
        // the bytes after the table, up to the next pointer's 4
        std::uint64_t after = 0;
        if (count && tiff_.holds(offset, table))
            after = std::min<std::uint64_t>(tiff_.size() - offset - table, 4);
        if (!count || !tiff_.holds(offset, table) || after == 1 || after == 3 || reading_.ifds.size() > most_ifds) {
            reading_.not_read.push_back({name, offset, false});
            return {};
        }
        TiffIfdRead ifd;
        ifd.name = name;
        ifd.offset = offset;
        ifd.table_entries = *count;
        if (after == 4)
            ifd.next = *tiff_.u32(offset + table);
        const std::uint64_t table_end = offset + table;
        const std::size_t index = reading_.ifds.size();
        reading_.ifds.push_back(ifd);
        const auto stop = [&] {
            reading_.ifds[index].whole = false;
            return Outcome{};
        };
        int skips = 0;
        for (std::uint16_t i = 0; i < *count; ++i) {
            if (skips > 10)
                return stop();
            const std::uint64_t at = offset + 2 + entry_size * i;
            TiffEntryRead entry{*tiff_.u16(at), *tiff_.u16(at + 2), *tiff_.u32(at + 4), at, at + 8, 0};
            const std::uint64_t element = tiff_element_size(entry.type);
            if (entry.type < 1 || entry.type > 13) {
                if (entry.type != 0)
                    ++skips;
                if (i == 0)
                    return stop();
                continue;
            }
            const std::uint64_t size = element * entry.count;
            if (size > 4) {
                if (size > 0x7fffffff) {
                    ++skips;
                    continue;
                }
                entry.value_at = *tiff_.u32(at + 8);
                if (!tiff_.holds(entry.value_at, size)) {
                    if (setting_ == TiffSetting::whole_file)
                        return stop();
                    ++skips;
                    continue;
                }
                if (entry.value_at < 8 || (entry.value_at < table_end && entry.value_at + size > offset)) {
                    ++skips;
                    continue;
                }
            }
            entry.value_size = size;
            reading_.ifds[index].entries.push_back(entry);
            follow_link(name, entry);
        }
        const TiffIfdRead& done = reading_.ifds[index];
        return {true, done.next};
    }

    void follow_link(const std::string& ifd, const TiffEntryRead& entry)
    {
        const char* link = link_name(entry.tag);
        const bool integer = entry.type == 1 || entry.type == 3 || entry.type == 4 || entry.type == 6 ||
                             entry.type == 8 || entry.type == 9 || entry.type == 13;
        if (!link || !integer || ifd.ends_with("/GPS") || entry.count == 0)
            return;
        if (entry.tag != sub_ifd_link && entry.count != 1)
            return;
        const std::vector<std::uint64_t> targets = link_targets(tiff_, entry, entry.tag == sub_ifd_link ? 10 : 1);
        for (std::size_t i = 0; i < targets.size(); ++i) {
            const std::string name =
                ifd + "/" + link + (entry.tag == sub_ifd_link ? std::to_string(i) : std::string());
            if (entry.tag == sub_ifd_link && i == 0)
                read_with_chain(targets[i], name);
            else
                read_ifd(targets[i], name);
        }
    }

    static constexpr std::size_t most_ifds = 4096;
    const BoundedBytes& tiff_;
    TiffSetting setting_;
    TiffReading reading_;
    std::set<std::uint64_t> seen_;
    bool first_unmarked_ = false;
};

bool same_bytes(std::span<const std::byte> a, std::span<const std::byte> b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

std::span<const std::byte> value_of(std::span<const std::byte> file, const TiffEntryRead& entry)
{
    if (entry.value_size == 0 || entry.value_at > file.size() || entry.value_size > file.size() - entry.value_at)
        return {};
    return file.subspan(static_cast<std::size_t>(entry.value_at), static_cast<std::size_t>(entry.value_size));
}

}  // namespace

std::uint64_t tiff_element_size(std::uint16_t type)
{
    switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: case 13: return 4;
    case 5: case 10: case 12: return 8;
    default: return 0;
    }
}

const TiffTableEntry* TiffTable::find(std::uint16_t tag) const
{
    const auto found =
        std::find_if(entries.begin(), entries.end(), [&](const TiffTableEntry& e) { return e.tag == tag; });
    return found == entries.end() ? nullptr : &*found;
}

std::optional<TiffTable> read_tiff_table(const BoundedBytes& tiff, std::uint64_t offset)
{
    constexpr std::uint64_t header_size = 8;
    const auto count = tiff.u16(offset);
    if (offset < header_size || !count || !*count || !tiff.holds(offset, 2 + entry_size * *count))
        return std::nullopt;
    TiffTable table;
    table.offset = offset;
    table.has_next = tiff.holds(offset, 2 + entry_size * *count + 4);
    table.entries.reserve(*count);
    for (std::uint64_t at = offset + 2; at < offset + 2 + entry_size * *count; at += entry_size)
        table.entries.push_back({*tiff.u16(at), *tiff.u16(at + 2), *tiff.u32(at + 4), *tiff.u32(at + 8), at});
    return table;
}

const TiffEntryRead* TiffIfdRead::find(std::uint16_t tag) const
{
    const auto found = std::find_if(entries.begin(), entries.end(), [&](const TiffEntryRead& e) { return e.tag == tag; });
    return found == entries.end() ? nullptr : &*found;
}

const TiffIfdRead* TiffReading::find(std::string_view name) const
{
    const auto found = std::find_if(ifds.begin(), ifds.end(), [&](const TiffIfdRead& i) { return i.name == name; });
    return found == ifds.end() ? nullptr : &*found;
}

std::optional<TiffHeader> read_tiff_header(std::span<const std::byte> bytes)
{
    const BoundedBytes raw(bytes);
    bool little = false;
    if (raw.has_text(0, "II\x2A\x00"))
        little = true;
    else if (!raw.has_text(0, "MM\x00\x2A"))
        return std::nullopt;
    const BoundedBytes tiff(bytes, little);
    const std::optional<std::uint32_t> ifd0 = tiff.u32(4);
    if (!ifd0)
        return std::nullopt;
    return TiffHeader{tiff, *ifd0};
}

std::optional<TiffReading> read_tiff_as(std::span<const std::byte> bytes, TiffReader reader, TiffSetting setting)
{
    const auto header = read_tiff_header(bytes);
    if (!header)
        return std::nullopt;
    // a link of 0 is no IFD0: exiftool calls the block malformed
    if (header->ifd0 == 0) {
        TiffReading none;
        none.reader = reader;
        return none;
    }
    if (reader == TiffReader::exiv2)
        return Exiv2Reader(header->bytes).read(header->ifd0);
    return ExiftoolReader(header->bytes, setting).read(header->ifd0);
}

std::optional<TiffReadings> read_tiff_structure(std::span<const std::byte> bytes, TiffSetting setting)
{
    auto exiv2 = read_tiff_as(bytes, TiffReader::exiv2, setting);
    auto exiftool = read_tiff_as(bytes, TiffReader::exiftool, setting);
    if (!exiv2 || !exiftool)
        return std::nullopt;
    return TiffReadings{std::move(*exiv2), std::move(*exiftool)};
}

std::optional<std::string> reading_difference(std::span<const std::byte> a_bytes, const TiffReading& a,
                                              std::span<const std::byte> b_bytes, const TiffReading& b,
                                              const TiffEntryFilter& skipped)
{
    const auto decoded = [](const TiffReading& r) {
        std::vector<const TiffIfdRead*> out;
        for (const TiffIfdRead& ifd : r.ifds) {
            if (ifd.decoded)
                out.push_back(&ifd);
        }
        std::sort(out.begin(), out.end(), [](const TiffIfdRead* x, const TiffIfdRead* y) { return x->name < y->name; });
        return out;
    };
    const std::vector<const TiffIfdRead*> ifds_a = decoded(a), ifds_b = decoded(b);
    for (std::size_t i = 0; i < std::max(ifds_a.size(), ifds_b.size()); ++i) {
        if (i >= ifds_a.size() || i >= ifds_b.size() || ifds_a[i]->name != ifds_b[i]->name) {
            const TiffIfdRead* extra = i >= ifds_a.size() ? ifds_b[i] : ifds_a[i];
            return "the IFD " + extra->name + " is read in one and not the other";
        }
        const TiffIfdRead& x = *ifds_a[i];
        const TiffIfdRead& y = *ifds_b[i];
        if (x.whole != y.whole)
            return "the IFD " + x.name + " is read whole in one and not the other";
        // a table that ends without room for its next link is an error to
        // exiv2, which a copy with a whole link would not show
        if (x.next.has_value() != y.next.has_value())
            return "the next link of " + x.name + " is read in one and not the other";
        const auto kept = [&](const TiffIfdRead& ifd) {
            std::vector<const TiffEntryRead*> out;
            for (const TiffEntryRead& e : ifd.entries) {
                if (!skipped || !skipped(ifd.name, e))
                    out.push_back(&e);
            }
            return out;
        };
        const std::vector<const TiffEntryRead*> ex = kept(x), ey = kept(y);
        if (!std::equal(ex.begin(), ex.end(), ey.begin(), ey.end(), [&](const TiffEntryRead* p, const TiffEntryRead* q) {
                return p->tag == q->tag && p->type == q->type && p->count == q->count &&
                       p->value_size == q->value_size && same_bytes(value_of(a_bytes, *p), value_of(b_bytes, *q));
            }))
            return "an entry of " + x.name + " is read otherwise";
    }
    const auto links = [](const TiffReading& r) {
        std::vector<std::pair<std::string, bool>> out;
        for (const TiffLinkNotRead& link : r.not_read)
            out.emplace_back(link.name, link.read_before);
        std::sort(out.begin(), out.end());
        return out;
    };
    if (links(a) != links(b))
        return "a link that leads to no IFD read there is followed in one and not the other";
    return std::nullopt;
}

}  // namespace quorvel
