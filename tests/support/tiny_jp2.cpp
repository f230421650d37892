/*
 * Builds a 1 x 1 JPEG 2000 file in memory from nested boxes. The content of a box is finished
 * first, since box() writes its length ahead of it, and joined() then strings the pieces together
 * in file order. Optional parts that are not asked for stay empty and add nothing when joined. The
 * code stream has a size segment and an end marker but no tile data, so it suits tests of
 * metadata, not of decoding.
 */
#include "tiny_jp2.h"

#include <cstdint>

namespace quorvel::test {
namespace {

void put(Bytes& out, std::uint64_t value, unsigned width)
{
    for (unsigned i = 0; i < width; ++i)
        out.push_back(static_cast<std::byte>((value >> (8 * (width - 1 - i))) & 0xFF));
}

// The length counts its own four bytes and the four of the type, so `type` must have exactly four
// characters; empty content gives 8.
Bytes box(const char* type, const Bytes& content)
{
    Bytes out;
    put(out, 8 + content.size(), 4);
    const Bytes code = bytes_of(type);
    out.insert(out.end(), code.begin(), code.end());
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

Bytes joined(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

}  // namespace

Bytes tiny_jp2(Jp2Header options)
{
    const unsigned components = options.greyscale ? 1 : 3;
    Bytes ihdr;  // height, width, components, 8 bits, wavelet, no colourspace doubt, no IPR
    put(ihdr, 1, 4);
    put(ihdr, 1, 4);
    put(ihdr, components, 2);
    put(ihdr, 0x07070000, 4);
    Bytes colr = bytes_of({1, 0, 0});  // enumerated: greyscale or sRGB
    put(colr, options.greyscale ? 17 : 16, 4);
    Bytes resc;  // 72 / 1 * 10^0 per metre, both ways
    put(resc, 0x0048000100480001ull, 8);
    put(resc, 0, 2);
    Bytes header = joined({box("ihdr", ihdr), box("colr", colr)});
    if (options.capture_resolution)
        header = joined({header, box("res ", box("resc", resc))});
    Bytes siz = bytes_of({0xFF, 0x51});  // one 1 x 1 tile of 8-bit components
    // The first value is the segment's length, which includes itself but not the marker: 2 + 2 + 8
    // * 4 + 2 = 38, plus 3 per component, so 47 for sRGB and 41 for greyscale.
    for (const auto& [value, width] : {std::pair{38ull + 3 * components, 2u}, {0ull, 2u}, {1ull, 4u}, {1ull, 4u},
                                       {0ull, 4u}, {0ull, 4u}, {1ull, 4u}, {1ull, 4u}, {0ull, 4u}, {0ull, 4u},
                                       {std::uint64_t{components}, 2u}})
        put(siz, value, width);
    for (unsigned c = 0; c < components; ++c)
        put(siz, 0x070101, 3);
    const Bytes code_stream = joined({bytes_of({0xFF, 0x4F}), siz, bytes_of({0xFF, 0xD9})});
    Bytes iptc;
    if (options.iptc) {
        const Bytes uuid = bytes_of({0x33, 0xC7, 0xA4, 0xD2, 0xB8, 0x1D, 0x47, 0x23, 0xA0, 0xBA, 0xF1, 0xA3, 0xE0, 0x97,
                                     0xAD, 0x38});
        iptc = box("uuid", joined({uuid, *options.iptc}));
    }
    return joined({bytes_of({0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A}),
                   box("ftyp", joined({bytes_of("jp2 "), Bytes(4), bytes_of("jp2 ")})), box("jp2h", header), iptc,
                   box("jp2c", code_stream)});
}

}  // namespace quorvel::test
