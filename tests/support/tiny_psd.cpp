/*
 * Builds a 2 x 2 RGB Photoshop file in memory, in its normal or large form, and finds one image
 * resource in such a file. The builder collects the resources in a buffer of their own, because
 * the section's length comes before them, and then adds an empty layer section and raw pixels. The
 * reader walks the same resource layout by its length fields, so the padding rules in resource()
 * and psd_resource_data() must agree.
 */
#include "tiny_psd.h"

#include "tiny_images.h"

#include <string>

namespace quorvel::test {
namespace {

void append(Bytes& to, const Bytes& more)
{
    to.insert(to.end(), more.begin(), more.end());
}

void put(Bytes& to, std::uint64_t value, unsigned width)
{
    for (unsigned i = 0; i < width; ++i)
        to.push_back(static_cast<std::byte>(value >> (8 * (width - 1 - i))));
}

// One image resource: signature, id, name with a length byte, data size, data. Name and data are
// each padded to an even length, and the size field leaves the padding out. The name can have at
// most 255 characters, as its length is one byte.
Bytes resource(std::uint16_t id, const Bytes& data, const std::string& name = "", bool pad_name = true)
{
    Bytes block = bytes_of("8BIM");
    put(block, id, 2);
    block.push_back(static_cast<std::byte>(name.size()));
    append(block, bytes_of(name));
    // The length byte counts towards the padding, so names of even length need it: "IPTC" takes 1
    // + 4 bytes and gets a sixth, and an empty name takes two zeros.
    if (pad_name && name.size() % 2 == 0)
        block.push_back(std::byte{0});
    put(block, data.size(), 4);
    append(block, data);
    if (data.size() % 2)
        block.push_back(std::byte{0});
    return block;
}

Bytes resolution()
{
    Bytes data;
    for (int axis = 0; axis < 2; ++axis) {
        put(data, 72u << 16, 4);  // 72 pixels per inch, 16.16 fixed point
        put(data, 1, 2);          // shown as pixels per inch
        put(data, 1, 2);          // sizes shown in inches
    }
    return data;
}

// An IPTC record version, a caption and a keyword: 29 bytes, so the
// resource has a padding byte.
Bytes iptc()
{
    Bytes data;
    // Five bytes come before each value, so the three datasets take 7 + 14 + 8 = 29 bytes.
    const auto dataset = [&](int number, const Bytes& value) {
        append(data, bytes_of({0x1C, 2, number}));
        put(data, value.size(), 2);
        append(data, value);
    };
    dataset(0, bytes_of({0, 4}));
    dataset(120, bytes_of("A caption"));
    dataset(25, bytes_of("psd"));
    return data;
}

// Photoshop's thumbnail: a header, then a JFIF image.
Bytes thumbnail()
{
    const Bytes jpeg = tiny_jpeg();
    constexpr unsigned side = 16;
    // Rows are rounded up to whole 32-bit units: 16 * 24 = 384 bits make 12 units, 48 bytes, and
    // 768 for the image.
    constexpr unsigned row_bytes = (side * 24 + 31) / 32 * 4;
    Bytes data;
    put(data, 1, 4);  // JFIF, RGB
    put(data, side, 4);
    put(data, side, 4);
    put(data, row_bytes, 4);
    put(data, row_bytes * side, 4);
    put(data, jpeg.size(), 4);
    put(data, 24, 2);  // bits per pixel
    put(data, 1, 2);   // planes
    append(data, jpeg);
    return data;
}

Bytes xmp()
{
    return bytes_of(
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
        " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        "  <rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
        "    xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\"\n"
        "   xmp:CreatorTool=\"Quorvel test\" photoshop:ColorMode=\"3\"/>\n"
        " </rdf:RDF>\n"
        "</x:xmpmeta>\n"
        "<?xpacket end=\"w\"?>");
}

}  // namespace

Bytes tiny_psd(const TinyPsd& layout)
{
    constexpr unsigned side = 2;
    Bytes psd = bytes_of("8BPS");
    put(psd, layout.large ? 2 : 1, 2);
    put(psd, 0, 6);     // reserved
    put(psd, 3, 2);     // channels
    put(psd, side, 4);  // height
    put(psd, side, 4);  // width
    put(psd, 8, 2);     // bits per channel
    put(psd, 3, 2);     // RGB
    put(psd, 0, 4);     // no colour mode data

    Bytes resources = resource(0x03ED, resolution());
    append(resources, resource(0x0404, layout.iptc.value_or(iptc()), "IPTC", !layout.unpadded_name));
    append(resources, resource(0x040C, thumbnail()));
    // Writes nothing without an Exif block; `exif_twice` repeats it under the same id.
    for (int i = 0; layout.exif && i < (layout.exif_twice ? 2 : 1); ++i)
        append(resources, resource(0x0422, *layout.exif));
    if (layout.xmp)
        append(resources, resource(0x0424, xmp()));
    // Four bytes wide in both forms, unlike the layer section's lengths.
    put(psd, resources.size(), 4);
    append(psd, resources);

    // the layer and mask section: no layers, no global mask
    const unsigned long_field = layout.large ? 8 : 4;
    // The section holds an empty layer list's length and a 4-byte mask length, so it is 8 bytes
    // long, or 12 in the large form.
    put(psd, long_field + 4, long_field);
    put(psd, 0, long_field);
    put(psd, 0, 4);
    put(psd, 0, 2);                     // raw image data: each channel's rows in turn
    // Read down the columns, the pixels are red, green, blue and mid grey.
    const unsigned char pixels[3][side * side] = {{0xFF, 0x00, 0x00, 0x80}, {0x00, 0xFF, 0x00, 0x80}, {0x00, 0x00, 0xFF, 0x80}};
    for (const auto& channel : pixels) {
        for (unsigned char value : channel)
            psd.push_back(std::byte{value});
    }
    return psd;
}

// Returns the data of the first resource with this id, without its padding. The result is empty
// where none matches or the lengths do not fit the file, while a resource without data gives an
// empty byte string.
std::optional<Bytes> psd_resource_data(const Bytes& psd, std::uint16_t id)
{
    // Reads a big-endian number and stops at the file's end, so a truncated file gives a smaller
    // value instead of a read out of bounds.
    const auto number = [&](std::size_t at, unsigned width) {
        std::uint64_t value = 0;
        for (unsigned i = 0; i < width && at + i < psd.size(); ++i)
            value = value << 8 | std::to_integer<std::uint64_t>(psd[at + i]);
        return value;
    };
    // Skips the 26-byte header and the colour mode section with its length field; for tiny_psd()
    // that is 26 + 4 + 0 = 30.
    const std::size_t resources_at = 26 + 4 + number(26, 4);
    const std::size_t end = resources_at + 4 + number(resources_at, 4);
    // The smallest resource takes 12 bytes: signature 4, id 2, empty name 2, size 4.
    for (std::size_t at = resources_at + 4; at + 12 <= end && end <= psd.size();) {
        const std::size_t name = 1 + number(at + 6, 1);
        // Takes the name as padded: for "IPTC", `name` is 5, one more byte is skipped, and the
        // size is at `at + 12`.
        const std::size_t size_at = at + 6 + name + name % 2;
        const std::size_t size = number(size_at, 4);
        if (size_at + 4 + size > end)
            return std::nullopt;
        if (number(at + 4, 2) == id)
            return Bytes(psd.begin() + static_cast<std::ptrdiff_t>(size_at + 4),
                         psd.begin() + static_cast<std::ptrdiff_t>(size_at + 4 + size));
        at = size_at + 4 + size + size % 2;
    }
    return std::nullopt;
}

}  // namespace quorvel::test
