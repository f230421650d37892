#include "heif_exif_item_at_end.h"

#include "bounded_bytes.h"
#include "conversion_failure.h"

#include <algorithm>

namespace quorvel {
namespace {

std::vector<std::byte> box_bytes(const char* type, std::span<const std::byte> content)
{
    std::vector<std::byte> box;
    ByteWriter out(box);
    out.u32(static_cast<std::uint32_t>(8 + content.size()));
    out.text(type, 4);
    out.bytes(content);
    return box;
}

// The edit that gives a box its new size.
ByteEdit size_edit(const IsoBox& box, std::uint64_t new_size)
{
    if (box.header == 16)
        return {box.offset + 8, 8, encode_uint(new_size, 8, false)};
    if (new_size > 0xFFFFFFFFull)
        refuse_heif("a HEIF box would outgrow its size field");
    return {box.offset, 4, encode_uint(new_size, 4, false)};
}

// How far the byte at `at` of the source moves once the edits that insert
// or resize boxes are made; nothing for a byte inside a box written anew.
std::optional<std::uint64_t> moved_by(const ByteEdits& edits, std::uint64_t at)
{
    std::uint64_t distance = 0;
    for (const ByteEdit& edit : edits) {
        if (edit.offset + edit.removed <= at)
            distance += edit.inserted.size() - edit.removed;
        else if (edit.offset < at)
            return std::nullopt;
    }
    return distance;
}

// The locations of every item whose bytes lie in this file, moved with the
// bytes they point at (in the plainest fields: the place in the extent's
// offset alone).
void move_item_locations(HeifItemLocations& locations, const ByteEdits& edits, std::uint32_t exif_id,
                         std::uint64_t file_size)
{
    for (HeifItemLocation& item : locations.items) {
        if (item.id == exif_id || !item.in_file())
            continue;
        for (HeifExtent& extent : item.extents) {
            // an extent of length 0 runs to the end of the file, which grows
            if (extent.length == 0 || extent.offset > ~std::uint64_t{0} - extent.length)
                refuse_heif("a HEIF item whose place cannot be moved");
            // bytes past the end are missing from this file; once the Exif
            // is appended they would be the Exif's, read as that item's too
            if (extent.offset + extent.length > file_size)
                throw ConversionFailure(FailureCause::cut_short, "a HEIF item that runs past the end of the file");
            const auto first = moved_by(edits, extent.offset);
            const auto last = moved_by(edits, extent.offset + extent.length - 1);
            if (!first || first != last)
                refuse_heif("a HEIF item whose bytes lie across the meta box");
            extent.offset += *first;
        }
    }
}

// The box is written anew anyway: in the plainest form of its fields, the
// one readers follow best (exiv2 follows no other): places in 4-byte extent
// offsets without base offsets, 4-byte lengths, 8 bytes for a file that
// needs them. A base offset folds into each extent's offset without a
// change of meaning, whatever the item's construction method.
void plainest_fields(HeifItemLocations& locations, std::uint64_t largest_place)
{
    bool long_lengths = false;
    for (HeifItemLocation& item : locations.items) {
        for (HeifExtent& extent : item.extents) {
            if (item.base_offset > ~std::uint64_t{0} - extent.offset)
                refuse_heif("a HEIF item whose place cannot be moved");
            extent.offset += item.base_offset;
            long_lengths = long_lengths || extent.length > 0xFFFFFFFFull;
        }
        item.base_offset = 0;
    }
    // room for the meta box's growth
    const bool long_offsets = largest_place > 0xFFFFFFFFull - (std::uint64_t{1} << 24);
    locations.base_offset_size = 0;
    locations.offset_size = long_offsets ? 8 : 4;
    locations.length_size = long_lengths ? 8 : 4;
}

// Where the new media data goes: right after the last top-level box that
// the meta box or an item's bytes lie in. Boxes after it are no item's, and
// readers find them from the end of the file (a motion photo's video in a
// trailing 'mpvd' box, located by its XMP container directory), so they must
// stay last.
std::uint64_t end_of_item_boxes(const HeifMeta& meta)
{
    std::uint64_t end = meta.meta.end();
    for (const HeifItemLocation& item : meta.locations.items) {
        if (!item.in_file())
            continue;
        for (const HeifExtent& extent : item.extents) {
            if (item.base_offset > ~std::uint64_t{0} - extent.offset)
                refuse_heif("a HEIF item whose place cannot be moved");
            const std::uint64_t at = item.base_offset + extent.offset;
            for (const IsoBox& box : meta.top) {
                const bool reaches = at >= box.offset || extent.length == 0 || extent.length > box.offset - at;
                if (at < box.end() && reaches)
                    end = std::max(end, box.end());
            }
        }
    }
    return end;
}

}  // namespace

ByteEdits exif_item_at_end(std::span<const std::byte> bytes, const HeifMeta& meta,
                           std::span<const std::byte> item_data)
{
    const BoundedBytes file(bytes);
    for (const IsoBox& box : meta.top) {
        // track boxes hold offsets of their own that this does not move
        if (box.type == "moov" || box.type == "moof" || box.type == "mfra" || box.type == "sidx")
            refuse_heif("a HEIF file with tracks");
    }
    if (meta.meta.sized_to_end ||
        std::any_of(meta.children.begin(), meta.children.end(), [](const IsoBox& b) { return b.sized_to_end; }) ||
        std::any_of(meta.item_infos.begin(), meta.item_infos.end(), [](const IsoBox& b) { return b.sized_to_end; }))
        refuse_heif("a HEIF meta box that runs to the end of the file");
    const std::uint64_t insert_at = end_of_item_boxes(meta);
    const IsoBox& last = meta.top.back();
    const bool into_last = insert_at == bytes.size() && last.sized_to_end;
    if (into_last && last.type != "mdat")
        refuse_heif("a HEIF file whose last box runs to its end");
    for (const IsoBox& box : meta.top) {
        if (box.type == "mpvd" && box.offset < insert_at)
            refuse_heif("a HEIF motion photo whose video would no longer end the file");
    }

    const bool adding = !meta.exif_item;
    const std::uint32_t exif_id = adding ? meta.largest_item_id + 1 : *meta.exif_item;
    if (adding && (!meta.primary_item || exif_id > 0xFFFF))
        refuse_heif(meta.primary_item ? "a HEIF file with no room for another item"
                                      : "a HEIF file without a primary image");

    ByteEdits edits;
    std::uint64_t meta_growth = 0;
    if (adding) {
        // a box is added at the end of iinf and of iref: a last child that
        // runs past its parent's end would take it in, to readers that
        // read on into it
        const std::uint64_t infos_at = meta.iinf.content() + (meta.iinf_version == 0 ? 6 : 8);
        if (!read_iso_boxes(bytes, infos_at, meta.iinf.end()) ||
            (meta.iref && !read_iso_boxes(bytes, meta.iref->content() + 4, meta.iref->end())))
            refuse_heif("a HEIF item list whose last box runs past its end");
        std::vector<std::byte> content;
        ByteWriter infe(content);
        infe.u32(0x02000001);  // version 2, flags: hidden, as metadata items are
        infe.u16(static_cast<std::uint16_t>(exif_id));
        infe.u16(0);  // no protection
        infe.text("Exif", 4);
        infe.u8(0);  // no name
        std::vector<std::byte> box = box_bytes("infe", content);
        const std::uint64_t count = meta.item_infos.size() + 1;
        if (meta.iinf_version == 0 && count > 0xFFFF)
            refuse_heif("a HEIF file with no room for another item");
        // exiv2 reads iinf's entry count in 16 bits whatever the box's
        // version, and so finds no item at all in a version 1 box: the box,
        // written anew anyway, becomes version 0 (the same entries, a 16-bit
        // count) where the count fits, so that exiv2 finds the new Exif
        if (meta.iinf_version == 1 && count <= 0xFFFF) {
            edits.push_back(size_edit(meta.iinf, meta.iinf.size + box.size() - 2));
            std::vector<std::byte> header(bytes.begin() + static_cast<std::ptrdiff_t>(meta.iinf.content()),
                                          bytes.begin() + static_cast<std::ptrdiff_t>(meta.iinf.content() + 4));
            header.front() = std::byte{0};  // the version; the flags stay
            const std::vector<std::byte> count_field = encode_uint(count, 2, false);
            header.insert(header.end(), count_field.begin(), count_field.end());
            edits.push_back({meta.iinf.content(), 8, std::move(header)});
            meta_growth += box.size() - 2;
        } else {
            const unsigned count_width = meta.iinf_version == 0 ? 2 : 4;
            edits.push_back(size_edit(meta.iinf, meta.iinf.size + box.size()));
            edits.push_back({meta.iinf.content() + 4, count_width, encode_uint(count, count_width, false)});
            meta_growth += box.size();
        }
        edits.push_back({meta.iinf.end(), 0, std::move(box)});

        // the Exif describes ('cdsc') the primary image
        const unsigned id_width = meta.iref ? (file.u8(meta.iref->content()) == 0 ? 2 : 4) : 2;
        if (id_width == 2 && *meta.primary_item > 0xFFFF)
            refuse_heif("a HEIF file with no room for another item");
        std::vector<std::byte> reference;
        ByteWriter cdsc(reference);
        cdsc.uint(exif_id, id_width);
        cdsc.u16(1);
        cdsc.uint(*meta.primary_item, id_width);
        std::vector<std::byte> link = box_bytes("cdsc", reference);
        if (meta.iref) {
            edits.push_back(size_edit(*meta.iref, meta.iref->size + link.size()));
            meta_growth += link.size();
            edits.push_back({meta.iref->end(), 0, std::move(link)});
        } else {
            std::vector<std::byte> content_of_iref(4, std::byte{0});  // version 0, no flags
            content_of_iref.insert(content_of_iref.end(), link.begin(), link.end());
            std::vector<std::byte> iref = box_bytes("iref", content_of_iref);
            meta_growth += iref.size();
            edits.push_back({meta.meta.end(), 0, std::move(iref)});
        }
    }

    HeifItemLocations locations = meta.locations;
    plainest_fields(locations, bytes.size() + item_data.size());
    HeifItemLocation exif_location;
    exif_location.id = exif_id;
    exif_location.extents.push_back({0, 0, item_data.size()});
    const auto existing = std::find_if(locations.items.begin(), locations.items.end(),
                                       [&](const HeifItemLocation& i) { return i.id == exif_id; });
    if (existing != locations.items.end())
        *existing = exif_location;
    else
        locations.items.push_back(exif_location);
    const std::optional<std::vector<std::byte>> sized = item_locations_box(locations);
    if (!sized)
        refuse_heif("a HEIF file whose item locations cannot be written");
    edits.push_back({meta.iloc.offset, meta.iloc.size, *sized});  // the real one is set below
    meta_growth += sized->size() - meta.iloc.size;  // wraps round for a smaller box: sums stay right
    edits.push_back(size_edit(meta.meta, meta.meta.size + meta_growth));

    // no item lies past insert_at, so the new box moves none of them
    move_item_locations(locations, edits, exif_id, bytes.size());
    const std::uint64_t at = insert_at + meta_growth + (into_last ? 0 : 8);
    HeifItemLocation& placed = *std::find_if(locations.items.begin(), locations.items.end(),
                                             [&](const HeifItemLocation& i) { return i.id == exif_id; });
    placed.extents.front().offset = at;
    std::optional<std::vector<std::byte>> iloc = item_locations_box(locations);
    if (!iloc || iloc->size() != sized->size())
        refuse_heif("a HEIF file whose item locations cannot be written");
    const auto iloc_edit = std::find_if(edits.begin(), edits.end(), [&](const ByteEdit& e) {
        return e.offset == meta.iloc.offset && e.removed == meta.iloc.size;
    });
    iloc_edit->inserted = std::move(*iloc);

    if (into_last) {
        edits.push_back({insert_at, 0, std::vector<std::byte>(item_data.begin(), item_data.end())});
    } else {
        if (item_data.size() > 0xFFFFFFFFull - 8)
            refuse_heif("Exif too large for a HEIF box");
        edits.push_back({insert_at, 0, box_bytes("mdat", item_data)});
    }
    return edits;
}

}  // namespace quorvel
