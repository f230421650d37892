#include "webp_format.h"

#include "block_edits.h"
#include "bounded_bytes.h"
#include "conversion_failure.h"
#include "exif_header.h"
#include "tiff_date_edits.h"

#include <algorithm>
#include <cctype>

namespace quorvel {
namespace {

constexpr std::uint64_t riff_header_size = 12;  // "RIFF", size, "WEBP"
constexpr std::uint64_t extended_header_size = 10;  // flags, reserved bytes, canvas size
constexpr std::uint8_t exif_flag = 0x08;
constexpr std::uint8_t alpha_flag = 0x10;

struct Chunk {
    std::uint64_t offset;  // of its four-character code
    std::uint64_t size;    // of its data, without the padding byte
    std::uint64_t data() const { return offset + 8; }
    std::uint64_t end() const { return data() + size + size % 2; }
};

// Where exiv2 takes the TIFF structure in an EXIF chunk's data: not at its
// start but where a search of the data first finds an APP1 marker run
// (FF 01 FF E1), else "II*", else "MM\0*" (none at the data's last bytes).
std::optional<std::uint64_t> searched_tiff_start(std::span<const std::byte> data)
{
    const BoundedBytes bytes(data);
    for (const auto& [text, length] : {std::pair{"\xFF\x01\xFF\xE1", 4}, std::pair{"II*", 3}, std::pair{"MM\0*", 4}}) {
        for (std::uint64_t at = 0; at + length < data.size(); ++at) {
            if (bytes.has(at, text, static_cast<size_t>(length)))
                return at;
        }
    }
    return std::nullopt;
}

// exiv2 takes chunk codes in any case ("eXIF" too) and reads every Exif
// chunk, not only the first.
bool is_exif_to_some_reader(const BoundedBytes& webp, std::uint64_t at)
{
    const auto code = webp.range(at, 4);
    return code && std::equal(code->begin(), code->end(), "EXIF", [](std::byte b, char c) {
               return std::toupper(std::to_integer<unsigned char>(b)) == c;
           });
}

std::vector<std::byte> chunk_bytes(const char* code, std::span<const std::byte> data)
{
    std::vector<std::byte> chunk;
    ByteWriter out(chunk, true);
    out.text(code, 4);
    out.u32(static_cast<std::uint32_t>(data.size()));
    out.bytes(data);
    if (data.size() % 2)
        chunk.push_back(std::byte{0});
    return chunk;
}

// The size of the image in a VP8 (lossy key frame) or VP8L (lossless)
// bitstream; nothing for a bitstream without its signature or with a side
// of 0, which no reader decodes.
struct FrameSize {
    std::uint32_t width, height;
    bool alpha;  // a lossless image's own alpha hint
};
std::optional<FrameSize> frame_size(const BoundedBytes& webp, const Chunk& image, bool lossless)
{
    FrameSize size{};
    if (lossless) {
        const auto bits = webp.u32(image.data() + 1);
        if (image.size < 5 || webp.u8(image.data()) != 0x2F || !bits)
            return std::nullopt;
        size = {(*bits & 0x3FFF) + 1, ((*bits >> 14) & 0x3FFF) + 1, ((*bits >> 28) & 1) != 0};
    } else {
        const auto w = webp.u16(image.data() + 6), h = webp.u16(image.data() + 8);
        if (image.size < 10 || !webp.has_text(image.data() + 3, "\x9D\x01\x2A") || !w || !h)
            return std::nullopt;
        size = {*w & 0x3FFFu, *h & 0x3FFFu, false};
    }
    if (size.width == 0 || size.height == 0)
        return std::nullopt;
    return size;
}

[[noreturn]] void refuse_layout(const char* why)
{
    throw ConversionFailure(FailureCause::not_writable_kind, why);
}

// The image chunks in the order the container allows: a simple file starts
// with its VP8 or VP8L chunk; an extended one (VP8X first) has one of them,
// with an ALPH chunk only right before a VP8 chunk and an ICCP chunk before
// the image. Anything else is a file decoders reject, and a writer that
// derives the extended header from it (exiv2 does) writes a wrong one:
// refused here rather than left to exiv2. Animations are left to exiv2.
void check_chunk_order(const BoundedBytes& webp, const std::vector<Chunk>& chunks)
{
    const auto is = [&](const Chunk& chunk, const char* code) { return webp.has(chunk.offset, code, 4); };
    const auto image = std::find_if(chunks.begin(), chunks.end(),
                                    [&](const Chunk& c) { return is(c, "VP8 ") || is(c, "VP8L"); });
    const bool extended = !chunks.empty() && is(chunks.front(), "VP8X");
    // the flags the editor sets are in the header's first byte: in a shorter
    // one they would land in the next chunk
    if (extended && chunks.front().size < extended_header_size)
        refuse_layout("a WebP whose extended header is too short");
    if (extended && std::any_of(chunks.begin(), chunks.end(), [&](const Chunk& c) { return is(c, "ANIM") || is(c, "ANMF"); }))
        return;
    if (image == chunks.end())
        refuse_layout("a WebP without an image");
    if (!extended && image != chunks.begin())
        refuse_layout("a WebP whose first chunk is neither its image nor an extended header");
    for (auto chunk = chunks.begin(); chunk != chunks.end(); ++chunk) {
        const bool before_image = chunk < image;
        if ((is(*chunk, "VP8 ") || is(*chunk, "VP8L")) && chunk != image)
            refuse_layout("a WebP with two images");
        if (is(*chunk, "VP8X") && chunk != chunks.begin())
            refuse_layout("a WebP with an extended header that is not its first chunk");
        if (is(*chunk, "ANIM") || is(*chunk, "ANMF"))
            refuse_layout("a simple WebP with animation chunks");
        if (is(*chunk, "ALPH") && (!extended || chunk + 1 != image || !is(*image, "VP8 ")))
            refuse_layout("a WebP whose alpha chunk does not come right before a lossy image");
        if (is(*chunk, "ICCP") && (!extended || !before_image))
            refuse_layout("a WebP whose colour profile is not before its image");
    }
    const std::optional<FrameSize> size = frame_size(webp, *image, is(*image, "VP8L"));
    if (!size)
        refuse_layout("a WebP whose image has no size");
    if (extended) {
        const auto width = webp.uint(chunks.front().data() + 4, 3), height = webp.uint(chunks.front().data() + 7, 3);
        if (!width || !height || *width + 1 != size->width || *height + 1 != size->height)
            refuse_layout("a WebP whose image is not the size its extended header gives");
    }
}

// The extended header a simple (VP8 or VP8L only) file needs before it can
// carry Exif: the canvas size, read from the image's own bitstream.
std::vector<std::byte> extended_header(const FrameSize& size)
{
    std::vector<std::byte> data;
    ByteWriter out(data, true);
    out.uint(exif_flag | (size.alpha ? alpha_flag : 0), 4);  // flags and three reserved bytes
    out.uint(size.width - 1, 3);
    out.uint(size.height - 1, 3);
    return chunk_bytes("VP8X", data);
}

}  // namespace

std::optional<ExifDateEdits> webp_date_edits(std::span<const std::byte> file, const std::string& date)
{
    const BoundedBytes webp(file, true);
    const auto riff_size = webp.u32(4);
    if (!riff_size || !webp.has_text(8, "WEBP") || !webp.holds(8, *riff_size) || *riff_size % 2)
        return std::nullopt;
    const std::uint64_t riff_end = 8 + std::uint64_t{*riff_size};

    std::optional<Chunk> extended, exif, xmp, image;
    bool lossless = false;
    std::vector<Chunk> chunks;
    for (std::uint64_t at = riff_header_size; at < riff_end;) {
        const auto size = webp.u32(at + 4);
        if (!size || !webp.holds(at, 8 + std::uint64_t{*size}) || Chunk{at, *size}.end() > riff_end)
            return std::nullopt;
        const Chunk chunk{at, *size};
        chunks.push_back(chunk);
        if (webp.has_text(at, "VP8X") && at == riff_header_size)
            extended = chunk;
        else if (is_exif_to_some_reader(webp, at) && (exif || !webp.has_text(at, "EXIF")))
            throw ConversionFailure(FailureCause::metadata_not_kept,
                                    "a WebP with Exif chunks that readers take differently");
        else if (webp.has_text(at, "EXIF"))
            exif = chunk;
        else if (webp.has_text(at, "XMP ") && !xmp)
            xmp = chunk;
        else if ((webp.has_text(at, "VP8 ") || webp.has_text(at, "VP8L")) && !image) {
            image = chunk;
            lossless = webp.has_text(at, "VP8L");
        }
        at = chunk.end();
    }
    // exiftool reads on past the RIFF size, exiv2 does not: an Exif chunk
    // there, whose entries exiftool takes over the first's, is one reader's
    for (std::uint64_t at = riff_end; webp.holds(at, 8); at = Chunk{at, *webp.u32(at + 4)}.end()) {
        if (webp.has_text(at, "EXIF"))
            throw ConversionFailure(FailureCause::metadata_not_kept,
                                    "a WebP with an Exif chunk past its RIFF size, which only some readers take");
    }
    check_chunk_order(webp, chunks);
    if (!image)
        return std::nullopt;

    ByteEdits edits;
    std::vector<std::byte> exif_block;
    std::uint64_t growth = 0;
    if (exif) {
        if (!extended)
            return std::nullopt;
        // some writers put "Exif\0\0" first
        const std::uint64_t prefix = webp.has(exif->data(), exif_header, exif_header_size) ? exif_header_size : 0;
        const std::uint64_t begin = exif->data() + prefix;
        std::optional<BlockEdits> block = edits_in_block(file, begin, exif->data() + exif->size, date);
        if (!block)
            return std::nullopt;
        // Exif readers that search the data would read the source or the copy
        // from another place than the chunk's start and see other entries
        const std::uint64_t header = begin - exif->data();
        std::vector<std::byte> new_data(file.begin() + static_cast<std::ptrdiff_t>(exif->data()),
                                        file.begin() + static_cast<std::ptrdiff_t>(begin));
        new_data.insert(new_data.end(), block->exif_block.begin(), block->exif_block.end());
        if (searched_tiff_start(*webp.range(exif->data(), exif->size)) != header ||
            searched_tiff_start(new_data) != header)
            throw ConversionFailure(FailureCause::metadata_not_kept,
                                    "a WebP whose Exif readers find in different places");
        edits = std::move(block->edits);
        exif_block = std::move(block->exif_block);
        if (block->appends()) {
            const std::uint64_t size = exif->size + block->growth;
            if (size > 0xFFFFFFFFull - 16)
                return std::nullopt;
            edits.push_back({exif->offset + 4, 4, encode_uint(size, 4, true)});
            // the padding byte follows the data, wherever it now ends
            ByteEdit& appended = edits[edits.size() - 2];
            if (exif->size % 2)
                appended.removed = 1;
            if (size % 2)
                appended.inserted.push_back(std::byte{0});
            growth = (size + size % 2) - (exif->size + exif->size % 2);
        }
    } else {
        exif_block = minimal_exif_block(date);
        // the extended header has to be the first chunk: listed first, it
        // stays ahead of anything else inserted at the same place
        if (!extended) {
            std::vector<std::byte> header = extended_header(*frame_size(webp, *image, lossless));
            growth += header.size();
            edits.push_back({riff_header_size, 0, std::move(header)});
        }
        std::vector<std::byte> chunk = chunk_bytes("EXIF", exif_block);
        growth += chunk.size();
        // Exif follows the image data, and comes before an XMP chunk after it
        const bool xmp_follows = xmp && xmp->offset > image->offset;
        edits.push_back({xmp_follows ? xmp->offset : riff_end, 0, std::move(chunk)});
    }
    if (extended) {
        const std::uint8_t flags = *webp.u8(extended->data());
        if (!(flags & exif_flag))
            edits.push_back({extended->data(), 1, {std::byte{static_cast<std::uint8_t>(flags | exif_flag)}}});
    }
    if (growth > 0) {
        const std::uint64_t size = *riff_size + growth;
        if (size > 0xFFFFFFFFull)
            return std::nullopt;
        edits.push_back({4, 4, encode_uint(size, 4, true)});
    }
    return ExifDateEdits{std::move(edits), std::move(exif_block)};
}

}  // namespace quorvel
