#include "psd_format.h"

#include "block_edits.h"
#include "bounded_bytes.h"
#include "conversion_failure.h"
#include "tiff_date_edits.h"

namespace quorvel {
namespace {

// signature, version, six reserved bytes, channels, height, width, depth, colour mode
constexpr std::uint64_t header_size = 26;
constexpr std::uint16_t exif_resource = 0x0422;
constexpr std::uint64_t largest_length = 0xFFFFFFFF;

// One block of the image resources section: a signature, its ID, a Pascal
// string name padded to an even length (its length byte included), the
// length of its data, the data padded to an even length.
struct Resource {
    std::uint64_t offset;       // of its signature
    std::uint64_t size_offset;  // of its data length
    std::uint64_t size;         // of its data, without the padding byte
    std::uint64_t data() const { return size_offset + 4; }
    std::uint64_t end() const { return data() + size + size % 2; }
};

// Photoshop writes "8BIM"; readers also take blocks of a few older programs.
bool is_resource_signature(const BoundedBytes& psd, std::uint64_t at)
{
    for (const char* signature : {"8BIM", "PHUT", "DCSR", "AgHg", "MeSa"}) {
        if (psd.has(at, signature, 4))
            return true;
    }
    return false;
}

[[noreturn]] void refuse(FailureCause cause, const char* why)
{
    throw ConversionFailure(cause, why);
}

std::vector<std::byte> exif_resource_bytes(std::span<const std::byte> exif_block)
{
    std::vector<std::byte> resource;
    ByteWriter out(resource);
    out.text("8BIM", 4);
    out.u16(exif_resource);
    out.u16(0);  // an empty name, padded
    out.u32(static_cast<std::uint32_t>(exif_block.size()));
    out.bytes(exif_block);
    if (exif_block.size() % 2)
        out.u8(0);
    return resource;
}

}  // namespace

std::optional<ExifDateEdits> psd_date_edits(std::span<const std::byte> file, const std::string& date)
{
    const BoundedBytes psd(file);
    const auto version = psd.u16(4);
    if (!psd.has_text(0, "8BPS") || !version || (*version != 1 && *version != 2))
        refuse(FailureCause::not_writable_kind, "a Photoshop file of a version the editor does not know");
    // a large document (PSB) differs only past the image resources, in
    // lengths of 8 bytes; exiv2 cannot open it, so it stays with the editor
    const bool large = *version == 2;
    const auto decline = [&]() -> std::optional<ExifDateEdits> {
        if (large)
            refuse(FailureCause::not_writable_kind, "a large Photoshop document whose Exif the editor cannot change");
        return std::nullopt;
    };

    const auto colour_data = psd.u32(header_size);
    if (!colour_data || !psd.holds(header_size + 4, *colour_data))
        refuse(FailureCause::cut_short, "a Photoshop file that ends in its colour mode data");
    const std::uint64_t resources_at = header_size + 4 + *colour_data;
    const auto resources_length = psd.u32(resources_at);
    if (!resources_length || !psd.holds(resources_at + 4, *resources_length))
        refuse(FailureCause::cut_short, "a Photoshop file that ends in its image resources");
    const std::uint64_t resources_begin = resources_at + 4;
    const std::uint64_t resources_end = resources_begin + *resources_length;
    // the layers and the image data follow, carried over as they are
    const unsigned layers_field = large ? 8 : 4;
    const auto layers_length = psd.uint(resources_end, layers_field);
    if (!layers_length || !psd.holds(resources_end + layers_field, *layers_length) ||
        !psd.holds(resources_end + layers_field + *layers_length, 2))
        refuse(FailureCause::cut_short, "a Photoshop file that ends before its image data");

    std::optional<Resource> exif;
    for (std::uint64_t at = resources_begin; at < resources_end;) {
        // signature, ID, the shortest name, data length
        if (!psd.holds(at, 12) || at + 12 > resources_end || !is_resource_signature(psd, at))
            refuse(FailureCause::not_writable_kind, "a Photoshop file whose image resources cannot be read");
        // exiv2 stops reading the resources at a block of ImageReady's
        // "MeSa", which exiftool reads on: an Exif block after it, or one
        // added at the end, would reach one reader and not the other
        if (psd.has(at, "MeSa", 4))
            throw ConversionFailure(FailureCause::metadata_not_kept,
                                    "a Photoshop file whose image resources readers walk differently");
        const std::uint64_t name_length = *psd.u8(at + 6);
        const std::uint64_t size_offset = at + 6 + name_length + 1 + (name_length + 1) % 2;
        const auto size = psd.u32(size_offset);
        if (!size || size_offset + 4 > resources_end)
            refuse(FailureCause::not_writable_kind, "a Photoshop file whose image resources cannot be read");
        const Resource resource{at, size_offset, *size};
        if (resource.end() > resources_end)
            refuse(FailureCause::not_writable_kind, "a Photoshop image resource that runs past its section");
        if (psd.u16(at + 4) == exif_resource) {
            // exiv2 reads every Exif block, exiftool the first, and only
            // some readers take one under another program's signature
            if (exif || !psd.has_text(at, "8BIM"))
                throw ConversionFailure(FailureCause::metadata_not_kept,
                                        "a Photoshop file with Exif blocks that readers take differently");
            exif = resource;
        }
        at = resource.end();
    }

    ByteEdits edits;
    std::vector<std::byte> exif_block;
    std::uint64_t growth = 0;
    if (exif) {
        std::optional<BlockEdits> block = edits_in_block(file, exif->data(), exif->data() + exif->size, date);
        if (!block)
            return decline();
        edits = std::move(block->edits);
        exif_block = std::move(block->exif_block);
        if (block->appends()) {
            const std::uint64_t size = exif->size + block->growth;
            if (size > largest_length)
                return decline();
            // the padding byte follows the data, wherever it now ends
            ByteEdit& appended = edits.back();
            if (appended.offset != exif->data() + exif->size || appended.removed != 0)
                return decline();
            if (exif->size % 2)
                appended.removed = 1;
            if (size % 2)
                appended.inserted.push_back(std::byte{0});
            edits.push_back({exif->size_offset, 4, encode_uint(size, 4, false)});
            growth = (size + size % 2) - (exif->size + exif->size % 2);
        }
    } else {
        exif_block = minimal_exif_block(date);
        std::vector<std::byte> resource = exif_resource_bytes(exif_block);
        growth = resource.size();
        edits.push_back({resources_end, 0, std::move(resource)});
    }
    if (growth > 0) {
        const std::uint64_t length = *resources_length + growth;
        if (length > largest_length)
            return decline();
        edits.push_back({resources_at, 4, encode_uint(length, 4, false)});
    }
    return ExifDateEdits{std::move(edits), std::move(exif_block)};
}

}  // namespace quorvel
