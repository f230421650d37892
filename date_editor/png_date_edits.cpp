#include "bounded_bytes.h"
#include "container_date_edits.h"
#include "conversion_failure.h"
#include "jpeg_exif_header.h"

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

// Older writers keep Exif in a text chunk under one of these keywords;
// exiv2 reads it from there, and a second Exif block beside it would leave
// readers to pick one.
bool holds_exif_as_text(const BoundedBytes& png, const Chunk& chunk)
{
    for (const char* keyword : {"Raw profile type exif", "Raw profile type APP1"}) {
        const size_t length = std::char_traits<char>::length(keyword);
        if (chunk.length > length && png.has(chunk.data(), keyword, length + 1))
            return true;
    }
    return false;
}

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
    bool exif_as_text = false;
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
        else if (text && holds_exif_as_text(png, chunk))
            exif_as_text = true;
        at = chunk.end();
    }
    // the whole file is looked at first: what lies behind Apple's offsets
    // decides whether exiv2 may rewrite it
    if (exif_as_text || !header || !first_image_data)
        return leave_to_exiv2();

    if (exif) {
        // some writers put the JPEG segment's "Exif\0\0" first; readers skip
        // it, and the copy keeps it
        const std::uint64_t prefix = png.has(exif->data(), exif_header, exif_header_size) ? exif_header_size : 0;
        std::optional<BlockEdits> block = edits_in_block(file, exif->data() + prefix, exif->crc(), date);
        if (!block)
            return leave_to_exiv2();
        const std::uint64_t length = exif->length + block->growth;
        if (length > largest_chunk)
            return leave_to_exiv2();
        std::vector<std::byte> data(file.begin() + static_cast<std::ptrdiff_t>(exif->data()),
                                    file.begin() + static_cast<std::ptrdiff_t>(exif->data() + prefix));
        data.insert(data.end(), block->exif_block.begin(), block->exif_block.end());
        ByteEdits edits;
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
        if (!put_in_order(edits, file.size()))
            return leave_to_exiv2();
        ByteEdits moved_offsets;
        for (const Chunk& offsets : apple_offsets) {
            if (std::optional<ByteEdit> moved = apple_offsets_moved(png, offsets, edits, last_image_data))
                moved_offsets.push_back(std::move(*moved));
        }
        edits.insert(edits.end(), moved_offsets.begin(), moved_offsets.end());
        return ExifDateEdits{std::move(edits), std::move(block->exif_block)};
    }

    // the eXIf chunk has to come before the image data; right after the
    // header it also stays clear of the span Apple's data offsets cross
    std::vector<std::byte> exif_block = minimal_exif_block(date);
    ByteEdits edits;
    edits.push_back({header->end(), 0, chunk_of("eXIf", exif_block)});
    return ExifDateEdits{std::move(edits), std::move(exif_block)};
}

}  // namespace quorvel
