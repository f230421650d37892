// The Exif structure editor on small hand-made structures: what it changes
// in place, what it appends, and the structures it will not touch.
#include "bounded_bytes.h"
#include "conversion_failure.h"
#include "exif_date_edits.h"
#include "exiv2_reading.h"
#include "test_files.h"
#include "tiff_date_edits.h"
#include "tiny_images.h"

#include <gtest/gtest.h>

#include <functional>

namespace quorvel {
namespace {

const std::string new_date = "2019:07:14 12:34:56";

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

test::Bytes text_bytes(const std::string& text, size_t size)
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

DatedBlock dated_block(bool little)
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

TEST(TiffDateEdits, BothDatesAreOverwrittenAndStaleEntriesTakenOutInPlace)
{
    for (const bool little : {true, false}) {
        SCOPED_TRACE(little ? "little-endian" : "big-endian");
        const DatedBlock dated = dated_block(little);
        std::optional<TiffDateEdits> edits = tiff_date_edits(dated.bytes, new_date);
        ASSERT_TRUE(edits.has_value());
        EXPECT_FALSE(edits->appends);
        ASSERT_TRUE(put_in_order(edits->edits, dated.bytes.size()));
        const test::Bytes after = apply_edits(dated.bytes, edits->edits);
        ASSERT_EQ(after.size(), dated.bytes.size());

        const BoundedBytes read(after, little);
        const std::uint32_t ifd = dated.layout.exif_at();
        // four entries left, in their order, the next-IFD link after them,
        // then the freed room zeroed
        EXPECT_EQ(*read.u16(ifd), 4);
        std::vector<std::uint16_t> tags;
        for (std::uint32_t i = 0; i < 4; ++i)
            tags.push_back(*read.u16(ifd + 2 + 12 * i));
        EXPECT_EQ(tags, (std::vector<std::uint16_t>{0x829A, 0x9003, 0x9004, 0xA002}));
        EXPECT_EQ(*read.u32(ifd + 2 + 48), 0u);
        EXPECT_TRUE(std::all_of(after.begin() + ifd + 2 + 48 + 4, after.begin() + dated.layout.values_at(),
                                [](std::byte b) { return b == std::byte{0}; }));
        // the dates in place; every value, the removed zone's included, where it was
        const std::uint32_t v = dated.layout.values_at();
        EXPECT_EQ(test::Bytes(after.begin() + v, after.begin() + v + 40),
                  [] { test::Bytes b = text_bytes(new_date, 20); b.insert(b.end(), b.begin(), b.end()); return b; }());
        EXPECT_TRUE(std::equal(after.begin() + v + 40, after.end(), dated.bytes.begin() + v + 40));
        EXPECT_TRUE(std::equal(after.begin(), after.begin() + ifd, dated.bytes.begin()));
    }
}

TEST(TiffDateEdits, AMissingOrMisshapenDateGetsANewExifIfdAtTheEnd)
{
    const struct {
        const char* what;
        std::function<void(test::Bytes&, const TiffBlock&)> change;
    } cases[] = {
        {"DateTimeDigitized missing", [](test::Bytes& b, const TiffBlock& t) {
             // the tag becomes an unknown one, which stays
             const size_t at = t.exif_at() + 2 + 12 * 2;
             b[at] = std::byte{0xC0};
             b[at + 1] = std::byte{0xC0};
         }},
        {"DateTimeOriginal of 19 bytes", [](test::Bytes& b, const TiffBlock& t) {
             const size_t count = t.exif_at() + 2 + 12 * 1 + 4;
             const bool little = b[0] == std::byte{'I'};
             b[count + (little ? 0 : 3)] = std::byte{19};
         }},
        {"a date whose value is inside the Exif IFD", [](test::Bytes& b, const TiffBlock& t) {
             const size_t offset = t.exif_at() + 2 + 12 * 1 + 8;
             const bool little = b[0] == std::byte{'I'};
             b[offset + (little ? 0 : 3)] = std::byte{static_cast<unsigned char>(t.exif_at() + 2)};
             b[offset + (little ? 1 : 2)] = std::byte{0};
         }},
    };
    for (const bool little : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (little ? ", little-endian" : ", big-endian"));
            DatedBlock dated = dated_block(little);
            c.change(dated.bytes, dated.layout);
            std::optional<TiffDateEdits> edits = tiff_date_edits(dated.bytes, new_date);
            ASSERT_TRUE(edits.has_value());
            EXPECT_TRUE(edits->appends);
            ASSERT_TRUE(put_in_order(edits->edits, dated.bytes.size()));
            const test::Bytes after = apply_edits(dated.bytes, edits->edits);
            // nothing before the end moved but IFD0's link to the Exif IFD
            ASSERT_GT(after.size(), dated.bytes.size());
            const size_t link = 8 + 2 + 8;
            EXPECT_TRUE(std::equal(after.begin(), after.begin() + link, dated.bytes.begin()));
            EXPECT_TRUE(std::equal(after.begin() + link + 4, after.begin() + dated.bytes.size(),
                                   dated.bytes.begin() + link + 4));
            EXPECT_EQ(*BoundedBytes(after, little).u32(link) % 2, 0u) << "the new IFD starts on a word boundary";

            const CaptureDates dates = read_capture_dates_from_exif_block(after);
            EXPECT_EQ(dates.original, new_date);
            EXPECT_EQ(dates.digitized, new_date);
        }
    }
}

TEST(TiffDateEdits, AnIfd0WithoutExifLinkIsWrittenAnewWithIt)
{
    for (const bool little : {true, false}) {
        // header and an IFD0 of one entry (ImageWidth), nothing else
        test::Bytes block;
        ByteWriter w(block, little);
        w.text(little ? "II" : "MM", 2);
        w.u16(42);
        w.u32(8);
        w.u16(1);
        w.u16(0x0100);
        w.u16(4);
        w.u32(1);
        w.u32(16);
        w.u32(0);
        std::optional<TiffDateEdits> edits = tiff_date_edits(block, new_date);
        ASSERT_TRUE(edits.has_value());
        ASSERT_TRUE(put_in_order(edits->edits, block.size()));
        const test::Bytes after = apply_edits(block, edits->edits);
        const BoundedBytes read(after, little);
        const std::uint32_t ifd0 = *read.u32(4);
        EXPECT_EQ(ifd0, block.size());
        EXPECT_EQ(*read.u16(ifd0), 2);
        EXPECT_EQ(*read.u16(ifd0 + 2), 0x0100);
        EXPECT_EQ(*read.u16(ifd0 + 14), 0x8769);
        EXPECT_EQ(read_capture_dates_from_exif_block(after).original, new_date);
    }
    EXPECT_EQ(read_capture_dates_from_exif_block(minimal_exif_block(new_date)).digitized, new_date);
}

TEST(TiffDateEdits, LeavesAloneStructuresItCannotTrust)
{
    const auto with = [](std::function<void(test::Bytes&)> change) {
        test::Bytes b = dated_block(true).bytes;
        change(b);
        return b;
    };
    const auto put32 = [](test::Bytes& b, size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = std::byte{static_cast<unsigned char>(v >> (8 * i))};
    };
    const struct {
        const char* what;
        test::Bytes block;
    } cases[] = {
        {"not a TIFF header", with([](test::Bytes& b) { b[2] = std::byte{43}; })},
        {"empty", {}},
        {"cut inside the header", test::bytes_of({'I', 'I', 42, 0, 8})},
        {"cut inside the header, big-endian", test::bytes_of({'M', 'M', 0, 42, 0, 0, 8})},
        {"the header alone", test::bytes_of({'I', 'I', 42, 0})},
        {"IFD0 inside the header", with([&](test::Bytes& b) { put32(b, 4, 4); })},
        {"IFD0 past the end", with([&](test::Bytes& b) { put32(b, 4, 0xFFFFFFF0); })},
        {"IFD0 whose entries run off the end", with([](test::Bytes& b) { b[8] = b[9] = std::byte{0xFF}; })},
        {"Exif link of the wrong type", with([](test::Bytes& b) { b[12] = std::byte{2}; })},
        {"Exif link with two values", with([&](test::Bytes& b) { put32(b, 14, 2); })},
        {"Exif link back to IFD0", with([&](test::Bytes& b) { put32(b, 18, 8); })},
        {"Exif link into IFD0's table", with([&](test::Bytes& b) { put32(b, 18, 12); })},
        {"Exif link past the end", with([&](test::Bytes& b) { put32(b, 18, 0x7FFFFFFF); })},
        {"Exif IFD whose entries run off the end", with([](test::Bytes& b) { b[26] = b[27] = std::byte{0xFF}; })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(tiff_date_edits(c.block, new_date).has_value());
    }
}

// A JPEG whose Exif segment holds `block` and is padded to `payload` bytes.
test::Bytes jpeg_with_exif(const test::Bytes& block, size_t payload)
{
    const test::Bytes image = test::tiny_jpeg();
    test::Bytes out = {std::byte{0xFF}, std::byte{0xD8}, std::byte{0xFF}, std::byte{0xE1}};
    ByteWriter w(out);
    w.u16(static_cast<std::uint16_t>(payload + 2));
    w.text("Exif\0\0", 6);
    w.bytes(block);
    out.resize(4 + 2 + payload, std::byte{0});
    out.insert(out.end(), image.begin() + 2, image.end());
    return out;
}

TEST(ExifDateEdits, AJpegExifSegmentThatWouldPass65533BytesIsRefused)
{
    DatedBlock dated = dated_block(false);
    dated.bytes[dated.layout.exif_at() + 2 + 12 * 2 + 1] = std::byte{0x77};  // DateTimeDigitized gone
    const test::Bytes small = jpeg_with_exif(dated.bytes, 6 + dated.bytes.size());
    const std::optional<ExifDateEdits> probe = exif_date_edits(small, ImageType::jpeg, new_date);
    ASSERT_TRUE(probe.has_value());
    const size_t growth = size_after(probe->edits, small.size()) - small.size();

    // padding after the structure, so the new IFD lands at the segment's end;
    // the structure keeps an even size, so it grows by exactly `growth`
    const size_t largest = (65533 - growth) % 2 ? 65533 - growth - 1 : 65533 - growth;
    const test::Bytes fits = jpeg_with_exif(dated.bytes, largest);
    const std::optional<ExifDateEdits> edits = exif_date_edits(fits, ImageType::jpeg, new_date);
    ASSERT_TRUE(edits.has_value());
    const test::Bytes after = apply_edits(fits, edits->edits);
    const size_t length = std::to_integer<size_t>(after[4]) << 8 | std::to_integer<size_t>(after[5]);
    EXPECT_EQ(length, 2 + largest + growth);
    EXPECT_GE(length, 65534u);

    const test::Bytes too_big = jpeg_with_exif(dated.bytes, largest + 2);
    try {
        exif_date_edits(too_big, ImageType::jpeg, new_date);
        ADD_FAILURE() << "a segment over 65,535 bytes was written";
    } catch (const ConversionFailure& failure) {
        EXPECT_EQ(failure.cause(), FailureCause::metadata_too_large);
    }
}

// A HEIF file: ftyp, a meta box naming one Exif item, and the item in mdat.
test::Bytes heif_with_exif(const test::Bytes& block)
{
    test::Bytes out;
    ByteWriter w(out);
    const auto box = [&](const char* type, std::function<void()> content) {
        const size_t start = out.size();
        w.u32(0);
        w.text(type, 4);
        content();
        const auto size = static_cast<std::uint32_t>(out.size() - start);
        for (int i = 0; i < 4; ++i)
            out[start + i] = std::byte{static_cast<unsigned char>(size >> (24 - 8 * i))};
    };
    box("ftyp", [&] { w.text("heic\0\0\0\0mif1heic", 16); });
    size_t offset_field = 0;
    box("meta", [&] {
        w.u32(0);
        box("iinf", [&] {
            w.u32(0);
            w.u16(1);
            box("infe", [&] {
                w.u32(0x02000000);
                w.u16(7);
                w.u16(0);
                w.text("Exif", 4);
                w.u8(0);
            });
        });
        box("iloc", [&] {
            w.u32(0);
            w.u8(0x44);
            w.u8(0x00);
            w.u16(1);
            w.u16(7);
            w.u16(0);
            w.u16(1);
            offset_field = out.size();
            w.u32(0);
            w.u32(static_cast<std::uint32_t>(4 + 6 + block.size()));
        });
    });
    box("mdat", [&] {
        const auto at = static_cast<std::uint32_t>(out.size());
        for (int i = 0; i < 4; ++i)
            out[offset_field + i] = std::byte{static_cast<unsigned char>(at >> (24 - 8 * i))};
        w.u32(6);
        w.text("Exif\0\0", 6);
        w.bytes(block);
    });
    return out;
}

TEST(ExifDateEdits, AHeifPhotoIsEditedInPlaceOrRefused)
{
    const test::Bytes dated = heif_with_exif(dated_block(true).bytes);
    std::optional<ExifDateEdits> edits = exif_date_edits(dated, ImageType::heif, new_date);
    ASSERT_TRUE(edits.has_value());
    EXPECT_EQ(size_after(edits->edits, dated.size()), dated.size());
    EXPECT_EQ(read_capture_dates_from_exif_block(edits->exif_block).original, new_date);

    // a date missing: the grown Exif goes to the end of the file
    DatedBlock undated = dated_block(true);
    undated.bytes[undated.layout.exif_at() + 2 + 12 + 1] = std::byte{0x77};  // DateTimeOriginal gone
    const test::Bytes one_date = heif_with_exif(undated.bytes);
    edits = exif_date_edits(one_date, ImageType::heif, new_date);
    ASSERT_TRUE(edits.has_value());
    EXPECT_GT(size_after(edits->edits, one_date.size()), one_date.size());
    EXPECT_EQ(read_capture_dates_from_exif_block(edits->exif_block).original, new_date);

    const struct {
        const char* what;
        test::Bytes file;
    } refused[] = {
        {"without Exif", heif_with_exif({})},
        {"cut short", test::Bytes(dated.begin(), dated.begin() + 60)},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        try {
            exif_date_edits(c.file, ImageType::heif, new_date);
            ADD_FAILURE() << "not refused";
        } catch (const ConversionFailure& failure) {
            EXPECT_EQ(failure.cause(), FailureCause::not_writable_kind);
        }
    }
}

}  // namespace
}  // namespace quorvel
