/*
 * Takes a HEIF file apart into a HeifLayout, writes one back, and looks up or adds items in it.
 * Reading turns absolute file offsets into places relative to mdat's content, and writing adds
 * mdat's new position back, so sizes can change in between without touching the places. The
 * lookups parse raw boxes kept in meta_children, while locations live in `items`; a new item needs
 * both, as in motion_photo. The last functions run libheif's tools and ImageMagick through the
 * shell.
 */
#include "heif_layout.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <regex>
#include <stdexcept>

namespace quorvel::test {
namespace {

// Reads big-endian, so 00 00 01 2C gives 300. A width of 0 gives 0, which iloc relies on for
// fields it declares absent.
std::uint64_t read_uint(const Bytes& bytes, std::size_t at, unsigned width)
{
    if (at + width > bytes.size())
        throw std::runtime_error("a HEIF box runs past its end");
    std::uint64_t value = 0;
    for (unsigned i = 0; i < width; ++i)
        value = value << 8 | std::to_integer<std::uint64_t>(bytes[at + i]);
    return value;
}

// `offset` is where the header starts and `size` counts the header too, so the content is `size -
// header` bytes.
struct RawBox {
    std::string type;
    std::size_t offset, size;
    std::size_t header = 8;
    HeifLayout::MediaDataSize size_field = HeifLayout::MediaDataSize::exact;
};

std::vector<RawBox> boxes_in(const Bytes& bytes, std::size_t begin, std::size_t end)
{
    std::vector<RawBox> out;
    for (std::size_t at = begin; at < end;) {
        RawBox box{std::string(reinterpret_cast<const char*>(bytes.data()) + at + 4, 4), at,
                   static_cast<std::size_t>(read_uint(bytes, at, 4))};
        if (box.size == 0) {
            box.size = end - at;
            box.size_field = HeifLayout::MediaDataSize::to_the_end;
        } else if (box.size == 1) {
            box.size = static_cast<std::size_t>(read_uint(bytes, at + 8, 8));
            box.header = 16;
            box.size_field = HeifLayout::MediaDataSize::large;
        }
        // A size below the header's could keep the loop from advancing (a 64-bit size of 0 would),
        // and a box must not reach past its parent.
        if (box.size < box.header || at + box.size > end)
            throw std::runtime_error("a HEIF box of a size this reader does not take");
        out.push_back(box);
        at += box.size;
    }
    return out;
}

Bytes slice(const Bytes& bytes, std::size_t at, std::size_t length)
{
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + length));
}

void append(Bytes& out, const Bytes& more)
{
    out.insert(out.end(), more.begin(), more.end());
}

// Gives the bytes stored in meta_children, so for iloc and idat they don't follow later changes to
// the layout's fields. Null when there is none.
const Bytes* child(const HeifLayout& layout, const char* type)
{
    for (const auto& [name, bytes] : layout.meta_children) {
        if (name == type)
            return &bytes;
    }
    return nullptr;
}

// Collects a command's standard output. The exit status is dropped when pclose runs at the end of
// the scope, and a pipe that can't be opened gives an empty string.
std::string output_of(const std::string& command)
{
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string output;
    std::array<char, 4096> buffer{};
    while (pipe && fgets(buffer.data(), buffer.size(), pipe.get()))
        output += buffer.data();
    return output;
}

}  // namespace

// Writes the low `width` bytes, highest first, and drops higher bits. Width 0 gives nothing, which
// leaves out an iloc field of size 0.
Bytes big_endian(std::uint64_t value, unsigned width)
{
    Bytes out;
    for (unsigned i = 0; i < width; ++i)
        out.push_back(static_cast<std::byte>((value >> (8 * (width - 1 - i))) & 0xFF));
    return out;
}

Bytes box(const char* type, const Bytes& content)
{
    Bytes out = big_endian(8 + content.size(), 4);
    append(out, bytes_of(type));
    append(out, content);
    return out;
}

Bytes full_box(const char* type, std::uint8_t version, std::uint32_t flags, const Bytes& content)
{
    Bytes header = big_endian(std::uint64_t{version} << 24 | flags, 4);
    append(header, content);
    return box(type, header);
}

// The pointer goes into `items` and dangles once that vector reallocates; null when no item has
// the id.
HeifLayout::Item* HeifLayout::find(std::uint32_t id)
{
    const auto found = std::find_if(items.begin(), items.end(), [&](const Item& i) { return i.id == id; });
    return found == items.end() ? nullptr : &*found;
}

HeifLayout read_heif_layout(const Bytes& file)
{
    HeifLayout layout;
    const std::vector<RawBox> top = boxes_in(file, 0, file.size());
    if (top.size() < 3 || top[0].type != "ftyp" || top[1].type != "meta" || top[2].type != "mdat")
        throw std::runtime_error("not ftyp, meta and mdat");
    layout.ftyp = slice(file, top[0].offset, top[0].size);
    const std::size_t media_data = top[2].offset + top[2].header;
    layout.mdat = slice(file, media_data, top[2].size - top[2].header);
    layout.mdat_size = top[2].size_field;
    layout.more_media_data = slice(file, top[2].offset + top[2].size, file.size() - top[2].offset - top[2].size);
    // meta is a full box: 8 bytes of header and 4 of version and flags come before its children.
    for (const RawBox& b : boxes_in(file, top[1].offset + 12, top[1].offset + top[1].size)) {
        layout.meta_children.emplace_back(b.type, slice(file, b.offset, b.size));
        if (b.type == "idat")
            layout.idat = slice(file, b.offset + 8, b.size - 8);
    }
    const Bytes& iloc = *child(layout, "iloc");
    layout.version = static_cast<unsigned>(read_uint(iloc, 8, 1));
    // Two sizes share a byte, one in each half: 0x44 means 4-byte offsets and 4-byte lengths.
    layout.offset_size = static_cast<unsigned>(read_uint(iloc, 12, 1) >> 4);
    layout.length_size = static_cast<unsigned>(read_uint(iloc, 12, 1) & 0xF);
    layout.base_offset_size = static_cast<unsigned>(read_uint(iloc, 13, 1) >> 4);
    // Version 0 reserves this half byte, so it is not taken as a size there.
    const unsigned index_size = layout.version > 0 ? static_cast<unsigned>(read_uint(iloc, 13, 1) & 0xF) : 0;
    const unsigned id_width = layout.version < 2 ? 2 : 4;
    std::size_t at = 14;
    const std::uint64_t count = read_uint(iloc, at, id_width);
    at += id_width;
    for (std::uint64_t i = 0; i < count; ++i) {
        HeifLayout::Item item{static_cast<std::uint32_t>(read_uint(iloc, at, id_width)), 0, {}};
        at += id_width;
        if (layout.version > 0) {
            item.method = static_cast<unsigned>(read_uint(iloc, at, 2) & 0xF);
            at += 2;
        }
        // The 2 bytes skipped are the data reference index, which isn't kept; write_heif puts 0
        // there.
        const std::uint64_t base = read_uint(iloc, at + 2, layout.base_offset_size);
        at += 2 + layout.base_offset_size;
        const std::uint64_t extents = read_uint(iloc, at, 2);
        at += 2;
        for (std::uint64_t e = 0; e < extents; ++e) {
            at += index_size;
            const std::uint64_t offset = base + read_uint(iloc, at, layout.offset_size);
            const std::uint64_t length = read_uint(iloc, at + layout.offset_size, layout.length_size);
            at += layout.offset_size + layout.length_size;
            // With mdat's content starting at 500, a file offset of 620 becomes place 120. An
            // extent in a later mdat gets a place beyond `mdat`'s end, counted on through
            // more_media_data.
            item.extents.push_back({item.method == 0 ? offset - media_data : offset, length});
        }
        layout.items.push_back(item);
    }
    return layout;
}

// The iloc and idat entries in meta_children mark where those boxes go; without an entry, `items`
// or `idat` is not written.
Bytes write_heif(const HeifLayout& layout)
{
    const auto iloc_box = [&](std::uint64_t media_data) {
        Bytes content;
        const unsigned id_width = layout.version < 2 ? 2 : 4;
        content.push_back(static_cast<std::byte>(layout.offset_size << 4 | layout.length_size));
        content.push_back(static_cast<std::byte>(layout.base_offset_size << 4));
        append(content, big_endian(layout.items.size(), id_width));
        for (const HeifLayout::Item& item : layout.items) {
            append(content, big_endian(item.id, id_width));
            // Version 0 has no construction method field, so an item kept in idat needs version 1
            // or higher.
            if (layout.version > 0)
                append(content, big_endian(item.method, 2));
            append(content, big_endian(0, 2));
            const std::uint64_t origin = item.method == 0 ? media_data : 0;
            // For content at 500 and an extent at 120, in_offsets writes base 0 and offset 620,
            // base_at_media_data writes 500 and 120, in_base writes 620 and 0. The last two need a
            // base_offset_size above 0, or the base is left out; in_base also needs at least one
            // extent.
            std::uint64_t base = 0;
            if (layout.place == HeifLayout::Place::base_at_media_data)
                base = origin;
            else if (layout.place == HeifLayout::Place::in_base)
                base = origin + item.extents.front().at;
            append(content, big_endian(base, layout.base_offset_size));
            append(content, big_endian(item.extents.size(), 2));
            for (const HeifLayout::Extent& extent : item.extents) {
                append(content, big_endian(origin + extent.at - base, layout.offset_size));
                append(content, big_endian(extent.length, layout.length_size));
            }
        }
        return full_box("iloc", static_cast<std::uint8_t>(layout.version), 0, content);
    };
    const auto meta_box = [&](std::uint64_t media_data) {
        Bytes content = big_endian(0, 4);
        for (const auto& [type, bytes] : layout.meta_children) {
            if (type == "iloc")
                append(content, iloc_box(media_data));
            else if (type == "idat")
                append(content, box("idat", layout.idat));
            else
                append(content, bytes);
        }
        return box("meta", content);
    };
    using Size = HeifLayout::MediaDataSize;
    // Size 0 claims the rest of the file, so a reader would take the following boxes for mdat's
    // content.
    if (layout.mdat_size == Size::to_the_end && !layout.more_media_data.empty())
        throw std::runtime_error("a box of size 0 before the end of the file");
    // the places do not change the sizes: lay out once to learn where mdat starts
    const std::uint64_t header = layout.mdat_size == Size::large ? 16 : 8;
    // An ftyp of 24 bytes, a meta of 400 and a header of 8 put the content at 432.
    const std::uint64_t media_data = layout.ftyp.size() + meta_box(0).size() + header;
    Bytes file = layout.ftyp;
    append(file, meta_box(media_data));
    if (layout.mdat_size == Size::exact) {
        append(file, box("mdat", layout.mdat));
    } else {
        append(file, big_endian(layout.mdat_size == Size::large ? 1 : 0, 4));
        append(file, bytes_of("mdat"));
        if (layout.mdat_size == Size::large)
            append(file, big_endian(16 + layout.mdat.size(), 8));
        append(file, layout.mdat);
    }
    append(file, layout.more_media_data);
    return file;
}

Bytes item_bytes(const HeifLayout& layout, std::uint32_t id)
{
    const auto item = std::find_if(layout.items.begin(), layout.items.end(),
                                   [&](const HeifLayout::Item& i) { return i.id == id; });
    if (item == layout.items.end())
        throw std::runtime_error("no such item");
    // the boxes after the first mdat follow its content in the file
    Bytes media_data = layout.mdat;
    // If mdat holds 100 bytes, place 108 is the first content byte of a second mdat with an 8-byte
    // header.
    append(media_data, layout.more_media_data);
    Bytes out;
    for (const HeifLayout::Extent& extent : item->extents) {
        const Bytes& data = item->method == 0 ? media_data : layout.idat;
        if (extent.at + extent.length > data.size())
            throw std::runtime_error("an item past its data");
        append(out, slice(data, static_cast<std::size_t>(extent.at), static_cast<std::size_t>(extent.length)));
    }
    return out;
}

std::optional<std::uint32_t> item_of_type(const HeifLayout& layout, const char* type)
{
    const Bytes* iinf = child(layout, "iinf");
    // Header, version and flags take 12 bytes and the item count 2 or 4, so the first infe is at
    // 14 or 16.
    const std::size_t first = 12 + (read_uint(*iinf, 8, 1) == 0 ? 2 : 4);
    for (const RawBox& infe : boxes_in(*iinf, first, iinf->size())) {
        // infe version 2 has a 2-byte id, version 3 a 4-byte one. A 2-byte protection index
        // follows, which puts the type at 16 or 18.
        const unsigned id_width = read_uint(*iinf, infe.offset + 8, 1) == 2 ? 2 : 4;
        if (slice(*iinf, infe.offset + 12 + id_width + 2, 4) == bytes_of(type))
            return static_cast<std::uint32_t>(read_uint(*iinf, infe.offset + 12, id_width));
    }
    return std::nullopt;
}

std::uint32_t primary_item(const HeifLayout& layout)
{
    const Bytes& pitm = *child(layout, "pitm");
    return static_cast<std::uint32_t>(read_uint(pitm, 12, read_uint(pitm, 8, 1) == 0 ? 2 : 4));
}

bool references(const HeifLayout& layout, const char* type, std::uint32_t from, std::uint32_t to)
{
    const Bytes* iref = child(layout, "iref");
    if (!iref)
        return false;
    // iref's version sets the id width for the boxes inside it, which carry no version themselves.
    const unsigned width = read_uint(*iref, 8, 1) == 0 ? 2 : 4;
    for (const RawBox& reference : boxes_in(*iref, 12, iref->size())) {
        if (reference.type != type || read_uint(*iref, reference.offset + 8, width) != from)
            continue;
        // With 2-byte ids the source id is at 8, the count at 10 and the first target at 12.
        const std::uint64_t count = read_uint(*iref, reference.offset + 8 + width, 2);
        for (std::uint64_t i = 0; i < count; ++i) {
            if (read_uint(*iref, reference.offset + 10 + width + width * i, width) == to)
                return true;
        }
    }
    return false;
}

void add_item_info(HeifLayout& layout, const Bytes& infe)
{
    for (auto& [type, bytes] : layout.meta_children) {
        if (type != "iinf")
            continue;
        const auto version = static_cast<std::uint8_t>(read_uint(bytes, 8, 1));
        const unsigned count_width = version == 0 ? 2 : 4;
        // Starts at the count, so the raised count overwrites the old one (00 03 becomes 00 04)
        // and the entries after it stay. full_box then computes the new size.
        Bytes content(bytes.begin() + 12, bytes.end());
        const Bytes count = big_endian(read_uint(bytes, 12, count_width) + 1, count_width);
        std::copy(count.begin(), count.end(), content.begin());
        append(content, infe);
        bytes = full_box("iinf", version, 0, content);
        return;
    }
    throw std::runtime_error("no iinf");
}

Bytes tiny_video()
{
    // The explicit length 16 keeps the zero bytes, where a plain literal would stop at the first.
    Bytes video = box("ftyp", bytes_of(std::string("isom\0\0\0\0isommp41", 16)));
    Bytes frames;
    for (int i = 0; i < 96; ++i)
        frames.push_back(static_cast<std::byte>(i * 7 + 3));
    append(video, box("mdat", frames));
    return video;
}

Bytes motion_photo(const Bytes& heic, const Bytes& video)
{
    HeifLayout layout = read_heif_layout(heic);
    layout.offset_size = 4;
    layout.length_size = 4;
    layout.base_offset_size = 0;
    layout.place = HeifLayout::Place::in_offsets;
    std::uint32_t xmp = 0;
    // One above the highest id in use. The infe below stores it in 2 bytes, so it must stay under
    // 65536.
    for (const HeifLayout::Item& item : layout.items)
        xmp = std::max(xmp, item.id + 1);
    const std::string packet =
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
        "<rdf:Description rdf:about=\"\" xmlns:GCamera=\"http://ns.google.com/photos/1.0/camera/\" "
        "xmlns:Container=\"http://ns.google.com/photos/1.0/container/\" "
        "xmlns:Item=\"http://ns.google.com/photos/1.0/container/item/\" GCamera:MotionPhoto=\"1\" "
        "GCamera:MotionPhotoVersion=\"1\" GCamera:MotionPhotoPresentationTimestampUs=\"0\">"
        "<Container:Directory><rdf:Seq>"
        "<rdf:li rdf:parseType=\"Resource\"><Container:Item Item:Mime=\"image/heic\" Item:Semantic=\"Primary\" "
        "Item:Length=\"0\" Item:Padding=\"8\"/></rdf:li>"
        "<rdf:li rdf:parseType=\"Resource\"><Container:Item Item:Mime=\"video/mp4\" Item:Semantic=\"MotionPhoto\" "
        "Item:Length=\"" + std::to_string(video.size()) + "\" Item:Padding=\"0\"/></rdf:li>"
        "</rdf:Seq></Container:Directory></rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
    // Takes mdat's size as the packet's place, so it has to run before the packet is appended to
    // mdat.
    layout.items.push_back({xmp, 0, {{layout.mdat.size(), packet.size()}}});
    append(layout.mdat, bytes_of(packet));

    Bytes infe = big_endian(xmp, 2);
    append(infe, big_endian(0, 2));
    // After the type come an empty item name and the content type; the length of 26 takes in the
    // literal's own closing zero.
    append(infe, bytes_of(std::string("mime\0application/rdf+xml\0", 26)));
    add_item_info(layout, full_box("infe", 2, 0, infe));
    Bytes file = write_heif(layout);
    // Appended after write_heif, so no item place shifts and the video's last byte is the file's
    // last.
    append(file, box("mpvd", video));
    return file;
}

// Searches the raw bytes as text instead of parsing the XMP. The last match wins: in
// motion_photo's packet the first length is the primary image's 0, the second the video's. stoull
// throws on a number too large for 64 bits.
std::optional<std::uint64_t> motion_photo_video_length(const Bytes& file)
{
    const std::string text(reinterpret_cast<const char*>(file.data()), file.size());
    static const std::regex length("Item:Length=\"(\\d+)\"");
    std::optional<std::uint64_t> last;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), length); it != std::sregex_iterator(); ++it)
        last = std::stoull((*it)[1]);
    return last;
}

bool heif_tools_available()
{
    return std::system("command -v heif-enc >/dev/null 2>&1 && command -v heif-convert >/dev/null 2>&1 && "
                       "command -v heif-info >/dev/null 2>&1") == 0;
}

// The file names are fixed, so calls running at once need different folders, and the quoting needs
// a path without a single quote.
Bytes heif_encoded(const std::filesystem::path& folder, const Bytes& jpeg)
{
    const std::filesystem::path in = folder / "heif-enc-input.jpg", out = folder / "heif-enc-output.heic";
    write_bytes(in, jpeg);
    const std::string command = "heif-enc -q 50 -o '" + out.string() + "' '" + in.string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("heif-enc failed");
    Bytes bytes = read_bytes(out);
    std::filesystem::remove(in);
    std::filesystem::remove(out);
    return bytes;
}

// Error messages are merged into the text, so a failed run can still return something.
std::string heif_info(const std::filesystem::path& file)
{
    return output_of("heif-info '" + file.string() + "' 2>&1");
}

// Goes through a PNG beside the file, so the signature covers pixels and not the container: two
// layouts of one image compare equal.
std::string heif_decoded_pixels(const std::filesystem::path& file)
{
    const std::filesystem::path png = file.string() + ".decoded.png";
    const std::string command = "heif-convert '" + file.string() + "' '" + png.string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        return "";
    std::string signature = output_of("identify -quiet -format '%#' '" + png.string() + "' 2>/dev/null");
    std::filesystem::remove(png);
    return signature;
}

}  // namespace quorvel::test
