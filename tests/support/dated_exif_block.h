#pragma once

// A small Exif (TIFF) structure whose Exif IFD holds both dates, a stale
// zone and fraction among other entries, for the editor's tests in every
// container.
#include "bounded_bytes.h"
#include "test_files.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel::dated_exif {

struct Entry {
    std::uint16_t tag, type;
    std::uint32_t count, value;
};

// A TIFF structure: header, IFD0 at 8 linking to an Exif IFD right after it,
// then the values. `values` is placed at `values_at()`; entries point into it.
class TiffBlock {
public:
    TiffBlock(bool little, std::vector<Entry> exif_entries) : little_(little), exif_(std::move(exif_entries)) {}

    std::uint32_t exif_at() const { return 8 + 2 + 12 + 4; }
    std::uint32_t values_at() const { return exif_at() + 2 + 12 * static_cast<std::uint32_t>(exif_.size()) + 4; }

    test::Bytes bytes(const test::Bytes& values, std::uint32_t exif_link_type = 4) const
    {
        test::Bytes out;
        ByteWriter w(out, little_);
        w.text(little_ ? "II" : "MM", 2);
        w.u16(42);
        w.u32(8);
        w.u16(1);
        for (const Entry& e : {Entry{0x8769, static_cast<std::uint16_t>(exif_link_type), 1, exif_at()}})
            put(w, e);
        w.u32(0);
        w.u16(static_cast<std::uint16_t>(exif_.size()));
        for (const Entry& e : exif_)
            put(w, e);
        w.u32(0x00000000);
        w.bytes(values);
        return out;
    }

private:
    static void put(ByteWriter& w, const Entry& e)
    {
        w.u16(e.tag);
        w.u16(e.type);
        w.u32(e.count);
        w.u32(e.value);
    }
    bool little_;
    std::vector<Entry> exif_;
};

inline test::Bytes text_bytes(const std::string& text, size_t size)
{
    test::Bytes out = test::bytes_of(text);
    out.resize(size, std::byte{0});
    return out;
}

// An Exif IFD with both dates, a stale zone and fraction among other entries.
struct DatedBlock {
    TiffBlock layout;
    test::Bytes bytes;
};

inline DatedBlock dated_block(bool little)
{
    TiffBlock probe(little, std::vector<Entry>(6));
    const std::uint32_t v = probe.values_at();
    const std::uint32_t inline_123 = little ? 0x00333231 : 0x31323300;
    TiffBlock block(little, {
                                {0x829A, 5, 1, v + 40},       // ExposureTime, a rational out of line
                                {0x9003, 2, 20, v},           // DateTimeOriginal
                                {0x9004, 2, 20, v + 20},      // DateTimeDigitized
                                {0x9011, 2, 7, v + 48},       // OffsetTimeOriginal "-05:00"
                                {0x9291, 2, 4, inline_123},   // SubSecTimeOriginal "123", inline
                                {0xA002, 4, 1, 640},          // PixelXDimension
                            });
    test::Bytes values = text_bytes("2001:02:03 04:05:06", 20);
    const test::Bytes second = text_bytes("2001:02:03 04:05:06", 20);
    values.insert(values.end(), second.begin(), second.end());
    ByteWriter w(values, little);
    w.u32(1);
    w.u32(250);
    const test::Bytes zone = text_bytes("-05:00", 8);
    values.insert(values.end(), zone.begin(), zone.end());
    return {block, block.bytes(values)};
}

}  // namespace quorvel::dated_exif
