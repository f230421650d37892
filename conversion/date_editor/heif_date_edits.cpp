/*
 * Plans the edits that put a new date into a HEIF photo's Exif while leaving the file's length
 * unchanged. The search narrows from the top-level boxes to meta, then takes the Exif item's id
 * from iinf and that item's place from iloc, and hands the TIFF data found there to
 * edits_in_block. A lookup that finds nothing returns nullopt, which heif_date_edits turns into a
 * ConversionFailure, while a malformed box size throws straight from boxes_in. Offsets count from
 * the start of the whole file at each stage, so they pass between the steps without rebasing.
 */
#include "bounded_bytes.h"
#include "container_date_edits.h"
#include "failure/conversion_failure.h"

namespace quorvel {
namespace {

// ISO base media boxes nest; HEIF keeps its Exif as an item of the
// top-level meta box, found through the item information (iinf) and item
// location (iloc) boxes inside it.
struct Box {
    std::uint64_t offset;
    std::uint64_t header;  // 8, or 16 with a 64-bit size
    std::uint64_t size;
    std::uint64_t content() const { return offset + header; }
    std::uint64_t end() const { return offset + size; }
};

[[noreturn]] void refuse(const char* why)
{
    throw ConversionFailure(FailureCause::not_writable_kind, why);
}

// The boxes in [begin, end), each with its bounds checked; any that runs
// past `end` ends the list as unreadable.
std::vector<std::pair<Box, std::string>> boxes_in(const BoundedBytes& file, std::uint64_t begin, std::uint64_t end)
{
    std::vector<std::pair<Box, std::string>> boxes;
    for (std::uint64_t at = begin; at < end;) {
        const auto size32 = file.u32(at);
        const auto type = file.range(at + 4, 4);
        if (!size32 || !type)
            refuse("an ISO box runs past its container");
        Box box{at, 8, *size32};
        if (*size32 == 1) {
            const auto size64 = file.u64(at + 8);
            if (!size64)
                refuse("an ISO box runs past its container");
            box = Box{at, 16, *size64};
        } else if (*size32 == 0) {
            // Size 0 means the box fills the rest of its container, so it is also the last one in
            // the list.
            box.size = end - at;
        }
        // A size below the header's would stall or misplace the walk: with 0 in the 64-bit field,
        // `at` would never advance. Comparing with end - at avoids the sum at + size, which a huge
        // 64-bit size could wrap.
        if (box.size < box.header || box.size > end - at)
            refuse("an ISO box runs past its container");
        boxes.emplace_back(box, std::string(reinterpret_cast<const char*>(type->data()), 4));
        at = box.end();
    }
    return boxes;
}

// The first box of that type wins; later duplicates are ignored.
std::optional<Box> find_box(const std::vector<std::pair<Box, std::string>>& boxes, const char* type)
{
    for (const auto& [box, name] : boxes) {
        if (name == type)
            return box;
    }
    return std::nullopt;
}

// The item id of the Exif item, from the item information box.
std::optional<std::uint32_t> exif_item(const BoundedBytes& file, const Box& iinf)
{
    const auto version = file.u8(iinf.content());
    if (!version)
        return std::nullopt;
    // Skips the version and flags (4 bytes) and the entry count, whose width depends on the
    // version: with content at 100, version 0 starts its entries at 106. The count is not read, as
    // the walk stops at the end of iinf.
    const std::uint64_t entries = iinf.content() + 4 + (*version == 0 ? 2 : 4);
    for (const auto& [infe, name] : boxes_in(file, entries, iinf.end())) {
        const auto infe_version = file.u8(infe.content());
        // Entries before version 2 have no four-character item type to compare.
        if (name != "infe" || !infe_version || *infe_version < 2)
            continue;
        const unsigned id_width = *infe_version == 2 ? 2 : 4;
        const auto id = file.uint(infe.content() + 4, id_width);
        // The type follows the id and a 2-byte protection index, so in version 2 it lies 4 + 2 + 2
        // = 8 bytes into the content.
        if (id && file.has_text(infe.content() + 4 + id_width + 2, "Exif"))
            return static_cast<std::uint32_t>(*id);
    }
    return std::nullopt;
}

// Where the item's bytes lie in the file, from the item location box; only
// one extent in the file itself is taken.
std::optional<std::pair<std::uint64_t, std::uint64_t>> item_extent(const BoundedBytes& file, const Box& iloc,
                                                                   std::uint32_t item)
{
    std::uint64_t at = iloc.content();
    const auto version = file.u8(at);
    const auto sizes = file.u8(at + 4);
    const auto more_sizes = file.u8(at + 5);
    if (!version || *version > 2 || !sizes || !more_sizes)
        return std::nullopt;
    // Each nibble is a field width in bytes: 0x44 then 0x40 gives offsets, lengths and bases of 4
    // bytes each.
    const unsigned offset_size = *sizes >> 4, length_size = *sizes & 0xF, base_size = *more_sizes >> 4;
    // Version 0 has no extent index, and its low nibble is reserved.
    const unsigned index_size = *version >= 1 ? (*more_sizes & 0xF) : 0;
    for (const unsigned width : {offset_size, length_size, base_size, index_size}) {
        if (width != 0 && width != 4 && width != 8)
            return std::nullopt;
    }
    at += 6;
    const unsigned count_width = *version < 2 ? 2 : 4;
    const auto count = file.uint(at, count_width);
    if (!count)
        return std::nullopt;
    at += count_width;
    for (std::uint64_t i = 0; i < *count; ++i) {
        const auto id = file.uint(at, count_width);
        if (!id)
            return std::nullopt;
        at += count_width;
        std::uint64_t method = 0;
        if (*version >= 1) {
            const auto field = file.u16(at);
            if (!field)
                return std::nullopt;
            method = *field & 0xF;
            at += 2;
        }
        const auto reference = file.u16(at);
        const auto base = file.uint(at + 2, base_size);
        const auto extents = file.u16(at + 2 + base_size);
        if (!reference || !base || !extents)
            return std::nullopt;
        at += 2 + base_size + 2;
        const std::uint64_t extent_size = index_size + offset_size + length_size;
        if (*id == item) {
            // Other construction methods, a nonzero data reference or several extents mean the
            // bytes are not one run at a plain offset in this file.
            if (method != 0 || *reference != 0 || *extents != 1)
                return std::nullopt;
            const auto offset = file.uint(at + index_size, offset_size);
            const auto length = file.uint(at + index_size + offset_size, length_size);
            // Tested before the addition below, which could otherwise wrap to a small, plausible
            // offset.
            if (!offset || !length || *base > ~std::uint64_t{0} - *offset)
                return std::nullopt;
            return std::make_pair(*base + *offset, *length);
        }
        // Steps over another item's extents; two of them with 4-byte offsets and lengths and no
        // index take 16 bytes.
        at += extent_size * *extents;
    }
    return std::nullopt;
}

}  // namespace

// Failures throw here; nullopt is not returned.
std::optional<ExifDateEdits> heif_date_edits(std::span<const std::byte> bytes, const std::string& date)
{
    const BoundedBytes file(bytes);
    const auto top = boxes_in(file, 0, file.size());
    const std::optional<Box> meta = find_box(top, "meta");
    if (!meta)
        refuse("a HEIF file without a meta box");
    // The meta box has 4 bytes of version and flags before its child boxes.
    const auto inside = boxes_in(file, meta->content() + 4, meta->end());
    const std::optional<Box> iinf = find_box(inside, "iinf");
    const std::optional<Box> iloc = find_box(inside, "iloc");
    const std::optional<std::uint32_t> item = iinf ? exif_item(file, *iinf) : std::nullopt;
    if (!item || !iloc)
        refuse("a HEIF photo without Exif");
    const auto extent = item_extent(file, *iloc, *item);
    if (!extent || !file.holds(extent->first, extent->second))
        refuse("a HEIF photo whose Exif cannot be found");
    // the item starts with the distance from its end of the field to the TIFF header
    const auto [offset, length] = *extent;
    const auto to_header = file.u32(offset);
    // The length test comes first because length - 4 would wrap for shorter items. With length 100
    // and a distance of 6, the TIFF header is at offset + 10, and distances up to 96 pass.
    if (!to_header || length < 4 || *to_header > length - 4)
        refuse("a HEIF photo whose Exif cannot be read");
    std::optional<BlockEdits> block = edits_in_block(bytes, offset + 4 + *to_header, offset + length, date);
    if (!block)
        refuse("a HEIF photo whose Exif cannot be read");
    // the file's boxes give every item's place: nothing may grow
    if (block->appends())
        refuse("a HEIF photo without both dates");
    return ExifDateEdits{std::move(block->edits), std::move(block->exif_block)};
}

}  // namespace quorvel
