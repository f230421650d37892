#include "png_format.h"

#include "block_edits.h"
#include "bounded_bytes.h"
#include "conversion_failure.h"
#include "exif_header.h"
#include "png_text_exif.h"
#include "tiff_date_edits.h"

#include <zlib.h>

#include <algorithm>
#include <optional>

namespace quorvel {
namespace {

constexpr std::uint64_t signature_size = 8;
constexpr std::uint64_t largest_chunk = 0x7FFFFFFF;

struct Chunk {
    std::uint64_t offset;  // of its length field
    std::uint64_t length;  // of its data
    std::uint64_t data() const { return offset + 8; }
    std::uint64_t crc() const { return data() + length; }
    std::uint64_t end() const { return crc() + 4; }
};

std::vector<std::byte> crc_of(std::span<const std::byte> type, std::span<const std::byte> data)
{
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(type.data()), static_cast<uInt>(type.size()));
    // data larger than a uInt is fed in pieces
    for (size_t done = 0; done < data.size();) {
        const size_t piece = std::min<size_t>(data.size() - done, 1u << 30);
        crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data() + done), static_cast<uInt>(piece));
        done += piece;
    }
    return encode_uint(crc, 4, false);
}

// A whole chunk: length, type, data and CRC.
std::vector<std::byte> chunk_of(const char* type, std::span<const std::byte> data)
{
    std::vector<std::byte> chunk;
    ByteWriter out(chunk);
    out.u32(static_cast<std::uint32_t>(data.size()));
    out.text(type, 4);
    out.bytes(data);
    out.bytes(crc_of(std::as_bytes(std::span(type, 4)), data));
    return chunk;
}

// Where the byte at `at` of the source lands in the copy that the ordered
// `edits` make; nothing where an edit changes it.
std::optional<std::uint64_t> place_in_copy(const ByteEdits& edits, std::uint64_t at)
{
    std::uint64_t place = at;
    for (const ByteEdit& edit : edits) {
        if (edit.offset > at)
            break;
        if (edit.removed > 0 && at < edit.offset + edit.removed)
            return std::nullopt;
        place = place + edit.inserted.size() - edit.removed;
    }
    return place;
}

// Apple's screenshots carry an iDOT chunk: a count of runs of rows, then for
// each run its first row, its row count and where its first IDAT chunk
// starts, counted from the iDOT chunk's own start. Apple's decoder rejects a
// copy whose offsets miss the IDAT chunks; an eXIf chunk that grows, or
// comes in, between iDOT and the data moves them. Returns the edit of iDOT
// that follows the other `edits` (in order), or nothing where its offsets
// stay; `last_image_data` is where the last IDAT chunk starts.
std::optional<ByteEdit> apple_offsets_moved(const BoundedBytes& png, const Chunk& offsets, const ByteEdits& edits,
                                            std::uint64_t last_image_data)
{
    const auto runs = png.u32(offsets.data());
    if (!runs || offsets.length != 4 + 12 * std::uint64_t{*runs}) {
        if (std::none_of(edits.begin(), edits.end(), [&](const ByteEdit& edit) {
                return edit.offset > offsets.offset && edit.offset <= last_image_data;
            }))
            return std::nullopt;
        throw ConversionFailure(FailureCause::not_writable_kind,
                                "a PNG whose Apple data offsets cannot be read, before a changing eXIf chunk");
    }
    const std::optional<std::uint64_t> start = place_in_copy(edits, offsets.offset);
    if (!start)
        throw ConversionFailure(FailureCause::not_writable_kind, "a PNG whose Apple data offsets would change");
    std::vector<std::byte> data;
    ByteWriter out(data);
    out.u32(*runs);
    bool moved = false;
    for (std::uint64_t run = 0; run < *runs; ++run) {
        const std::uint64_t at = offsets.data() + 4 + 12 * run;
        out.u32(*png.u32(at));
        out.u32(*png.u32(at + 4));
        const std::uint64_t offset = *png.u32(at + 8);
        const std::optional<std::uint64_t> target = place_in_copy(edits, offsets.offset + offset);
        if (!target || *target < *start)
            throw ConversionFailure(FailureCause::not_writable_kind,
                                    "a PNG whose Apple data offsets point into its eXIf chunk");
        if (*target - *start > 0xFFFFFFFF)
            throw ConversionFailure(FailureCause::not_writable_kind, "a PNG whose Apple data offsets would overflow");
        moved = moved || *target - *start != offset;
        out.u32(static_cast<std::uint32_t>(*target - *start));
    }
    if (!moved)
        return std::nullopt;
    std::vector<std::byte> replaced = data;
    const std::vector<std::byte> crc = crc_of(*png.range(offsets.offset + 4, 4), data);
    replaced.insert(replaced.end(), crc.begin(), crc.end());
    return ByteEdit{offsets.data(), offsets.length + 4, std::move(replaced)};
}

// A text chunk holding the Exif as a raw profile (see png_text_exif).
struct TextExif {
    Chunk chunk;
    std::string type;
    PngTextExif text;
    std::uint64_t tiff_start;  // in the profile
    std::span<const std::byte> tiff() const { return std::span(text.profile).subspan(static_cast<size_t>(tiff_start)); }
};

TextExif read_text_exif(const BoundedBytes& png, const Chunk& chunk)
{
    const std::string type = *png.text(chunk.offset + 4, 4);
    std::optional<PngTextExif> text = read_png_text_exif(type, *png.range(chunk.data(), chunk.length));
    if (!text)
        throw ConversionFailure(FailureCause::metadata_not_kept,
                                "a PNG text chunk holding Exif in a layout readers read each their own way");
    const std::optional<std::uint64_t> tiff_start = tiff_start_in_profile(text->profile);
    if (!tiff_start)
        throw ConversionFailure(FailureCause::metadata_not_kept,
                                "a PNG text chunk under an Exif keyword that holds no Exif structure");
    return {chunk, type, std::move(*text), *tiff_start};
}

// The edit that has the text chunk hold `exif_block` in place of its Exif
// structure, in its own form; none where it holds that already.
std::optional<ByteEdit> text_exif_holding(const TextExif& exif, std::span<const std::byte> exif_block)
{
    if (std::equal(exif_block.begin(), exif_block.end(), exif.tiff().begin(), exif.tiff().end()))
        return std::nullopt;
    std::vector<std::byte> profile(exif.text.profile.begin(),
                                   exif.text.profile.begin() + static_cast<std::ptrdiff_t>(exif.tiff_start));
    profile.insert(profile.end(), exif_block.begin(), exif_block.end());
    const std::vector<std::byte> data = png_text_exif_data(exif.text, profile);
    if (data.empty() || data.size() > largest_chunk)
        throw ConversionFailure(FailureCause::metadata_too_large, "a PNG text chunk's Exif that would outgrow it");
    return ByteEdit{exif.chunk.offset, exif.chunk.end() - exif.chunk.offset, chunk_of(exif.type.c_str(), data)};
}

}  // namespace

std::optional<ExifDateEdits> png_date_edits(std::span<const std::byte> file, const std::string& date)
{
    const BoundedBytes png(file);
    std::optional<Chunk> exif;
    std::optional<Chunk> header;
    std::optional<Chunk> first_image_data;
    std::uint64_t last_image_data = 0;
    std::vector<Chunk> apple_offsets;
    // exiv2's rewrite drops the metadata chunks it knows and writes its own
    // after IHDR: one between iDOT and the image data would leave Apple's
    // offsets stale
    bool metadata_after_offsets = false;
    const auto leave_to_exiv2 = [&]() -> std::optional<ExifDateEdits> {
        if (metadata_after_offsets)
            throw ConversionFailure(FailureCause::not_writable_kind,
                                    "a PNG with metadata between its Apple data offsets and its image data");
        return std::nullopt;
    };
    bool ended = false;
    std::optional<Chunk> exif_as_text;
    for (std::uint64_t at = signature_size; !ended;) {
        const auto length = png.u32(at);
        if (!length || *length > largest_chunk || !png.holds(at, 12 + std::uint64_t{*length}))
            return std::nullopt;
        const Chunk chunk{at, *length};
        const bool text = png.has_text(at + 4, "tEXt") || png.has_text(at + 4, "zTXt") || png.has_text(at + 4, "iTXt");
        // exiv2's rewrite moves text, eXIf and ICC profile chunks next to IHDR
        if (!apple_offsets.empty() && !first_image_data &&
            (text || png.has_text(at + 4, "eXIf") || png.has_text(at + 4, "iCCP")))
            metadata_after_offsets = true;
        const PngExifKeyword keyword = text ? png_exif_keyword(*png.range(chunk.data(), chunk.length))
                                            : PngExifKeyword::none;
        if (png.has_text(at + 4, "eXIf") && exif)
            // exiv2 merges every eXIf chunk it meets, other readers take the first
            throw ConversionFailure(FailureCause::metadata_not_kept,
                                    "a PNG with two eXIf chunks, which readers take differently");
        else if (png.has_text(at + 4, "eXIf"))
            exif = chunk;
        else if (png.has_text(at + 4, "IHDR") && at == signature_size)
            header = chunk;
        else if (png.has_text(at + 4, "iDOT"))
            apple_offsets.push_back(chunk);
        else if (png.has_text(at + 4, "IDAT")) {
            if (!first_image_data)
                first_image_data = chunk;
            last_image_data = at;
        }
        else if (png.has_text(at + 4, "IEND"))
            ended = true;
        else if (keyword == PngExifKeyword::longer)
            throw ConversionFailure(FailureCause::metadata_not_kept,
                                    "a PNG text chunk that exiv2 takes for Exif and exiftool does not");
        else if (keyword == PngExifKeyword::exact && exif_as_text)
            // exiv2 takes the first that it can read, exiftool each
            throw ConversionFailure(FailureCause::metadata_not_kept,
                                    "a PNG with two text chunks holding Exif, which readers take differently");
        else if (keyword == PngExifKeyword::exact)
            exif_as_text = chunk;
        at = chunk.end();
    }
    // the whole file is looked at first: what lies behind Apple's offsets
    // decides whether exiv2 may rewrite it
    if (!header || !first_image_data)
        return leave_to_exiv2();
    const std::optional<TextExif> text_exif =
        exif_as_text ? std::optional<TextExif>(read_text_exif(png, *exif_as_text)) : std::nullopt;

    ByteEdits edits;
    std::vector<std::byte> exif_block;
    if (exif) {
        // some writers put the JPEG segment's "Exif\0\0" first; readers skip
        // it, and the copy keeps it
        const std::uint64_t prefix = png.has(exif->data(), exif_header, exif_header_size) ? exif_header_size : 0;
        // a text chunk may hold the same structure behind it (as in the
        // copies made here), which exiv2 then leaves unread and exiftool reads
        // alike; any other pair readers take differently
        if (text_exif) {
            const auto tiff = *png.range(exif->data() + prefix, exif->length - prefix);
            if (text_exif->chunk.offset < exif->offset ||
                !std::equal(tiff.begin(), tiff.end(), text_exif->tiff().begin(), text_exif->tiff().end()))
                throw ConversionFailure(FailureCause::metadata_not_kept,
                                        "a PNG with an eXIf chunk and a text chunk holding other Exif");
        }
        std::optional<BlockEdits> block = edits_in_block(file, exif->data() + prefix, exif->crc(), date);
        if (!block)
            return leave_to_exiv2();
        const std::uint64_t length = exif->length + block->growth;
        if (length > largest_chunk)
            return leave_to_exiv2();
        std::vector<std::byte> data(file.begin() + static_cast<std::ptrdiff_t>(exif->data()),
                                    file.begin() + static_cast<std::ptrdiff_t>(exif->data() + prefix));
        data.insert(data.end(), block->exif_block.begin(), block->exif_block.end());
        if (exif->offset < first_image_data->offset) {
            edits = std::move(block->edits);
            if (block->appends())
                edits.push_back({exif->offset, 4, encode_uint(length, 4, false)});
            // after the insertion at the same point, which the stable order keeps first
            edits.push_back({exif->crc(), 4, crc_of(*png.range(exif->offset + 4, 4), data)});
        } else {
            // an eXIf chunk behind the image data is one the PNG extension
            // does not allow and many readers never reach: the copy's stands
            // right before the data instead
            edits.push_back({first_image_data->offset, 0, chunk_of("eXIf", data)});
            edits.push_back({exif->offset, exif->end() - exif->offset, {}});
        }
        exif_block = std::move(block->exif_block);
    } else if (text_exif) {
        // The Exif stays in its text chunk for the readers that look there,
        // and the same structure goes into a new eXIf chunk for those that
        // look only there (photo apps): before the text chunk, so that exiv2
        // takes it and leaves the text unread, and right after the header,
        // clear of the span Apple's data offsets cross.
        const std::span<const std::byte> tiff = text_exif->tiff();
        std::optional<BlockEdits> block = edits_in_block(tiff, 0, tiff.size(), date);
        if (!block || block->exif_block.size() > largest_chunk)
            return leave_to_exiv2();
        exif_block = std::move(block->exif_block);
        edits.push_back({header->end(), 0, chunk_of("eXIf", exif_block)});
    } else {
        // the eXIf chunk has to come before the image data; right after the
        // header it also stays clear of the span Apple's data offsets cross
        exif_block = minimal_exif_block(date);
        edits.push_back({header->end(), 0, chunk_of("eXIf", exif_block)});
        return ExifDateEdits{std::move(edits), std::move(exif_block)};
    }
    if (text_exif) {
        if (std::optional<ByteEdit> text = text_exif_holding(*text_exif, exif_block))
            edits.push_back(std::move(*text));
    }
    if (!put_in_order(edits, file.size()))
        return leave_to_exiv2();
    ByteEdits moved_offsets;
    for (const Chunk& offsets : apple_offsets) {
        if (std::optional<ByteEdit> moved = apple_offsets_moved(png, offsets, edits, last_image_data))
            moved_offsets.push_back(std::move(*moved));
    }
    edits.insert(edits.end(), moved_offsets.begin(), moved_offsets.end());
    return ExifDateEdits{std::move(edits), std::move(exif_block)};
}

}  // namespace quorvel
