#include "heif_format.h"

#include "bounded_bytes.h"
#include "byte_comparison.h"
#include "conversion_failure.h"
#include "heif_items.h"
#include "iso_boxes.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quorvel {

using namespace byte_comparison;

namespace {

// HEIF: the top-level boxes, the meta box's children and every item's data
// the same, but the Exif item, the boxes that list and locate items, and
// media data boxes appended for the Exif.

HeifMeta meta_of(Bytes file)
{
    try {
        return read_heif_meta(file);
    } catch (const ConversionFailure&) {
        differs("its meta box cannot be read");
    }
}

std::vector<FileRange> exif_ranges(const HeifMeta& meta)
{
    const HeifItemLocation* location = meta.exif_item ? meta.locations.find(*meta.exif_item) : nullptr;
    const auto ranges = location ? item_data_ranges(meta, *location) : std::nullopt;
    return ranges.value_or(std::vector<FileRange>{});
}

// A box's content in both files, but the bytes of the source's Exif item.
bool same_but_exif(Bytes source, const IsoBox& a, Bytes copy, const IsoBox& b, const std::vector<FileRange>& exif)
{
    if (a.size - a.header != b.size - b.header)
        return false;
    std::uint64_t at = a.content();
    const auto same_until = [&](std::uint64_t end) {
        const bool result =
            end <= at || same(part(source, at, end - at), part(copy, b.content() + (at - a.content()), end - at));
        return result;
    };
    std::vector<FileRange> inside;
    for (const FileRange& r : exif) {
        if (r.offset >= a.content() && r.end() <= a.end())
            inside.push_back(r);
    }
    std::sort(inside.begin(), inside.end(), [](const FileRange& x, const FileRange& y) { return x.offset < y.offset; });
    for (const FileRange& r : inside) {
        if (!same_until(r.offset))
            return false;
        at = std::max(at, r.end());
    }
    return same_until(a.end());
}

std::vector<std::byte> item_bytes(Bytes file, const std::vector<FileRange>& ranges)
{
    std::vector<std::byte> bytes;
    for (const FileRange& r : ranges) {
        const Bytes piece = part(file, r.offset, r.length);
        bytes.insert(bytes.end(), piece.begin(), piece.end());
    }
    return bytes;
}

// The box with its last `length` bytes left out.
IsoBox without_tail(IsoBox box, std::uint64_t length)
{
    box.size -= length;
    return box;
}

}  // namespace

void check_edited_heif(Bytes source, Bytes copy)
{
    const HeifMeta a = meta_of(source);
    const HeifMeta b = meta_of(copy);
    const std::vector<FileRange> exif = exif_ranges(a);
    const std::vector<FileRange> new_exif = exif_ranges(b);

    // top-level boxes: the source's, in order, but media data boxes that
    // hold the copy's Exif item alone, added wherever the editor put them
    // (at the end, or before boxes of no item that close the file, such as
    // a motion photo's video or an empty media data box); a last media data
    // box that runs to the end of the file may end in the copy's Exif item
    // instead
    const auto holds_the_new_exif = [&](const IsoBox& box) {
        return box.type == "mdat" && new_exif.size() == 1 && new_exif.front().offset == box.content() &&
               new_exif.front().end() == box.end();
    };
    if (b.top.size() < a.top.size())
        differs("top-level boxes are missing");
    size_t added = b.top.size() - a.top.size();
    for (size_t i = 0, j = 0; i < b.top.size(); ++i) {
        const IsoBox& y = b.top[i];
        if (added > 0 && holds_the_new_exif(y)) {
            --added;
            continue;
        }
        if (j == a.top.size())
            differs("a box other than media data added");
        const IsoBox& x = a.top[j++];
        if (x.type != y.type)
            differs("top-level boxes in another order");
        if (x.type == "meta")
            continue;
        std::uint64_t grown = 0;
        if (x.sized_to_end && y.sized_to_end && i + 1 == b.top.size() && y.size > x.size) {
            grown = y.size - x.size;
            if (new_exif.size() != 1 || new_exif.front().offset != y.end() - grown || new_exif.front().end() != y.end())
                differs("the " + x.type + " box running to the end grew by more than the Exif");
        }
        if (!same_but_exif(source, x, copy, without_tail(y, grown), x.type == "mdat" ? exif : std::vector<FileRange>{}))
            differs("the " + x.type + " box changed");
    }

    // the meta box's children: the same, but those that list, locate and
    // link items
    static const std::set<std::string> item_lists = {"iinf", "iloc", "iref", "idat"};
    std::vector<const IsoBox*> kids_a, kids_b;
    for (const IsoBox& box : a.children) {
        if (!(box.type == "iref" && !b.iref) && !item_lists.count(box.type))
            kids_a.push_back(&box);
    }
    for (const IsoBox& box : b.children) {
        if (!item_lists.count(box.type))
            kids_b.push_back(&box);
    }
    if (!std::equal(kids_a.begin(), kids_a.end(), kids_b.begin(), kids_b.end(), [&](const IsoBox* x, const IsoBox* y) {
            return x->type == y->type && same(part(source, x->offset, x->size), part(copy, y->offset, y->size));
        }))
        differs("a box in meta changed");
    if (a.iref && a.exif_item && (!b.iref || !same(part(source, a.iref->offset, a.iref->size),
                                                    part(copy, b.iref->offset, b.iref->size))))
        differs("the item references changed");
    if (a.idat && (!b.idat || !same_but_exif(source, *a.idat, copy, *b.idat, exif)))
        differs("the item data box changed");

    // item information and every item's data, but the Exif's
    const auto infos_but_exif = [](Bytes file, const HeifMeta& meta) {
        std::vector<Bytes> infos;
        for (const IsoBox& infe : meta.item_infos) {
            const bool is_exif = meta.exif_item && [&] {
                const BoundedBytes bytes(file);
                const auto version = bytes.u8(infe.content());
                const auto id = version && *version >= 3 ? bytes.u32(infe.content() + 4)
                                                         : std::optional<std::uint32_t>(bytes.u16(infe.content() + 4));
                return id && *id == *meta.exif_item;
            }();
            if (!is_exif)
                infos.push_back(part(file, infe.offset, infe.size));
        }
        return infos;
    };
    const std::vector<Bytes> infos_a = infos_but_exif(source, a);
    const std::vector<Bytes> infos_b = infos_but_exif(copy, b);
    if (!std::equal(infos_a.begin(), infos_a.end(), infos_b.begin(), infos_b.end(), same))
        differs("the item information changed");
    if (a.primary_item != b.primary_item || a.exif_item.has_value() > b.exif_item.has_value() ||
        (a.exif_item && a.exif_item != b.exif_item))
        differs("another primary or Exif item");
    for (const HeifItemLocation& item : a.locations.items) {
        if (a.exif_item && item.id == *a.exif_item)
            continue;
        const HeifItemLocation* moved = b.locations.find(item.id);
        const auto before = item_data_ranges(a, item);
        const auto after = moved ? item_data_ranges(b, *moved) : std::nullopt;
        if (!moved || before.has_value() != after.has_value() ||
            (before && item_bytes(source, *before) != item_bytes(copy, *after)))
            differs("item " + std::to_string(item.id) + "'s data changed");
    }
    if (b.locations.items.size() != a.locations.items.size() + (a.exif_item ? 0 : 1))
        differs("another number of items");
}

}  // namespace quorvel
