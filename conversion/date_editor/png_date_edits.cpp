#include "bounded_bytes.h"
#include "container_date_edits.h"
#include "failure/conversion_failure.h"

#include <zlib.h>

namespace quorvel {
namespace {

constexpr std::uint64_t signature_size = 8;
constexpr std::uint64_t largest_chunk = 0x7FFFFFFF;
constexpr char exif_header[] = "Exif\0";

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

}  // namespace

std::optional<ExifDateEdits> png_date_edits(std::span<const std::byte> file, const std::string& date)
{
    const BoundedBytes png(file);
    std::optional<Chunk> exif;
    std::optional<Chunk> first_image_data;
    bool ended = false;
    for (std::uint64_t at = signature_size; !ended;) {
        const auto length = png.u32(at);
        if (!length || *length > largest_chunk || !png.holds(at, 12 + std::uint64_t{*length}))
            return std::nullopt;
        const Chunk chunk{at, *length};
        if (png.has_text(at + 4, "eXIf") && exif)
            // exiv2 merges every eXIf chunk it meets, other readers take the first
            throw ConversionFailure(FailureCause::metadata_not_kept,
                                    "a PNG with two eXIf chunks, which readers take differently");
        else if (png.has_text(at + 4, "eXIf"))
            exif = chunk;
        else if (png.has_text(at + 4, "IDAT") && !first_image_data)
            first_image_data = chunk;
        else if (png.has_text(at + 4, "IEND"))
            ended = true;
        else if ((png.has_text(at + 4, "tEXt") || png.has_text(at + 4, "zTXt") || png.has_text(at + 4, "iTXt")) &&
                 holds_exif_as_text(png, chunk))
            return std::nullopt;
        at = chunk.end();
    }
    if (!first_image_data)
        return std::nullopt;

    if (exif) {
        // some writers put the JPEG segment's "Exif\0\0" first; readers skip
        // it, and the copy keeps it
        const std::uint64_t prefix = png.has(exif->data(), exif_header, 6) ? 6 : 0;
        std::optional<BlockEdits> block = edits_in_block(file, exif->data() + prefix, exif->crc(), date);
        if (!block)
            return std::nullopt;
        const std::uint64_t length = exif->length + block->growth;
        if (length > largest_chunk)
            return std::nullopt;
        if (block->appends())
            block->edits.push_back({exif->offset, 4, encode_uint(length, 4, false)});
        std::vector<std::byte> data(file.begin() + static_cast<std::ptrdiff_t>(exif->data()),
                                    file.begin() + static_cast<std::ptrdiff_t>(exif->data() + prefix));
        data.insert(data.end(), block->exif_block.begin(), block->exif_block.end());
        // after the insertion at the same point, which the stable order keeps first
        block->edits.push_back({exif->crc(), 4, crc_of(*png.range(exif->offset + 4, 4), data)});
        return ExifDateEdits{std::move(block->edits), std::move(block->exif_block)};
    }

    // the eXIf chunk has to come before the image data
    std::vector<std::byte> exif_block = minimal_exif_block(date);
    std::vector<std::byte> chunk;
    ByteWriter out(chunk);
    out.u32(static_cast<std::uint32_t>(exif_block.size()));
    out.text("eXIf", 4);
    out.bytes(exif_block);
    out.bytes(crc_of(std::as_bytes(std::span("eXIf", 4)), exif_block));
    ByteEdits edits;
    edits.push_back({first_image_data->offset, 0, std::move(chunk)});
    return ExifDateEdits{std::move(edits), std::move(exif_block)};
}

}  // namespace quorvel
