#pragma once

#include "test_files.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvel::test {

// A HEIF file taken apart into what its layout is made of, so that a test
// can lay the same items out another way: the item location box is written
// from `items`, with every place computed again, and so are the sizes of the
// boxes around it. Read from files whose top level is ftyp, meta and mdat
// boxes (as libheif writes them), or made by hand.
struct HeifLayout {
    Bytes ftyp;  // the whole box
    // meta's boxes in order, whole; "iloc" and "idat" are only placeholders
    // for the boxes written from the fields below
    std::vector<std::pair<std::string, Bytes>> meta_children;
    unsigned version = 1, offset_size = 4, length_size = 4, base_offset_size = 0;
    enum class Place {
        in_offsets,          // base offset 0, extent offsets from the file's start
        base_at_media_data,  // base offset at mdat's content, extent offsets from there
        in_base,             // one extent per item, its place in the base offset (offset_size 0)
    } place = Place::in_offsets;
    struct Extent {
        std::uint64_t at;  // in mdat's content (construction method 0) or idat's (1)
        std::uint64_t length;
    };
    struct Item {
        std::uint32_t id;
        unsigned method;
        std::vector<Extent> extents;
    };
    std::vector<Item> items;
    Bytes idat;  // content
    Bytes mdat;  // content
    // How mdat gives its size: in 32 bits, as 0 (the box runs to the end of
    // the file, allowed for the last box only), or in 64 bits after the
    // type (a size field of 1).
    enum class MediaDataSize { exact, to_the_end, large } mdat_size = MediaDataSize::exact;
    Bytes more_media_data;  // whole boxes after mdat (only mdat boxes)

    Item* find(std::uint32_t id);
};

HeifLayout read_heif_layout(const Bytes& file);
Bytes write_heif(const HeifLayout& layout);

// An item's bytes, extent after extent, as readers take them.
Bytes item_bytes(const HeifLayout& layout, std::uint32_t id);

// A box: size, type, content; a full box has version and flags first.
Bytes box(const char* type, const Bytes& content);
Bytes full_box(const char* type, std::uint8_t version, std::uint32_t flags, const Bytes& content);
Bytes big_endian(std::uint64_t value, unsigned width);

// Adds an item info box (whole, as `infe`) to the layout's iinf.
void add_item_info(HeifLayout& layout, const Bytes& infe);

// The id of the first item of a type in iinf, and the primary item's.
std::optional<std::uint32_t> item_of_type(const HeifLayout& layout, const char* type);
std::uint32_t primary_item(const HeifLayout& layout);
// Whether iref links `from` to `to` with a reference of `type`.
bool references(const HeifLayout& layout, const char* type, std::uint32_t from, std::uint32_t to);

// A small stand-in for a motion photo's video: an MP4 file type box and
// media data.
Bytes tiny_video();
// The HEIC (ftyp, meta, mdat, as libheif writes it) made a motion photo as
// Samsung phones write them: an XMP item whose Container:Directory lists
// the primary image (its padding the 8 bytes of the box header before the
// video) and last the video of `video.size()` bytes, found by counting
// back from the end of the file; the video in an 'mpvd' box at the end.
// The item locations are written in their plainest form (4-byte places and
// lengths, no base offsets), which exiv2 follows too.
Bytes motion_photo(const Bytes& heic, const Bytes& video);
// The video's length as the last item of the Container:Directory in the
// file's XMP gives it; nothing without one.
std::optional<std::uint64_t> motion_photo_video_length(const Bytes& file);

// libheif's command-line tools, as an independent writer and reader.
bool heif_tools_available();
// The HEIC heif-enc makes of a JPEG (its Exif carried over).
Bytes heif_encoded(const std::filesystem::path& folder, const Bytes& jpeg);
// What heif-info says of a file, and the pixels heif-convert decodes from it
// (ImageMagick's signature of the PNG it writes); "" where it fails.
std::string heif_info(const std::filesystem::path& file);
std::string heif_decoded_pixels(const std::filesystem::path& file);

}  // namespace quorvel::test
