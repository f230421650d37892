/*
 * Parses a HEIF file's meta box into a HeifMeta, writes item locations back as an iloc box, and
 * resolves an item to the file ranges that hold its bytes. read_heif_meta comes first, since the
 * other steps work on what it fills in. It throws through refuse_heif when a structure it needs is
 * missing or broken, while the location reader, the writer and the range lookup return nothing and
 * leave the decision to their caller. The field widths read from iloc are kept with the locations,
 * and the writer uses them as they stand.
 */
#include "heif_items.h"

#include "bounded_bytes.h"
#include "conversion_failure.h"

#include <algorithm>

namespace quorvel {
namespace {

// The widths ISO allows in iloc; 0 means that the field is absent.
bool valid_width(unsigned width)
{
    return width == 0 || width == 4 || width == 8;
}

bool fits(std::uint64_t value, unsigned width)
{
    // A shift by 64 bits is undefined, so width 8 is answered before it. Width 2 admits values up
    // to 65535, and width 0 admits only 0, so a value cannot be dropped silently with its field.
    return width >= 8 || value < (std::uint64_t{1} << (8 * width));
}

}  // namespace

// Does not return: callers go on to use the value they have just tested without an else branch.
void refuse_heif(const char* why)
{
    throw ConversionFailure(FailureCause::not_writable_kind, why);
}

// Gives the first entry with this id, or null. The pointer goes into the items vector and is lost
// when that vector reallocates.
const HeifItemLocation* HeifItemLocations::find(std::uint32_t id) const
{
    const auto found = std::find_if(items.begin(), items.end(), [&](const HeifItemLocation& i) { return i.id == id; });
    return found == items.end() ? nullptr : &*found;
}

std::optional<HeifItemLocations> read_item_locations(std::span<const std::byte> bytes, const IsoBox& iloc)
{
    // The view starts at the file's first byte, so file offsets still apply, but it ends with the
    // box: a field that runs past iloc reads as nothing instead of taking bytes of the next box.
    const BoundedBytes file(bytes.first(static_cast<size_t>(iloc.end())));
    HeifItemLocations out;
    std::uint64_t at = iloc.content();
    const auto version = file.u8(at);
    const auto flags = file.uint(at + 1, 3);
    const auto sizes = file.u8(at + 4);
    const auto more_sizes = file.u8(at + 5);
    if (!version || *version > 2 || !flags || !sizes || !more_sizes)
        return std::nullopt;
    out.version = *version;
    out.flags = static_cast<std::uint32_t>(*flags);
    // Each byte packs two widths: 0x44 means 4-byte offsets and 4-byte lengths.
    out.offset_size = *sizes >> 4;
    out.length_size = *sizes & 0xF;
    out.base_offset_size = *more_sizes >> 4;
    // Version 0 has no extent index, and its low four bits are reserved; they are kept so that the
    // writer can put them back.
    if (out.version >= 1)
        out.index_size = *more_sizes & 0xF;
    else
        out.reserved = *more_sizes & 0xF;
    for (const unsigned width : {out.offset_size, out.length_size, out.base_offset_size, out.index_size}) {
        if (!valid_width(width))
            return std::nullopt;
    }
    at += 6;
    const unsigned id_width = out.version < 2 ? 2 : 4;
    const auto count = file.uint(at, id_width);
    if (!count)
        return std::nullopt;
    at += id_width;
    // No memory is reserved from the count. One that is too large ends at the first field past the
    // box, since each entry takes up bytes.
    for (std::uint64_t i = 0; i < *count; ++i) {
        HeifItemLocation item;
        const auto id = file.uint(at, id_width);
        if (!id)
            return std::nullopt;
        item.id = static_cast<std::uint32_t>(*id);
        at += id_width;
        if (out.version >= 1) {
            const auto field = file.u16(at);
            if (!field)
                return std::nullopt;
            item.method_field = *field;
            at += 2;
        }
        const auto reference = file.u16(at);
        const auto base = file.uint(at + 2, out.base_offset_size);
        const auto extents = file.u16(at + 2 + out.base_offset_size);
        if (!reference || !base || !extents)
            return std::nullopt;
        item.data_reference = *reference;
        item.base_offset = *base;
        // In version 1 with a 4-byte base offset, an entry takes 12 bytes before its extents: id,
        // method, data reference, base offset and extent count. An extent with 4-byte offset and
        // length and no index adds 8.
        at += 2 + out.base_offset_size + 2;
        for (unsigned e = 0; e < *extents; ++e) {
            const auto index = file.uint(at, out.index_size);
            const auto offset = file.uint(at + out.index_size, out.offset_size);
            const auto length = file.uint(at + out.index_size + out.offset_size, out.length_size);
            if (!index || !offset || !length)
                return std::nullopt;
            item.extents.push_back({*index, *offset, *length});
            at += out.index_size + out.offset_size + out.length_size;
        }
        out.items.push_back(std::move(item));
    }
    // bytes after the last entry would be lost when the box is written anew
    if (at != iloc.end())
        return std::nullopt;
    return out;
}

// Returns nothing when a value does not fit its width; widths are not enlarged here. The size of
// the box depends on the widths and the numbers of items and extents, not on the values, so
// exif_item_at_end can write it once to learn its size and again with the final offsets.
std::optional<std::vector<std::byte>> item_locations_box(const HeifItemLocations& locations)
{
    std::vector<std::byte> box;
    ByteWriter out(box);
    out.u32(0);  // the size, set below
    out.text("iloc", 4);
    out.u8(locations.version);
    out.uint(locations.flags, 3);
    out.u8(static_cast<std::uint8_t>(locations.offset_size << 4 | locations.length_size));
    out.u8(static_cast<std::uint8_t>(locations.base_offset_size << 4 |
                                     (locations.version >= 1 ? locations.index_size : locations.reserved)));
    const unsigned id_width = locations.version < 2 ? 2 : 4;
    if (!fits(locations.items.size(), id_width))
        return std::nullopt;
    out.uint(locations.items.size(), id_width);
    for (const HeifItemLocation& item : locations.items) {
        if (!fits(item.id, id_width) || !fits(item.base_offset, locations.base_offset_size) ||
            item.extents.size() > 0xFFFF)
            return std::nullopt;
        out.uint(item.id, id_width);
        if (locations.version >= 1)
            out.u16(item.method_field);
        out.u16(item.data_reference);
        out.uint(item.base_offset, locations.base_offset_size);
        out.u16(static_cast<std::uint16_t>(item.extents.size()));
        for (const HeifExtent& extent : item.extents) {
            // With an index width of 0, a nonzero index is refused here, as it would otherwise
            // vanish from the box.
            if (!fits(extent.index, locations.index_size) || !fits(extent.offset, locations.offset_size) ||
                !fits(extent.length, locations.length_size))
                return std::nullopt;
            out.uint(extent.index, locations.index_size);
            out.uint(extent.offset, locations.offset_size);
            out.uint(extent.length, locations.length_size);
        }
    }
    // The header written above has a 4-byte size field, so a larger box cannot be expressed.
    if (box.size() > 0xFFFFFFFFull)
        return std::nullopt;
    const std::vector<std::byte> size = encode_uint(box.size(), 4, false);
    std::copy(size.begin(), size.end(), box.begin());
    return box;
}

HeifMeta read_heif_meta(std::span<const std::byte> bytes)
{
    const BoundedBytes file(bytes);
    HeifMeta meta;
    const auto top = read_iso_boxes(bytes, 0, bytes.size());
    if (!top)
        refuse_heif("an ISO box runs past its container");
    meta.top = *top;
    // With two meta boxes it would be unclear which one the items belong to, so exactly one is
    // required.
    if (std::count_if(top->begin(), top->end(), [](const IsoBox& b) { return b.type == "meta"; }) != 1)
        refuse_heif("a HEIF file without one meta box");
    meta.meta = *find_iso_box(*top, "meta");
    // The 4 bytes skipped are the meta box's version and flags; its children follow them.
    const auto children = read_iso_boxes(bytes, meta.meta.content() + 4, meta.meta.end());
    if (!children)
        refuse_heif("an ISO box runs past its container");
    meta.children = *children;
    const IsoBox* iinf = find_iso_box(meta.children, "iinf");
    const IsoBox* iloc = find_iso_box(meta.children, "iloc");
    if (!iinf || !iloc)
        refuse_heif("a HEIF file without its item boxes");
    meta.iinf = *iinf;
    meta.iloc = *iloc;
    if (const IsoBox* iref = find_iso_box(meta.children, "iref"))
        meta.iref = *iref;
    if (const IsoBox* idat = find_iso_box(meta.children, "idat"))
        meta.idat = *idat;

    const auto locations = read_item_locations(bytes, meta.iloc);
    if (!locations)
        refuse_heif("a HEIF file whose item locations cannot be read");
    meta.locations = *locations;
    // The largest id is gathered from iloc, iinf and pitm, because an id may appear in just one of
    // them. With 5 in iloc and 7 in an infe the result is 7, and a new item gets 8.
    for (const HeifItemLocation& item : meta.locations.items)
        meta.largest_item_id = std::max(meta.largest_item_id, item.id);

    const auto iinf_version = file.u8(meta.iinf.content());
    if (!iinf_version)
        refuse_heif("a HEIF file whose item information cannot be read");
    meta.iinf_version = *iinf_version;
    const unsigned count_width = meta.iinf_version == 0 ? 2 : 4;
    const auto count = file.uint(meta.iinf.content() + 4, count_width);
    const auto infos = read_iso_boxes(bytes, meta.iinf.content() + 4 + count_width, meta.iinf.end());
    // The stored count must match the boxes found: exif_item_at_end writes the new count from the
    // number of boxes, not from the old field.
    if (!count || !infos || *count != infos->size())
        refuse_heif("a HEIF file whose item information cannot be read");
    meta.item_infos = *infos;
    for (const IsoBox& infe : meta.item_infos) {
        const auto version = file.u8(infe.content());
        // An infe below version 2 has no four-letter item type, so it cannot be recognised as Exif
        // here. It remains in item_infos and is counted there.
        if (infe.type != "infe" || !version || *version < 2)
            continue;
        const unsigned id_width = *version == 2 ? 2 : 4;
        const auto id = file.uint(infe.content() + 4, id_width);
        // This view covers the whole file, so the end of the infe has to be checked by hand.
        // Version 2 needs 12 bytes of content: version and flags, a 2-byte id, 2 bytes of
        // protection and the type.
        if (!id || infe.content() + 4 + id_width + 2 + 4 > infe.end())
            continue;
        meta.largest_item_id = std::max(meta.largest_item_id, static_cast<std::uint32_t>(*id));
        // The first Exif item wins here, whereas the exiv2 walk keeps the last, so the two can
        // name different items in one file.
        if (!meta.exif_item && file.has_text(infe.content() + 4 + id_width + 2, "Exif")) {
            meta.exif_item = static_cast<std::uint32_t>(*id);
            meta.exif_item_protected = file.u16(infe.content() + 4 + id_width) != std::uint16_t{0};
        }
    }

    if (const IsoBox* pitm = find_iso_box(meta.children, "pitm")) {
        const auto version = file.u8(pitm->content());
        const auto id = version ? file.uint(pitm->content() + 4, *version == 0 ? 2 : 4) : std::nullopt;
        // A missing or short pitm is not refused; primary_item stays empty, and code that needs it
        // has to check.
        if (id && pitm->content() + 4 + (*version == 0 ? 2 : 4) <= pitm->end()) {
            meta.primary_item = static_cast<std::uint32_t>(*id);
            meta.largest_item_id = std::max(meta.largest_item_id, *meta.primary_item);
        }
    }
    return meta;
}

// Gives ranges as absolute file offsets, in the order of the extents. Nothing is returned unless
// every extent can be placed.
std::optional<std::vector<FileRange>> item_data_ranges(const HeifMeta& meta, const HeifItemLocation& item)
{
    // A nonzero data reference means that the bytes may lie outside this file.
    if (item.data_reference != 0 || item.extents.empty())
        return std::nullopt;
    // method 0: places in the file, inside media data; method 1: places in idat's content
    std::vector<FileRange> containers;
    std::uint64_t origin = 0;
    if (item.construction_method() == 0) {
        for (const IsoBox& box : meta.top) {
            if (box.type == "mdat")
                containers.push_back({box.content(), box.end() - box.content()});
        }
    } else if (item.construction_method() == 1 && meta.idat) {
        // Offsets of method 1 count from idat's content: with content at 500, an extent at 20 of
        // length 30 covers 520 to 550.
        origin = meta.idat->content();
        containers.push_back({meta.idat->content(), meta.idat->end() - meta.idat->content()});
    } else {
        return std::nullopt;
    }
    std::vector<FileRange> ranges;
    for (const HeifExtent& extent : item.extents) {
        const std::uint64_t limit = ~std::uint64_t{0};
        // A length of 0 leaves the extent's end open, so it is refused. The base offset is tested
        // before the second subtraction, which could wrap otherwise.
        if (extent.length == 0 || item.base_offset > limit - extent.offset ||
            origin > limit - item.base_offset - extent.offset)
            return std::nullopt;
        const FileRange range{origin + item.base_offset + extent.offset, extent.length};
        if (range.length > limit - range.offset)
            return std::nullopt;
        // One container must hold the whole extent. An extent that crosses from one mdat into the
        // next is refused even where the two boxes touch.
        const bool contained = std::any_of(containers.begin(), containers.end(), [&](const FileRange& c) {
            return range.offset >= c.offset && range.end() <= c.end();
        });
        if (!contained)
            return std::nullopt;
        ranges.push_back(range);
    }
    // A copy is sorted because the order of the extents is the order in which the item's bytes are
    // joined, and the caller needs it.
    std::vector<FileRange> sorted = ranges;
    std::sort(sorted.begin(), sorted.end(), [](const FileRange& a, const FileRange& b) { return a.offset < b.offset; });
    for (size_t i = 1; i < sorted.size(); ++i) {
        // Once sorted by start, comparing neighbours is enough to find any overlap. After a range
        // of 100 to 150, one starting at 140 is refused and one starting at 150 is accepted.
        if (sorted[i].offset < sorted[i - 1].end())
            return std::nullopt;
    }
    return ranges;
}

}  // namespace quorvel
