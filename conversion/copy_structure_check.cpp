#include "copy_structure_check.h"

#include "bounded_bytes.h"
#include "byte_comparison.h"
#include "conversion_failure.h"
#include "exif_header.h"
#include "heif_items.h"
#include "iso_boxes.h"
#include "jpeg_format.h"
#include "jpeg_layout.h"
#include "png_text_exif.h"
#include "psd_resources.h"
#include "tiff_reading.h"
#include "tiff_tags.h"
#include "tiff_format.h"
#include "tiff_structure_check.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace quorvel {

using namespace byte_comparison;

namespace {

// ---------------------------------------------------------------------------
// PNG: every chunk but eXIf the same; the eXIf chunk's CRC its data's.

struct PngChunks {
    std::vector<Bytes> chunks;  // each whole: length, type, data, CRC
    Bytes after_end;            // anything after IEND
};

std::optional<PngChunks> png_chunks(Bytes file)
{
    const BoundedBytes png(file);
    PngChunks result;
    for (std::uint64_t at = 8;;) {
        const auto length = png.u32(at);
        if (!length || !png.holds(at, 12 + std::uint64_t{*length}))
            return std::nullopt;
        result.chunks.push_back(part(file, at, 12 + std::uint64_t{*length}));
        at += 12 + std::uint64_t{*length};
        if (png.has_text(at - 8 - *length, "IEND")) {
            result.after_end = file.subspan(static_cast<size_t>(at));
            return result;
        }
    }
}

// Whether a whole chunk (length, type, data, CRC) is of `type`.
bool is_png_chunk(Bytes chunk, const char* type)
{
    return BoundedBytes(chunk).has(4, type, 4);
}

bool is_png_exif(Bytes chunk)
{
    return is_png_chunk(chunk, "eXIf");
}

bool is_png_image_data(Bytes chunk)
{
    return is_png_chunk(chunk, "IDAT");
}

bool crc_matches(Bytes chunk)
{
    const Bytes checked = chunk.subspan(4, chunk.size() - 8);
    uLong crc = crc32(0L, Z_NULL, 0);
    for (size_t done = 0; done < checked.size();) {
        const size_t piece = std::min<size_t>(checked.size() - done, 1u << 30);
        crc = crc32(crc, reinterpret_cast<const Bytef*>(checked.data() + done), static_cast<uInt>(piece));
        done += piece;
    }
    const auto stored = BoundedBytes(chunk).u32(chunk.size() - 4);
    return stored && *stored == static_cast<std::uint32_t>(crc);
}

// The index among `chunks` of the chunk that starts `at` bytes into `file`.
std::optional<size_t> png_chunk_at(const std::vector<Bytes>& chunks, Bytes file, std::uint64_t at)
{
    for (size_t i = 0; i < chunks.size(); ++i) {
        if (static_cast<std::uint64_t>(chunks[i].data() - file.data()) == at)
            return i;
    }
    return std::nullopt;
}

// Apple's iDOT chunk gives each run of image data by the offset of its IDAT
// chunk from iDOT's own start. Where an eXIf chunk before the data grows,
// the copy's iDOT may differ in those offsets alone, each still pointing
// at the IDAT chunk it pointed at in the source.
bool same_apple_runs(Bytes source, const std::vector<Bytes>& kept_a, size_t i, Bytes copy,
                     const std::vector<Bytes>& kept_b)
{
    const Bytes a = kept_a[i];
    const Bytes b = kept_b[i];
    if (!is_png_chunk(a, "iDOT") || a.size() != b.size() || !crc_matches(b))
        return false;
    const BoundedBytes in_a(a), in_b(b);
    const auto runs = in_a.u32(8);
    if (!runs || a.size() != 12 + 4 + std::uint64_t{*runs} * 12 || !same(a.subspan(0, 12), b.subspan(0, 12)))
        return false;
    for (std::uint64_t run = 0; run < *runs; ++run) {
        const std::uint64_t entry = 12 + run * 12;
        if (!same(a.subspan(static_cast<size_t>(entry), 8), b.subspan(static_cast<size_t>(entry), 8)))
            return false;
        const auto offset_a = in_a.u32(entry + 8);
        const auto offset_b = in_b.u32(entry + 8);
        if (!offset_a || !offset_b)
            return false;
        const auto target_a =
            png_chunk_at(kept_a, source, static_cast<std::uint64_t>(a.data() - source.data()) + *offset_a);
        const auto target_b = png_chunk_at(kept_b, copy, static_cast<std::uint64_t>(b.data() - copy.data()) + *offset_b);
        if (!target_a || target_a != target_b || !is_png_chunk(kept_b[*target_b], "IDAT"))
            return false;
    }
    return true;
}

// Whether a whole chunk is a text chunk under an Exif keyword every
// reader takes (see png_text_exif).
bool is_png_exif_text(Bytes chunk)
{
    return (is_png_chunk(chunk, "tEXt") || is_png_chunk(chunk, "zTXt") || is_png_chunk(chunk, "iTXt")) &&
           png_exif_keyword(chunk.subspan(8, chunk.size() - 12)) == PngExifKeyword::exact;
}

// The Exif (TIFF) structure of a whole eXIf chunk, after the "Exif\0\0"
// some writers put first.
Bytes png_exif_structure(Bytes chunk)
{
    const Bytes data = chunk.subspan(8, chunk.size() - 12);
    return BoundedBytes(data).has(0, exif_header, exif_header_size) ? data.subspan(exif_header_size) : data;
}

// A text chunk holding Exif comes through where it was, under the same
// keyword and in the same form, holding the copy's eXIf structure; the
// copy's eXIf stands before it, so that exiv2 reads the eXIf alone.
void check_png_exif_text(Bytes source_chunk, Bytes copy_chunk, Bytes copy_exif)
{
    const std::string type = *BoundedBytes(source_chunk).text(4, 4);
    const auto read = [](Bytes chunk) {
        return read_png_text_exif(*BoundedBytes(chunk).text(4, 4), chunk.subspan(8, chunk.size() - 12));
    };
    const std::optional<PngTextExif> a = read(source_chunk);
    const std::optional<PngTextExif> b = read(copy_chunk);
    if (!a || !b || !is_png_chunk(copy_chunk, type.c_str()) || !crc_matches(copy_chunk))
        differs("the text chunk holding Exif cannot be read as the source's");
    const std::optional<std::uint64_t> start_a = tiff_start_in_profile(a->profile);
    const std::optional<std::uint64_t> start_b = tiff_start_in_profile(b->profile);
    if (a->head != b->head || a->compressed != b->compressed || a->name != b->name || !start_a || start_a != start_b ||
        !std::equal(a->profile.begin(), a->profile.begin() + static_cast<std::ptrdiff_t>(*start_a), b->profile.begin()))
        differs("the text chunk holding Exif changed its form");
    const Bytes structure = Bytes(b->profile).subspan(static_cast<size_t>(*start_b));
    if (!same(structure, png_exif_structure(copy_exif)))
        differs("the text chunk and the eXIf chunk hold different Exif");
}

void check_png(Bytes source, Bytes copy)
{
    const std::optional<PngChunks> a = png_chunks(source);
    const std::optional<PngChunks> b = png_chunks(copy);
    if (!a || !b || !same(source.first(8), copy.first(8)))
        differs("its chunks cannot be read");
    std::vector<Bytes> kept_a, kept_b;
    const auto not_exif = [](Bytes c) { return !is_png_exif(c) && !is_png_exif_text(c); };
    std::copy_if(a->chunks.begin(), a->chunks.end(), std::back_inserter(kept_a), not_exif);
    std::copy_if(b->chunks.begin(), b->chunks.end(), std::back_inserter(kept_b), not_exif);
    if (kept_a.size() != kept_b.size() || !same(a->after_end, b->after_end))
        differs("a chunk other than eXIf changed");
    for (size_t i = 0; i < kept_a.size(); ++i) {
        if (!same(kept_a[i], kept_b[i]) && !same_apple_runs(source, kept_a, i, copy, kept_b))
            differs("a chunk other than eXIf changed");
    }
    const auto exif_b = std::find_if(b->chunks.begin(), b->chunks.end(), is_png_exif);
    if (exif_b == b->chunks.end() || std::count_if(b->chunks.begin(), b->chunks.end(), is_png_exif) != 1)
        differs("not one eXIf chunk");
    // where the source had it, or where the source had none or had it
    // behind the image data, before that data: right before it for one
    // that moved
    const auto exif_a = std::find_if(a->chunks.begin(), a->chunks.end(), is_png_exif);
    const auto image_data_a = std::find_if(a->chunks.begin(), a->chunks.end(), is_png_image_data);
    const auto image_data_b = std::find_if(b->chunks.begin(), b->chunks.end(), is_png_image_data);
    const bool stays = exif_a != a->chunks.end() && exif_a < image_data_a;
    if (stays ? exif_a - a->chunks.begin() != exif_b - b->chunks.begin()
              : exif_b > image_data_b || (exif_a != a->chunks.end() && exif_b + 1 != image_data_b))
        differs("the eXIf chunk moved");
    if (!crc_matches(*exif_b))
        differs("the eXIf chunk's CRC does not match its data");
    // a text chunk holding Exif stays among the other chunks where it was
    const auto text_a = std::find_if(a->chunks.begin(), a->chunks.end(), is_png_exif_text);
    const auto text_b = std::find_if(b->chunks.begin(), b->chunks.end(), is_png_exif_text);
    if (std::count_if(a->chunks.begin(), a->chunks.end(), is_png_exif_text) !=
            std::count_if(b->chunks.begin(), b->chunks.end(), is_png_exif_text) ||
        std::count_if(a->chunks.begin(), a->chunks.end(), is_png_exif_text) > 1)
        differs("another number of text chunks holding Exif");
    if (text_a == a->chunks.end())
        return;
    if (std::count_if(a->chunks.begin(), text_a, not_exif) != std::count_if(b->chunks.begin(), text_b, not_exif))
        differs("the text chunk holding Exif moved");
    if (text_b < exif_b)
        differs("the text chunk holding Exif stands before the eXIf chunk");
    check_png_exif_text(*text_a, *text_b, *exif_b);
}

// exiv2's rewrite of a PNG drops the chunks it reads metadata from and writes
// its own right after IHDR: an ICC profile, Exif, IPTC and XMP as text
// chunks under these keywords (compared as exiv2 does, by their start), the
// comment under "Description". eXIf chunks it drops without writing one.
// Text chunks whose keyword starts with "icc" (ImageMagick's "icc:model"
// and the like) exiv2 0.27 carries over, so they are compared as any other
// chunk (0.28 drops them, which the comparison then refuses).
bool is_png_metadata(Bytes chunk)
{
    if (is_png_exif(chunk) || is_png_chunk(chunk, "iCCP"))
        return true;
    if (!is_png_chunk(chunk, "tEXt") && !is_png_chunk(chunk, "zTXt") && !is_png_chunk(chunk, "iTXt"))
        return false;
    const BoundedBytes bytes(chunk);
    for (const char* keyword : {"Raw profile type exif", "Raw profile type APP1", "Raw profile type iptc",
                                "Raw profile type xmp", "XML:com.adobe.xmp", "Description"}) {
        if (bytes.has(8, keyword, std::char_traits<char>::length(keyword)))
            return true;
    }
    return false;
}

// The ICC profile an iCCP chunk holds, inflated; nothing where it cannot be
// read or would exceed any real profile.
std::optional<std::vector<std::byte>> icc_profile(Bytes chunk)
{
    constexpr size_t largest_profile = 64u << 20;
    const Bytes data = chunk.subspan(8, chunk.size() - 12);
    const auto name_end = std::find(data.begin(), data.end(), std::byte{0});
    if (data.end() - name_end < 2 || name_end[1] != std::byte{0})
        return std::nullopt;
    const Bytes compressed = data.subspan(static_cast<size_t>(name_end - data.begin()) + 2);
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return std::nullopt;
    stream.next_in = const_cast<Bytef*>(reinterpret_cast<const Bytef*>(compressed.data()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    std::vector<std::byte> profile;
    int result = Z_OK;
    while (result == Z_OK && profile.size() < largest_profile) {
        std::byte buffer[16384];
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        result = inflate(&stream, Z_NO_FLUSH);
        profile.insert(profile.end(), buffer, reinterpret_cast<std::byte*>(stream.next_out));
    }
    inflateEnd(&stream);
    if (result != Z_STREAM_END)
        return std::nullopt;
    return profile;
}

void check_png_rewrite(Bytes source, Bytes copy)
{
    const std::optional<PngChunks> a = png_chunks(source);
    const std::optional<PngChunks> b = png_chunks(copy);
    if (!a || !b || !same(source.first(8), copy.first(8)))
        differs("its chunks cannot be read");
    std::vector<Bytes> kept_a, kept_b;
    const auto not_metadata = [](Bytes c) { return !is_png_metadata(c); };
    std::copy_if(a->chunks.begin(), a->chunks.end(), std::back_inserter(kept_a), not_metadata);
    std::copy_if(b->chunks.begin(), b->chunks.end(), std::back_inserter(kept_b), not_metadata);
    if (!std::equal(kept_a.begin(), kept_a.end(), kept_b.begin(), kept_b.end(), same) ||
        !same(a->after_end, b->after_end))
        differs("a chunk other than the metadata changed");
    // exiv2 writes its metadata right after IHDR: from the image data on,
    // every chunk is the source's
    const auto image_data_a = std::find_if(a->chunks.begin(), a->chunks.end(), is_png_image_data);
    const auto image_data_b = std::find_if(b->chunks.begin(), b->chunks.end(), is_png_image_data);
    if (image_data_b == b->chunks.end())
        differs("no image data");
    if (!std::equal(image_data_a, a->chunks.end(), image_data_b, b->chunks.end(), same))
        differs("the chunks from the image data on changed");
    // photo apps read a PNG's Exif from its eXIf chunk alone, which exiv2
    // drops, writing the Exif into a text chunk
    if (std::any_of(a->chunks.begin(), a->chunks.end(), is_png_exif))
        differs("the eXIf chunk would become a text chunk that many readers do not look at");
    if (std::none_of(b->chunks.begin(), image_data_b, is_png_exif))
        differs("the new dates only in a text chunk, where photo apps do not look");
    // the profile readers take, the first, comes through alone
    const auto is_profile = [](Bytes c) { return is_png_chunk(c, "iCCP"); };
    const auto profile_a = std::find_if(a->chunks.begin(), a->chunks.end(), is_profile);
    const auto profile_b = std::find_if(b->chunks.begin(), b->chunks.end(), is_profile);
    if (std::count_if(b->chunks.begin(), b->chunks.end(), is_profile) > 1 ||
        (profile_a == a->chunks.end()) != (profile_b == b->chunks.end()))
        differs("another ICC profile");
    if (profile_a != a->chunks.end()) {
        const auto before = icc_profile(*profile_a);
        if (!before || before != icc_profile(*profile_b))
            differs("another ICC profile");
    }
}

// ---------------------------------------------------------------------------
// WebP: every chunk but EXIF the same; an extended header the same but for
// its Exif flag, or new where the source was a simple file.

constexpr std::uint8_t webp_exif_flag = 0x08;

struct RiffChunk {
    std::string code;
    Bytes whole;  // code, size, data and padding
};
struct RiffChunks {
    std::vector<RiffChunk> chunks;
    Bytes after_end;  // anything after the RIFF's end
};

std::optional<RiffChunks> riff_chunks(Bytes file)
{
    const BoundedBytes riff(file, true);
    const auto size = riff.u32(4);
    if (!size || !riff.has_text(0, "RIFF") || !riff.has_text(8, "WEBP") || !riff.holds(8, *size))
        return std::nullopt;
    const std::uint64_t end = 8 + std::uint64_t{*size};
    RiffChunks result;
    for (std::uint64_t at = 12; at < end;) {
        const auto length = riff.u32(at + 4);
        if (!length)
            return std::nullopt;
        const std::uint64_t whole = 8 + std::uint64_t{*length} + *length % 2;
        if (whole > end - at)
            return std::nullopt;
        result.chunks.push_back({*riff.text(at, 4), part(file, at, whole)});
        at += whole;
    }
    result.after_end = file.subspan(static_cast<size_t>(end));
    return result;
}

bool is_webp_exif(const RiffChunk& chunk)
{
    std::string upper = chunk.code;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper == "EXIF";
}

void check_webp(Bytes source, Bytes copy)
{
    const std::optional<RiffChunks> a = riff_chunks(source);
    const std::optional<RiffChunks> b = riff_chunks(copy);
    if (!a || !b)
        differs("its chunks cannot be read");
    if (!same(a->after_end, b->after_end))
        differs("the bytes after the RIFF changed");
    std::vector<RiffChunk> kept_a, kept_b;
    std::copy_if(a->chunks.begin(), a->chunks.end(), std::back_inserter(kept_a),
                 [](const RiffChunk& c) { return !is_webp_exif(c); });
    std::copy_if(b->chunks.begin(), b->chunks.end(), std::back_inserter(kept_b),
                 [](const RiffChunk& c) { return !is_webp_exif(c); });
    if (b->chunks.size() != kept_b.size() + 1)
        differs("not one EXIF chunk");
    // where the source had it (behind a new extended header), or after the image
    const auto exif_a = std::find_if(a->chunks.begin(), a->chunks.end(), is_webp_exif);
    const auto exif_b = std::find_if(b->chunks.begin(), b->chunks.end(), is_webp_exif);
    const bool new_header = a->chunks.empty() || a->chunks.front().code != "VP8X";
    const auto image = std::find_if(b->chunks.begin(), b->chunks.end(), [](const RiffChunk& c) {
        return c.code == "VP8 " || c.code == "VP8L" || c.code == "ANMF";
    });
    if (exif_a != a->chunks.end() ? exif_a - a->chunks.begin() + (new_header ? 1 : 0) != exif_b - b->chunks.begin()
                                  : exif_b < image)
        differs("the EXIF chunk moved");
    if (kept_b.empty() || kept_b.front().code != "VP8X" || b->chunks.front().code != "VP8X")
        differs("no extended header first");
    const Bytes header = kept_b.front().whole;
    const std::optional<std::uint8_t> flags = BoundedBytes(header).u8(8);
    if (!flags || (*flags & webp_exif_flag) == 0)
        differs("the extended header does not flag the Exif");
    if (!kept_a.empty() && kept_a.front().code == "VP8X") {
        std::vector<std::byte> flagged(kept_a.front().whole.begin(), kept_a.front().whole.end());
        if (flagged.size() >= 9)
            flagged[8] |= std::byte{webp_exif_flag};
        if (!same(flagged, header))
            differs("the extended header changed");
        kept_a.erase(kept_a.begin());
    }
    kept_b.erase(kept_b.begin());
    if (!std::equal(kept_a.begin(), kept_a.end(), kept_b.begin(), kept_b.end(),
                    [](const RiffChunk& x, const RiffChunk& y) { return same(x.whole, y.whole); }))
        differs("a chunk other than EXIF changed");
}

void check_rewritten_webp(Bytes source, Bytes copy, bool maker_note_decoded)
{
    check_webp(source, copy);
    const std::optional<RiffChunks> a = riff_chunks(source);
    const std::optional<RiffChunks> b = riff_chunks(copy);
    if (!a || !b)
        differs("its chunks cannot be read");
    const auto exif_of = [](const RiffChunks& riff) -> std::optional<Bytes> {
        const auto chunk = std::find_if(riff.chunks.begin(), riff.chunks.end(), is_webp_exif);
        if (chunk == riff.chunks.end())
            return std::nullopt;
        const auto length = BoundedBytes(chunk->whole, true).u32(4);
        Bytes block = chunk->whole.subspan(8, static_cast<size_t>(*length));
        if (BoundedBytes(block).has(0, exif_header, exif_header_size))
            block = block.subspan(static_cast<size_t>(exif_header_size));
        return block;
    };
    const std::optional<Bytes> exif_a = exif_of(*a);
    const std::optional<Bytes> exif_b = exif_of(*b);
    if (!exif_b)
        differs("no EXIF chunk");
    if (exif_a)
        check_rewritten_tiff(*exif_a, *exif_b, maker_note_decoded, TiffSetting::embedded_block);
}

// A Photoshop file as exiv2 rewrote it: the TIFF structure of its Exif
// resource holds what the source's held.
void check_rewritten_photoshop(Bytes source, Bytes copy, bool maker_note_decoded)
{
    constexpr std::uint16_t exif_resource = 0x0422;
    const std::vector<Bytes> exif_a = psd_resource_data(source, exif_resource);
    const std::vector<Bytes> exif_b = psd_resource_data(copy, exif_resource);
    if (exif_b.size() != 1)
        differs("not one Exif resource");
    if (exif_a.size() > 1)
        differs("two Exif resources in the source");
    if (exif_a.size() == 1)
        check_rewritten_tiff(exif_a.front(), exif_b.front(), maker_note_decoded, TiffSetting::embedded_block);
}

// ---------------------------------------------------------------------------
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

void check_heif(Bytes source, Bytes copy)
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

}  // namespace

void check_rewritten_structure(ImageType type, Bytes source, Bytes copy, bool maker_note_decoded)
{
    if (type == ImageType::tiff) {
        check_rewritten_tiff_file(source, copy, maker_note_decoded);
        return;
    }
    if (type == ImageType::webp) {
        check_rewritten_webp(source, copy, maker_note_decoded);
        return;
    }
    if (type == ImageType::png) {
        check_png_rewrite(source, copy);
        return;
    }
    if (type == ImageType::photoshop) {
        check_rewritten_photoshop(source, copy, maker_note_decoded);
        return;
    }
    if (type == ImageType::jpeg)
        check_rewritten_jpeg_head(source, copy, maker_note_decoded);
}

void check_same_structure(ImageType type, Bytes source, Bytes copy)
{
    switch (type) {
    case ImageType::jpeg:
        check_edited_jpeg_head(source, copy);
        break;
    case ImageType::png:
        check_png(source, copy);
        break;
    case ImageType::webp:
        check_webp(source, copy);
        break;
    case ImageType::tiff:
        check_edited_tiff_file(source, copy);
        break;
    case ImageType::heif:
        check_heif(source, copy);
        break;
    default:
        break;
    }
}

}  // namespace quorvel
