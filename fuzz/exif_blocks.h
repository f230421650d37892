#pragma once

// Where each reader finds a file's Exif (TIFF) structures, found here on
// the fuzz targets' own terms rather than through the editor's choices, so
// that an oracle does not share the editor's mistakes (only the walks of
// JPEG segments, HEIF items and PNG raw profiles are the project's own).
// - JPEG: exiv2 reads the first APP1 opening "Exif\0\0"; exiftool every
//   APP1 opening "Exif\0" in any letter case, up to 4 bytes in, the TIFF
//   header a byte after it (the last one wins).
// - PNG: exiv2 reads every eXIf chunk, and cannot open a file whose eXIf
//   starts with "Exif\0\0"; a raw profile in a text chunk (its keyword's
//   first 21 characters) only behind "Exif\0\0" and only while it has read
//   no Exif before. exiftool reads every eXIf chunk, behind "Exif\0\0" or
//   not, and every raw profile under the exact keyword, behind "Exif\0\0"
//   or opening with the TIFF header.
// - WebP: exiv2 reads every chunk coded EXIF in any letter case that starts
//   inside the RIFF size, from where a search of its data first finds
//   FF 01 FF E1, else "II*", else "MM\0*"; exiftool every EXIF chunk, those
//   past the RIFF size too, behind "Exif\0\0" or not.
// - Photoshop: the Exif image resource; HEIF: the first Exif item; a TIFF
//   is its own structure. JPEG 2000's Exif box is not looked for.
#include "bounded_bytes.h"
#include "conversion_failure.h"
#include "heif_items.h"
#include "image_type.h"
#include "iso_boxes.h"
#include "jpeg_exif_header.h"
#include "jpeg_layout.h"
#include "png_text_exif.h"
#include "tiff_reading.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvel::fuzz {

struct ExifBlockFound {
    std::string where;  // the kind of segment, chunk or resource, and its rank among them
    std::vector<std::byte> bytes;
    TiffSetting setting = TiffSetting::embedded_block;
};

namespace exif_blocks_detail {

using Bytes = std::span<const std::byte>;

inline std::vector<std::byte> copied(Bytes bytes)
{
    return {bytes.begin(), bytes.end()};
}

// Where exiftool takes the TIFF header to start in an APP1 payload: after
// "Exif\0" and one more byte, up to 4 bytes in, in any letter case.
inline std::optional<std::uint64_t> exiftool_exif_start(Bytes payload)
{
    static const char exif[] = "exif";
    for (std::uint64_t skip = 0; skip <= 4 && skip + 6 <= payload.size(); ++skip) {
        bool match = payload[skip + 4] == std::byte{0};
        for (std::uint64_t i = 0; i < 4 && match; ++i)
            match = std::tolower(static_cast<unsigned char>(payload[skip + i])) == exif[i];
        if (match)
            return skip + 6;
    }
    return std::nullopt;
}

using Blocks = std::vector<ExifBlockFound>;

inline ExifBlockFound found(std::string where, Bytes bytes)
{
    return ExifBlockFound{std::move(where), copied(bytes)};
}

inline Blocks jpeg_blocks(Bytes file, TiffReader reader)
{
    const JpegScan scan = find_start_of_scan(file);
    const auto* layout = std::get_if<StartOfScan>(&scan);
    if (!layout)
        return {};
    Blocks blocks;
    for (const JpegSegment& segment : exif_segments(file, layout->segments)) {
        if (segment.end() > file.size() || segment.size < 4)
            continue;
        const Bytes payload = file.subspan(static_cast<size_t>(segment.payload()), static_cast<size_t>(segment.size - 4));
        const std::string where = "APP1 " + std::to_string(blocks.size());
        if (reader == TiffReader::exiv2) {
            if (exif_header_of(file, segment) == ExifHeader::standard)
                return {found(where, payload.subspan(exif_header_size))};
        } else if (const std::optional<std::uint64_t> start = exiftool_exif_start(payload)) {
            blocks.push_back(found(where, payload.subspan(static_cast<size_t>(*start))));
        }
    }
    return blocks;
}

inline bool has_exif_header(Bytes data)
{
    return BoundedBytes(data).has(0, exif_header, exif_header_size);
}

inline Blocks png_blocks(Bytes file, TiffReader reader)
{
    const BoundedBytes png(file);
    Blocks blocks;
    int chunks = 0, texts = 0;
    for (std::uint64_t at = 8; png.holds(at, 8);) {
        const std::uint64_t length = *png.u32(at);
        const std::optional<std::string> type = png.text(at + 4, 4);
        const auto data = png.range(at + 8, length);
        if (!data || png.has_text(at + 4, "IEND"))
            break;
        if (*type == "eXIf") {
            const bool prefixed = has_exif_header(*data);
            if (reader == TiffReader::exiv2 && prefixed)
                return {};  // exiv2 cannot open the file at all
            blocks.push_back(found("eXIf " + std::to_string(chunks++), prefixed ? data->subspan(exif_header_size) : *data));
        } else if (*type == "tEXt" || *type == "zTXt" || *type == "iTXt") {
            const PngExifKeyword keyword = png_exif_keyword(*data);
            const bool taken = reader == TiffReader::exiv2 ? keyword != PngExifKeyword::none && blocks.empty()
                                                           : keyword == PngExifKeyword::exact;
            const std::optional<PngTextExif> text = taken ? read_png_text_exif(*type, *data) : std::nullopt;
            const std::optional<std::uint64_t> start = text ? tiff_start_in_profile(text->profile) : std::nullopt;
            if (start && (reader == TiffReader::exiftool || *start == exif_header_size))
                blocks.push_back(found("text " + std::to_string(texts++),
                                       std::span<const std::byte>(text->profile).subspan(static_cast<size_t>(*start))));
        }
        at += 12 + length;
    }
    return blocks;
}

// Where exiv2 starts reading an EXIF chunk's data: the first place a search
// finds each of its markers at, tried in turn, never in the last bytes.
inline std::optional<std::uint64_t> exiv2_webp_start(Bytes data)
{
    const BoundedBytes bytes(data);
    for (const std::string_view marker : {std::string_view("\xFF\x01\xFF\xE1", 4), std::string_view("II*", 3),
                                          std::string_view("MM\0*", 4)}) {
        for (std::uint64_t at = 0; at + marker.size() < data.size(); ++at) {
            if (bytes.has(at, marker.data(), marker.size()))
                return at;
        }
    }
    return std::nullopt;
}

inline Blocks webp_blocks(Bytes file, TiffReader reader)
{
    const BoundedBytes riff(file, true);
    // exiv2 reads no chunk that starts past the RIFF size; exiftool reads on
    const std::uint64_t end =
        reader == TiffReader::exiv2 ? std::min<std::uint64_t>(file.size(), 8 + riff.u32(4).value_or(0)) : file.size();
    Blocks blocks;
    for (std::uint64_t at = 12; at < end && riff.holds(at, 8);) {
        const std::uint64_t size = *riff.u32(at + 4);
        const std::string code = *riff.text(at, 4);
        const auto data = riff.range(at + 8, size);
        if (!data)
            break;
        std::string upper = code;
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        const std::string where = "EXIF " + std::to_string(blocks.size());
        if (reader == TiffReader::exiv2 && upper == "EXIF") {
            if (const std::optional<std::uint64_t> start = exiv2_webp_start(*data))
                blocks.push_back(found(where, data->subspan(static_cast<size_t>(*start))));
        } else if (reader == TiffReader::exiftool && code == "EXIF") {
            blocks.push_back(found(where, has_exif_header(*data) ? data->subspan(exif_header_size) : *data));
        }
        at += 8 + size + (size & 1);
    }
    return blocks;
}

// The image resources of a Photoshop file: "8BIM" (or an older program's
// signature), an id, a padded Pascal name, a size and the padded data.
inline Blocks photoshop_blocks(Bytes file)
{
    const BoundedBytes psd(file);
    const auto mode_size = psd.u32(26);
    if (!mode_size)
        return {};
    const std::uint64_t resources_at = 30 + std::uint64_t{*mode_size};
    const auto resources_size = psd.u32(resources_at);
    if (!resources_size)
        return {};
    const std::uint64_t end = resources_at + 4 + *resources_size;
    for (std::uint64_t at = resources_at + 4; at + 8 <= end && psd.holds(at, 8);) {
        if (!psd.has_text(at, "8BIM") && !psd.has_text(at, "PHUT") && !psd.has_text(at, "DCSR") &&
            !psd.has_text(at, "AgHg") && !psd.has_text(at, "MeSa"))
            return {};
        const std::uint16_t id = *psd.u16(at + 4);
        const auto name_length = psd.u8(at + 6);
        if (!name_length)
            return {};
        const std::uint64_t name_size = (std::uint64_t{*name_length} + 2) & ~std::uint64_t{1};
        const auto size = psd.u32(at + 6 + name_size);
        if (!size)
            return {};
        const std::uint64_t data_at = at + 6 + name_size + 4;
        if (id == 0x0422) {
            const auto data = psd.range(data_at, *size);
            return data ? Blocks{found("resource", *data)} : Blocks{};
        }
        at = data_at + *size + (*size & 1);
    }
    return {};
}

// A HEIF file's Exif item: its extents one after the other, then the TIFF
// header where the item's first field says.
inline Blocks heif_blocks(Bytes file)
{
    std::optional<HeifMeta> meta;
    try {
        meta = read_heif_meta(file);
    } catch (const ConversionFailure&) {
        return {};
    }
    if (!meta->exif_item)
        return {};
    const HeifItemLocation* location = meta->locations.find(*meta->exif_item);
    if (!location)
        return {};
    const std::optional<std::vector<FileRange>> ranges = item_data_ranges(*meta, *location);
    if (!ranges)
        return {};
    std::vector<std::byte> item;
    for (const FileRange& range : *ranges) {
        if (range.end() > file.size())
            return {};
        const Bytes piece = file.subspan(static_cast<size_t>(range.offset), static_cast<size_t>(range.length));
        item.insert(item.end(), piece.begin(), piece.end());
    }
    const auto to_header = BoundedBytes(item).u32(0);
    if (!to_header || *to_header > item.size() - 4)
        return {};
    return {found("item", std::span<const std::byte>(item).subspan(4 + *to_header))};
}

}  // namespace exif_blocks_detail

// The Exif structures `reader` reads in `file`, in the order it reads them;
// none where it finds none (or where they are not looked for).
inline std::vector<ExifBlockFound> exif_blocks_as(std::span<const std::byte> file, ImageType type, TiffReader reader)
{
    namespace detail = exif_blocks_detail;
    switch (type) {
    case ImageType::tiff:
        return {ExifBlockFound{"file", detail::copied(file), TiffSetting::whole_file}};
    case ImageType::jpeg:
        return detail::jpeg_blocks(file, reader);
    case ImageType::png:
        return detail::png_blocks(file, reader);
    case ImageType::webp:
        return detail::webp_blocks(file, reader);
    case ImageType::photoshop:
        return detail::photoshop_blocks(file);
    case ImageType::heif:
        return detail::heif_blocks(file);
    default:
        return {};
    }
}

}  // namespace quorvel::fuzz
