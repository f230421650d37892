#include "heif_format.h"

#include "block_edits.h"
#include "bounded_bytes.h"
#include "conversion_failure.h"
#include "heif_exif_item_at_end.h"
#include "heif_exiv2_reading.h"
#include "heif_items.h"
#include "tiff_date_edits.h"

#include <algorithm>

namespace quorvel {
namespace {

// HEIF keeps its Exif as an item of the top-level meta box, found through
// the item information (iinf) and item location (iloc) boxes inside it. The
// item's bytes may lie in media data or in the meta box's own item data
// (idat), in one extent or several.

// The Exif item's bytes, extent after extent, and where each lies in the file.
struct ItemBytes {
    std::vector<std::byte> bytes;
    std::vector<FileRange> ranges;
};

ItemBytes exif_item_bytes(std::span<const std::byte> file, const HeifMeta& meta, std::uint32_t exif_id)
{
    const HeifItemLocation* location = meta.locations.find(exif_id);
    const auto ranges = location ? item_data_ranges(meta, *location) : std::nullopt;
    if (!ranges)
        refuse_heif("a HEIF photo whose Exif cannot be found");
    // where another item's bytes share the Exif's, a date written there would change them too
    for (const HeifItemLocation& other : meta.locations.items) {
        const auto theirs = other.id == exif_id ? std::nullopt : item_data_ranges(meta, other);
        for (const FileRange& a : theirs.value_or(std::vector<FileRange>{})) {
            for (const FileRange& b : *ranges) {
                if (a.offset < b.end() && b.offset < a.end())
                    refuse_heif("a HEIF photo whose Exif shares its bytes with another item");
            }
        }
    }
    ItemBytes item;
    item.ranges = *ranges;
    for (const FileRange& range : *ranges)
        item.bytes.insert(item.bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(range.offset),
                          file.begin() + static_cast<std::ptrdiff_t>(range.end()));
    return item;
}

// Edits of the item's bytes moved to the places those bytes lie in the file;
// only overwrites, split where they cross from one extent to the next.
ByteEdits in_file(const ByteEdits& edits, const std::vector<FileRange>& ranges)
{
    ByteEdits out;
    for (const ByteEdit& edit : edits) {
        std::uint64_t at = edit.offset;  // in the item
        size_t from = 0;                 // in edit.inserted
        std::uint64_t start = 0;         // of the current range, in the item
        for (const FileRange& range : ranges) {
            while (from < edit.inserted.size() && at >= start && at < start + range.length) {
                const std::uint64_t here = std::min<std::uint64_t>(edit.inserted.size() - from, start + range.length - at);
                const auto piece = edit.inserted.begin() + static_cast<std::ptrdiff_t>(from);
                out.push_back({range.offset + (at - start), here,
                               std::vector<std::byte>(piece, piece + static_cast<std::ptrdiff_t>(here))});
                at += here;
                from += static_cast<size_t>(here);
            }
            start += range.length;
        }
    }
    return out;
}

// The bytes of every item of the file that lies in it whole.
std::vector<std::vector<std::byte>> item_contents(std::span<const std::byte> file, const HeifMeta& meta)
{
    std::vector<std::vector<std::byte>> contents;
    for (const HeifItemLocation& item : meta.locations.items) {
        const std::optional<std::vector<FileRange>> ranges = item_data_ranges(meta, item);
        if (!ranges)
            continue;
        std::vector<std::byte>& bytes = contents.emplace_back();
        for (const FileRange& range : *ranges)
            bytes.insert(bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(range.offset),
                         file.begin() + static_cast<std::ptrdiff_t>(range.end()));
    }
    return contents;
}

// exiv2 picks its Exif and XMP by rules of its own (see exiv2_heif_reads).
// The copy must read to it as the source does, but for the new dates: the
// same XMP, and as Exif only the edited structure, where it read the one
// the editor edits, or none.
void refuse_where_exiv2_reads_otherwise(std::span<const std::byte> file, const HeifMeta& meta, const ExifDateEdits& edits,
                                        const std::optional<std::vector<std::byte>>& edited_exif)
{
    ByteEdits ordered = edits.edits;
    if (!put_in_order(ordered, file.size()))
        return;  // refused as it is handed back
    const FileReader source{file.size(), [&](std::uint64_t at, std::uint64_t length) {
                                const std::uint64_t from = std::min<std::uint64_t>(at, file.size());
                                const auto piece = file.subspan(static_cast<size_t>(from),
                                                                static_cast<size_t>(std::min(length, file.size() - from)));
                                return std::vector<std::byte>(piece.begin(), piece.end());
                            }};
    const FileReader copy{size_after(ordered, file.size()), [&](std::uint64_t at, std::uint64_t length) {
                              return edited_range(file, ordered, at, length);
                          }};
    // a source exiv2 cannot open counts as one it reads nothing from
    const auto opened = exiv2_heif_reads(source);
    const auto before = opened.value_or(std::vector<Exiv2MetadataRead>{});
    const auto after = exiv2_heif_reads(copy);
    if (!after) {
        if (opened)
            refuse_heif("a HEIF file exiv2 could no longer open once edited");
        return;
    }
    using Kind = Exiv2MetadataRead::Kind;
    const auto decoded = [](const std::vector<Exiv2MetadataRead>& reads, Kind kind) {
        std::vector<std::vector<std::byte>> out;
        for (const Exiv2MetadataRead& read : reads) {
            if (read.kind == kind)
                out.push_back(read.bytes);
        }
        return out;
    };
    // exiv2 may find an XMP item in the copy that it missed in the source
    // (it looks for the XMP among the items it reads before the Exif): the
    // photo always held it, so a reader loses nothing. What it read in the
    // source it must read still, and nothing that is no item of the source.
    const auto xmp_before = decoded(before, Kind::xmp);
    const auto xmp_after = decoded(*after, Kind::xmp);
    const std::vector<std::vector<std::byte>> items = item_contents(file, meta);
    const auto is_in = [](const std::vector<std::vector<std::byte>>& all, const std::vector<std::byte>& one) {
        return std::find(all.begin(), all.end(), one) != all.end();
    };
    if (!std::all_of(xmp_before.begin(), xmp_before.end(), [&](const auto& xmp) { return is_in(xmp_after, xmp); }) ||
        !std::all_of(xmp_after.begin(), xmp_after.end(),
                     [&](const auto& xmp) { return is_in(xmp_before, xmp) || is_in(items, xmp); }))
        refuse_heif("a HEIF file whose XMP exiv2 would read otherwise once edited");
    const auto exif_before = decoded(before, Kind::exif);
    const auto exif_after = decoded(*after, Kind::exif);
    const bool took_the_edited = std::all_of(exif_before.begin(), exif_before.end(), [&](const auto& exif) {
        return edited_exif && exif == *edited_exif;
    });
    const bool reads_the_edit = std::all_of(exif_after.begin(), exif_after.end(),
                                            [&](const auto& exif) { return exif == edits.exif_block; });
    const bool as_many = exif_after.size() == exif_before.size() || (exif_before.empty() && exif_after.size() == 1);
    if (!took_the_edited || !reads_the_edit || !as_many)
        refuse_heif("a HEIF file whose Exif exiv2 takes from another item than the editor");
}

// exiftool reads an Exif item only where it is unprotected and lies in this
// file's media data (construction method 0); of any other it warns and reads
// no Exif at all. The new dates would then reach other readers alone, and an
// item that grows, moved to media data, would bring exiftool an Exif it
// never read in the source: readers disagree about the dates either way.
// An item located twice is located by exiftool's last entry for it, by the
// editor's first: readers disagree about where it lies.
void refuse_where_exiftool_reads_no_exif(const HeifMeta& meta)
{
    const HeifItemLocation* location = meta.locations.find(*meta.exif_item);
    if (meta.exif_item_protected || (location && location->construction_method() != 0))
        throw ConversionFailure(FailureCause::metadata_not_kept,
                                "a HEIF photo whose Exif item exiftool does not read (in item data, or protected)");
    const auto& items = meta.locations.items;
    if (std::count_if(items.begin(), items.end(), [&](const HeifItemLocation& i) { return i.id == *meta.exif_item; }) > 1)
        throw ConversionFailure(FailureCause::metadata_not_kept, "a HEIF photo whose Exif item is located twice");
}

ExifDateEdits edits_of(std::span<const std::byte> file, const HeifMeta& meta, const std::string& date,
                       std::optional<std::vector<std::byte>>& edited_exif)
{
    if (!meta.exif_item) {
        std::vector<std::byte> exif_block = minimal_exif_block(date);
        std::vector<std::byte> item = encode_uint(0, 4, false);  // the TIFF header right after this field
        item.insert(item.end(), exif_block.begin(), exif_block.end());
        return ExifDateEdits{exif_item_at_end(file, meta, item), std::move(exif_block)};
    }

    refuse_where_exiftool_reads_no_exif(meta);
    const ItemBytes item = exif_item_bytes(file, meta, *meta.exif_item);
    // the item starts with the distance from the end of that field to the TIFF header
    const BoundedBytes bytes(item.bytes);
    const auto to_header = bytes.u32(0);
    if (!to_header || *to_header > item.bytes.size() - 4)
        refuse_heif("a HEIF photo whose Exif cannot be read");
    const std::uint64_t tiff_start = 4 + std::uint64_t{*to_header};
    edited_exif.emplace(item.bytes.begin() + static_cast<std::ptrdiff_t>(tiff_start), item.bytes.end());
    std::optional<BlockEdits> block = edits_in_block(item.bytes, tiff_start, item.bytes.size(), date);
    if (!block)
        refuse_heif("a HEIF photo whose Exif cannot be read");
    if (!block->appends()) {
        for (const ByteEdit& edit : block->edits) {
            if (edit.inserted.size() != edit.removed)
                refuse_heif("a HEIF photo whose Exif cannot be read");
        }
        return ExifDateEdits{in_file(block->edits, item.ranges), std::move(block->exif_block)};
    }
    // the grown Exif does not fit where the item lies: the whole item goes to the end
    std::vector<std::byte> moved(item.bytes.begin(), item.bytes.begin() + static_cast<std::ptrdiff_t>(tiff_start));
    moved.insert(moved.end(), block->exif_block.begin(), block->exif_block.end());
    return ExifDateEdits{exif_item_at_end(file, meta, moved), std::move(block->exif_block)};
}

}  // namespace

std::optional<ExifDateEdits> heif_date_edits(std::span<const std::byte> file, const std::string& date)
{
    const HeifMeta meta = read_heif_meta(file);
    std::optional<std::vector<std::byte>> edited_exif;  // the source's, as the editor takes it
    ExifDateEdits edits = edits_of(file, meta, date, edited_exif);
    refuse_where_exiv2_reads_otherwise(file, meta, edits, edited_exif);
    return edits;
}

}  // namespace quorvel
