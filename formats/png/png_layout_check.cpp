#include "png_format.h"

#include "bounded_bytes.h"
#include "byte_comparison.h"
#include "conversion_failure.h"
#include "exif_header.h"
#include "png_text_exif.h"

#include <zlib.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

using namespace byte_comparison;

namespace {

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

}  // namespace

void check_edited_png(Bytes source, Bytes copy)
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

namespace {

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

}  // namespace

void check_rewritten_png(Bytes source, Bytes copy)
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

}  // namespace quorvel
