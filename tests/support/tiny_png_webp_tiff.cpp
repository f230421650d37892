/*
 * Makes small PNG, WebP and TIFF images in memory and takes PNGs apart and rebuilds them chunk by
 * chunk. The PNG helpers share one form, a whole chunk with its length, type, data and CRC:
 * png_chunks() splits a file into such chunks, png_chunk() makes new ones and png_of() puts a
 * signature before a list of them. The screenshot builder compresses its rows before it writes the
 * chunk of offsets, because those offsets depend on compressed sizes. The TIFF builder works the
 * other way: its page size is fixed, so it can write offsets to bytes it has not yet appended.
 */
#include "tiny_png_webp_tiff.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <initializer_list>
#include <stdexcept>

namespace quorvel::test {
namespace {

Bytes bytes_from(std::initializer_list<unsigned char> values)
{
    Bytes bytes;
    for (unsigned char v : values)
        bytes.push_back(std::byte{v});
    return bytes;
}

// PNG integers are big-endian, so the highest byte goes out first.
void put_u32(Bytes& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::byte>((value >> shift) & 0xFF));
}

// Deflates `rows` into `out`, ending with a full flush or, for the last
// run, the end of the stream.
void deflate_rows(z_stream& stream, const Bytes& rows, int flush, Bytes& out)
{
    // zlib's input pointer is not const by default, hence the cast; deflate only reads through it.
    stream.next_in = const_cast<Bytef*>(reinterpret_cast<const Bytef*>(rows.data()));
    stream.avail_in = static_cast<uInt>(rows.size());
    // A full buffer may mean that more output is waiting, so the loop ends only once a call leaves
    // room to spare. Stopping earlier would cut a run short when it compresses to more than 256
    // bytes.
    do {
        unsigned char buffer[256];
        stream.next_out = buffer;
        stream.avail_out = sizeof buffer;
        // When the output ends exactly at the buffer's end, the extra call has nothing to do and
        // returns Z_BUF_ERROR. That is harmless, so only Z_STREAM_ERROR counts as a failure.
        if (deflate(&stream, flush) == Z_STREAM_ERROR)
            throw std::runtime_error("deflate failed");
        for (unsigned char* at = buffer; at != stream.next_out; ++at)
            out.push_back(std::byte{*at});
    } while (stream.avail_out == 0);
}

}  // namespace

Bytes png_chunk(const char* type, const Bytes& data)
{
    Bytes out;
    put_u32(out, static_cast<std::uint32_t>(data.size()));
    const Bytes code = bytes_of(type);
    out.insert(out.end(), code.begin(), code.end());
    out.insert(out.end(), data.begin(), data.end());
    // The CRC covers the type and the data but not the length field, so it starts 4 bytes in and
    // must be computed after both have been appended.
    uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(out.data() + 4), static_cast<uInt>(4 + data.size()));
    put_u32(out, static_cast<std::uint32_t>(crc));
    return out;
}

std::vector<Bytes> png_chunks(const Bytes& png)
{
    std::vector<Bytes> chunks;
    // Starts behind the 8-byte signature, which is not checked here. A chunk takes at least 12
    // bytes (length, type, CRC), so a shorter remainder at the end is dropped without an error.
    for (std::size_t at = 8; at + 12 <= png.size();) {
        std::size_t length = 0;
        for (std::size_t i = at; i < at + 4; ++i)
            length = length << 8 | std::to_integer<std::size_t>(png[i]);
        // The loop condition guarantees `at + 12 <= png.size()`, so the subtraction cannot wrap,
        // whereas adding an untrusted length to `at` might.
        if (length > png.size() - at - 12)
            throw std::runtime_error("a PNG chunk runs past the end");
        chunks.emplace_back(png.begin() + static_cast<std::ptrdiff_t>(at),
                            png.begin() + static_cast<std::ptrdiff_t>(at + 12 + length));
        at += 12 + length;
    }
    return chunks;
}

Bytes png_of(const std::vector<Bytes>& chunks)
{
    Bytes png = bytes_of({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'});
    for (const Bytes& chunk : chunks)
        png.insert(png.end(), chunk.begin(), chunk.end());
    return png;
}

// Expects a whole chunk, with the type behind the 4-byte length; anything under 8 bytes gives an
// empty string.
std::string png_chunk_type(const Bytes& chunk)
{
    return chunk.size() >= 8 ? std::string(reinterpret_cast<const char*>(chunk.data()) + 4, 4) : std::string();
}

Bytes png_profile_chunk(const std::string& name, const Bytes& profile)
{
    // `size` goes in as the buffer's capacity, the worst case for this input, and comes back as
    // the length really written, to which the buffer is then cut.
    uLongf size = compressBound(static_cast<uLong>(profile.size()));
    Bytes compressed(size);
    if (compress(reinterpret_cast<Bytef*>(compressed.data()), &size, reinterpret_cast<const Bytef*>(profile.data()),
                 static_cast<uLong>(profile.size())) != Z_OK)
        throw std::runtime_error("compress failed");
    compressed.resize(size);
    Bytes data = bytes_of(name);
    data.resize(data.size() + 2);  // the name's end, then the method: deflate
    data.insert(data.end(), compressed.begin(), compressed.end());
    return png_chunk("iCCP", data);
}

// Takes the Exif bytes out of the eXIf chunk, writes them as a hex profile, wraps that in the text
// chunk asked for and inserts it next to the image data. Throws where the PNG has no eXIf chunk,
// so the input must have been given one first.
Bytes png_with_exif_as_text(const Bytes& png, const ExifTextForm& form)
{
    std::vector<Bytes> chunks = png_chunks(png);
    const auto exif = std::find_if(chunks.begin(), chunks.end(), [](const Bytes& c) { return png_chunk_type(c) == "eXIf"; });
    if (exif == chunks.end())
        throw std::runtime_error("no eXIf chunk to keep as text");
    Bytes profile = form.exif_header ? bytes_from({'E', 'x', 'i', 'f', 0, 0}) : Bytes{};
    // Leaves out the chunk's length and type (8 bytes) in front and its CRC (4 bytes) behind. This
    // has to come before the erase, which invalidates `exif`.
    profile.insert(profile.end(), exif->begin() + 8, exif->end() - 4);
    chunks.erase(exif);
    std::string text = "\n" + std::string(form.name) + "\n";
    const std::string length = std::to_string(profile.size());
    // The length is right-aligned in 8 columns and counts the profile's bytes, the Exif header
    // included, not the hex digits: 120 bytes give five spaces and "120".
    text += std::string(length.size() < 8 ? 8 - length.size() : 0, ' ') + length;
    static const char hex[] = "0123456789abcdef";
    for (std::size_t i = 0; i < profile.size(); ++i) {
        // True at 0 as well, so the hex starts on its own line below the length; a profile of 40
        // bytes breaks before bytes 0 and 36.
        if (i % 36 == 0)
            text += '\n';
        text += hex[std::to_integer<unsigned>(profile[i]) >> 4];
        text += hex[std::to_integer<unsigned>(profile[i]) & 0x0F];
    }
    text += '\n';
    const std::string type = form.type;
    Bytes data = bytes_of(form.keyword);
    data.push_back(std::byte{0});
    if (type == "tEXt") {
        const Bytes raw = bytes_of(text);
        data.insert(data.end(), raw.begin(), raw.end());
    } else {
        // iTXt: compressed, deflate, no language, no translated keyword
        const Bytes before = type == "zTXt" ? bytes_from({0}) : bytes_from({1, 0, 0, 0});
        data.insert(data.end(), before.begin(), before.end());
        uLongf size = compressBound(static_cast<uLong>(text.size()));
        Bytes compressed(size);
        if (compress(reinterpret_cast<Bytef*>(compressed.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
                     static_cast<uLong>(text.size())) != Z_OK)
            throw std::runtime_error("compress failed");
        compressed.resize(size);
        data.insert(data.end(), compressed.begin(), compressed.end());
    }
    const auto is_image_data = [](const Bytes& c) { return png_chunk_type(c) == "IDAT"; };
    // The reverse search stops at the last IDAT chunk, and base() of that position is the one just
    // after it. The forward search gives the first IDAT chunk, so the text lands right before it.
    const auto at = form.behind_image_data ? std::find_if(chunks.rbegin(), chunks.rend(), is_image_data).base()
                                           : std::find_if(chunks.begin(), chunks.end(), is_image_data);
    chunks.insert(at, png_chunk(form.type, data));
    return png_of(chunks);
}

bool png_keeps_exif_as_text(const Bytes& png)
{
    // png_chunks() does not look at the signature, so other formats have to be turned away here,
    // before their bytes are read as chunk lengths.
    if (png.size() < 8 || png[1] != std::byte{'P'} || png[2] != std::byte{'N'} || png[3] != std::byte{'G'})
        return false;
    for (const Bytes& chunk : png_chunks(png)) {
        const std::string type = png_chunk_type(chunk);
        if (type != "tEXt" && type != "zTXt" && type != "iTXt")
            continue;
        // Both keywords have 21 characters, and the 22nd byte compared is the zero that ends them,
        // so a longer keyword with the same start does not match. A chunk from png_chunks() has at
        // least 12 bytes, so the subtraction cannot wrap; short data just gives a shorter string.
        const std::string keyword(reinterpret_cast<const char*>(chunk.data()) + 8,
                                  std::min<std::size_t>(22, chunk.size() - 12));
        if (keyword == std::string("Raw profile type exif", 22) || keyword == std::string("Raw profile type APP1", 22))
            return true;
    }
    return false;
}

Bytes tiny_png()
{
    return bytes_from({
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
        0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4,
        0x89, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0x64, 0x60, 0xf8, 0x5f,
        0x0f, 0x00, 0x02, 0x87, 0x01, 0x80, 0xeb, 0x47, 0xba, 0x92, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45,
        0x4e, 0x44, 0xae, 0x42, 0x60, 0x82,
    });
}

Bytes tiny_webp_lossy()
{
    return bytes_from({
        0x52, 0x49, 0x46, 0x46, 0x22, 0x00, 0x00, 0x00, 0x57, 0x45, 0x42, 0x50, 0x56, 0x50, 0x38, 0x20,
        0x16, 0x00, 0x00, 0x00, 0x30, 0x01, 0x00, 0x9d, 0x01, 0x2a, 0x01, 0x00, 0x01, 0x00, 0x0e, 0xc0,
        0xfe, 0x25, 0xa4, 0x00, 0x03, 0x70, 0x00, 0x00, 0x00, 0x00,
    });
}

Bytes tiny_webp_lossless()
{
    return bytes_from({
        0x52, 0x49, 0x46, 0x46, 0x1a, 0x00, 0x00, 0x00, 0x57, 0x45, 0x42, 0x50, 0x56, 0x50, 0x38, 0x4c,
        0x0d, 0x00, 0x00, 0x00, 0x2f, 0x00, 0x00, 0x00, 0x10, 0x07, 0x10, 0x11, 0x11, 0x88, 0x88, 0xfe,
        0x07, 0x00,
    });
}

Bytes tiny_webp_extended()
{
    return bytes_from({
        0x52, 0x49, 0x46, 0x46, 0x4a, 0x00, 0x00, 0x00, 0x57, 0x45, 0x42, 0x50, 0x56, 0x50, 0x38, 0x58,
        0x0a, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x41, 0x4c,
        0x50, 0x48, 0x0c, 0x00, 0x00, 0x00, 0x11, 0x07, 0x10, 0x11, 0xfd, 0x0f, 0x44, 0x44, 0xff, 0x03,
        0x00, 0x00, 0x56, 0x50, 0x38, 0x20, 0x18, 0x00, 0x00, 0x00, 0x14, 0x01, 0x00, 0x9d, 0x01, 0x2a,
        0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0xfe, 0x00, 0x00, 0x0d, 0xc0, 0x00, 0xfe, 0xe6, 0xb5, 0x00,
        0x00, 0x00,
    });
}

Bytes tiny_apple_screenshot_png(AppleExifPlace place, const Bytes& exif_block)
{
    constexpr std::uint32_t side = 4, run_rows = 2;
    // One run of rows as PNG stores them before compression: a filter byte and 4 * 3 colour bytes,
    // 13 a row and 26 a run. The colour sum can pass 255 and wraps: x = 3, y = 3, c = 2 gives 480,
    // stored as 224.
    const auto rows = [](std::uint32_t first) {
        Bytes out;
        for (std::uint32_t y = first; y < first + run_rows; ++y) {
            out.push_back(std::byte{0});  // no filter
            for (std::uint32_t x = 0; x < side; ++x) {
                for (std::uint32_t c = 0; c < 3; ++c)
                    out.push_back(static_cast<std::byte>((x * 60 + y * 40 + c * 90) & 0xFF));
            }
        }
        return out;
    };
    z_stream stream{};
    if (deflateInit(&stream, Z_BEST_COMPRESSION) != Z_OK)
        throw std::runtime_error("deflateInit failed");
    Bytes first_run, second_run;
    // Both runs go through one stream, in this order. The full flush ends the first on a byte
    // boundary and clears the compressor's history, so the second never refers back to it;
    // together they still form a single zlib stream.
    deflate_rows(stream, rows(0), Z_FULL_FLUSH, first_run);
    deflate_rows(stream, rows(run_rows), Z_FINISH, second_run);
    deflateEnd(&stream);
    // Cuts the second run at an arbitrary byte: its two IDAT chunks only make sense joined, and
    // iDOT points at the first of them.
    const std::size_t split = second_run.size() / 2;
    const Bytes image_data = [&] {
        Bytes out = png_chunk("IDAT", first_run);
        const Bytes second = png_chunk("IDAT", Bytes(second_run.begin(), second_run.begin() + static_cast<std::ptrdiff_t>(split)));
        const Bytes third = png_chunk("IDAT", Bytes(second_run.begin() + static_cast<std::ptrdiff_t>(split), second_run.end()));
        out.insert(out.end(), second.begin(), second.end());
        out.insert(out.end(), third.begin(), third.end());
        return out;
    }();

    const Bytes exif = place == AppleExifPlace::none ? Bytes{} : png_chunk("eXIf", exif_block);
    // Only an eXIf chunk in this place moves the image data away from iDOT, so it alone enters the
    // offsets below.
    const Bytes between = place == AppleExifPlace::after_offsets ? exif : Bytes{};
    // iDOT's whole size: 12 bytes around the data, the count of runs, and three 4-byte fields for
    // each of two runs, 40 in all.
    constexpr std::uint32_t offsets_size = 12 + 4 + 2 * 12;
    Bytes offsets;
    put_u32(offsets, 2);
    for (std::uint32_t run = 0; run < 2; ++run) {
        put_u32(offsets, run * run_rows);
        put_u32(offsets, run_rows);
        // Counted from iDOT's length field. With a first run of 30 bytes and nothing between, the
        // offsets are 40 and 40 + 12 + 30 = 82; an Exif block of 100 bytes in between adds 112 to
        // both.
        put_u32(offsets, static_cast<std::uint32_t>(offsets_size + between.size() +
                                                    (run ? 12 + first_run.size() : 0)));
    }

    Bytes header;
    put_u32(header, side);
    put_u32(header, side);
    for (int v : {8, 2, 0, 0, 0})  // 8 bits, RGB, deflate, no filter choice, not interlaced
        header.push_back(static_cast<std::byte>(v));
    Bytes physical;
    put_u32(physical, 5669);  // 144 dpi, as a Retina screen's captures
    put_u32(physical, 5669);
    // The unit is the metre: 5669 * 0.0254 is about 144 pixels per inch.
    physical.push_back(std::byte{1});

    Bytes png = bytes_of({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'});
    // An eXIf chunk appears in at most one of its three places; the others are empty and add
    // nothing.
    for (const Bytes& part : {png_chunk("IHDR", header), png_chunk("sRGB", bytes_of({0})), png_chunk("pHYs", physical),
                              place == AppleExifPlace::before_offsets ? exif : Bytes{}, png_chunk("iDOT", offsets),
                              between, image_data, place == AppleExifPlace::after_image_data ? exif : Bytes{},
                              png_chunk("IEND", {})})
        png.insert(png.end(), part.begin(), part.end());
    return png;
}

// One grey pixel, uncompressed, in a single strip.
Bytes tiny_tiff(bool big_endian)
{
    return tiny_tiff_pages(1, big_endian);
}

// Each page an IFD of one grey pixel (its own shade) in a single strip,
// right after its IFD; each IFD links to the next.
Bytes tiny_tiff_pages(int pages, bool big_endian)
{
    Bytes bytes;
    auto u16 = [&](std::uint16_t v) {
        const std::byte hi{static_cast<unsigned char>(v >> 8)}, lo{static_cast<unsigned char>(v & 0xFF)};
        bytes.insert(bytes.end(), big_endian ? std::initializer_list<std::byte>{hi, lo}
                                             : std::initializer_list<std::byte>{lo, hi});
    };
    // The two halves change places with the byte order too, so the four bytes are fully reversed
    // between the orders.
    auto u32 = [&](std::uint32_t v) {
        if (big_endian) {
            u16(static_cast<std::uint16_t>(v >> 16));
            u16(static_cast<std::uint16_t>(v));
        } else {
            u16(static_cast<std::uint16_t>(v));
            u16(static_cast<std::uint16_t>(v >> 16));
        }
    };
    constexpr std::uint16_t short_type = 3, long_type = 4;
    // Writes the 12 bytes of an entry with a count of 1, its value held in the entry itself.
    auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t value) {
        u16(tag);
        u16(type);
        u32(1);
        // In a big-endian file, a SHORT of 1 written as a 32-bit value would put zeros in those
        // two bytes and be read as 0.
        if (type == short_type) {  // a SHORT sits in the first two bytes of the field
            u16(static_cast<std::uint16_t>(value));
            u16(0);
        } else {
            u32(value);
        }
    };
    const Bytes order = bytes_of(big_endian ? "MM" : "II");
    bytes.insert(bytes.end(), order.begin(), order.end());
    u16(42);
    // The first IFD follows the 8-byte header directly, so `pages` must be at least 1 for this
    // offset to lead to a table.
    u32(8);
    constexpr std::uint16_t entries = 8;
    // the table, the pixel, and a byte that keeps the next IFD on a word boundary
    constexpr std::uint32_t page_size = 2 + entries * 12 + 4 + 2;
    for (int page = 0; page < pages; ++page) {
        const auto at = static_cast<std::uint32_t>(bytes.size());
        // The pixel comes after the count, eight entries and the next link, 102 bytes in. Page 0
        // starts at 8 with its pixel at 110, and page 1 starts at 8 + 104 = 112.
        const std::uint32_t pixel_at = at + page_size - 2;
        u16(entries);
        entry(0x0100, short_type, 1);        // ImageWidth
        entry(0x0101, short_type, 1);        // ImageLength
        entry(0x0102, short_type, 8);        // BitsPerSample
        entry(0x0103, short_type, 1);        // Compression: none
        entry(0x0106, short_type, 1);        // PhotometricInterpretation: black is zero
        entry(0x0111, long_type, pixel_at);  // StripOffsets
        entry(0x0116, short_type, 1);        // RowsPerStrip
        entry(0x0117, long_type, 1);         // StripByteCounts
        // A link of 0 ends the chain. The others rely on each page filling exactly `page_size`
        // bytes, so a new entry must also be counted in `entries`.
        u32(page + 1 < pages ? at + page_size : 0);
        bytes.push_back(std::byte{static_cast<unsigned char>(0x80 + page)});
        // The last page needs no padding, since no IFD follows it.
        if (page + 1 < pages)
            bytes.push_back(std::byte{0});
    }
    return bytes;
}

}  // namespace quorvel::test
