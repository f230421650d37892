#pragma once

#include "iso_boxes.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quorvel {

// Refuses a HEIF file the editor cannot change in place (FailureCause
// not_writable_kind, with `why` as the message).
[[noreturn]] void refuse_heif(const char* why);

// The item location box (iloc) of a HEIF file, field by field, so that it
// can be written out again with some places changed.
struct HeifExtent {
    std::uint64_t index = 0;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};
struct HeifItemLocation {
    std::uint32_t id = 0;
    std::uint16_t method_field = 0;  // versions 1 and 2: 12 reserved bits, then the construction method
    std::uint16_t data_reference = 0;
    std::uint64_t base_offset = 0;
    std::vector<HeifExtent> extents;
    unsigned construction_method() const { return method_field & 0xF; }
    // In this file, at base_offset + extent offset (not in idat, not
    // relative to another item, not in another file).
    bool in_file() const { return construction_method() == 0 && data_reference == 0; }
};
struct HeifItemLocations {
    std::uint8_t version = 0;
    std::uint32_t flags = 0;
    unsigned offset_size = 0, length_size = 0, base_offset_size = 0, index_size = 0;
    std::uint8_t reserved = 0;  // version 0: the four bits where later versions keep index_size
    std::vector<HeifItemLocation> items;
    const HeifItemLocation* find(std::uint32_t id) const;
};

// The iloc box as it reads; nothing for one that cannot be read whole.
std::optional<HeifItemLocations> read_item_locations(std::span<const std::byte> file, const IsoBox& iloc);
// The iloc box written out: the same bytes for locations as read. Nothing
// where a value does not fit its field.
std::optional<std::vector<std::byte>> item_locations_box(const HeifItemLocations& locations);

// What the top-level meta box of a HEIF file holds about its items.
struct HeifMeta {
    std::vector<IsoBox> top;  // the file's top-level boxes
    IsoBox meta;
    std::vector<IsoBox> children;  // of meta
    IsoBox iinf;
    std::uint8_t iinf_version = 0;
    std::vector<IsoBox> item_infos;  // iinf's infe boxes
    IsoBox iloc;
    HeifItemLocations locations;
    std::optional<IsoBox> iref, idat;
    std::optional<std::uint32_t> primary_item;  // from pitm
    std::optional<std::uint32_t> exif_item;     // the first infe of type 'Exif'
    bool exif_item_protected = false;           // its infe names a protection scheme
    std::uint32_t largest_item_id = 0;          // over iinf, iloc and pitm
};

// Reads the meta box; throws ConversionFailure for a file whose boxes cannot
// be read or that has no (or more than one) meta box with iinf and iloc.
HeifMeta read_heif_meta(std::span<const std::byte> file);

// A stretch of the file.
struct FileRange {
    std::uint64_t offset;
    std::uint64_t length;
    std::uint64_t end() const { return offset + length; }
};

// Where an item's bytes lie in the file, extent by extent: inside the
// content of a top-level mdat box, or of the meta box's idat. Nothing for an
// item whose extents lie elsewhere (over a box's header, in another file,
// in another item), are empty, or overlap one another.
std::optional<std::vector<FileRange>> item_data_ranges(const HeifMeta& meta, const HeifItemLocation& item);

}  // namespace quorvel
