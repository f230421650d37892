// The Exif structure editor on small hand-made structures: what it changes
// in place, what it appends, and the structures it will not touch.
#include "bounded_bytes.h"
#include "conversion_failure.h"
#include "dated_exif_block.h"
#include "exiv2_reading.h"
#include "test_files.h"
#include "tiff_date_edits.h"

#include <gtest/gtest.h>

#include <functional>

namespace quorvel {
namespace {

// Runs tiff_date_edits on hand-made TIFF blocks and looks at the bytes that come out. A test
// builds a block, asks for the edits, has put_in_order accept them against the block's size, and
// lets apply_edits make a new block to compare with the old one. BoundedBytes reads single fields
// back, while read_capture_dates_from_exif_block shows whether the dates can be found again. The
// last test stops after asking, since a block that cannot be followed yields no edits.
const std::string new_date = "2019:07:14 12:34:56";

using namespace dated_exif;

TEST(TiffDateEdits, BothDatesAreOverwrittenAndStaleEntriesTakenOutInPlace)
{
    for (const bool little : {true, false}) {
        SCOPED_TRACE(little ? "little-endian" : "big-endian");
        const DatedBlock dated = dated_block(little);
        std::optional<TiffDateEdits> edits = tiff_date_edits(dated.bytes, new_date);
        ASSERT_TRUE(edits.has_value());
        // Both dates already have an entry and a value of the right size, so nothing needs to be
        // added and the block keeps its length.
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
        // An IFD is a 2-byte count followed by 12-byte entries, so entry i has its tag at ifd + 2
        // + 12 * i, which puts entry 3 at ifd + 38.
        for (std::uint32_t i = 0; i < 4; ++i)
            tags.push_back(*read.u16(ifd + 2 + 12 * i));
        EXPECT_EQ(tags, (std::vector<std::uint16_t>{0x829A, 0x9003, 0x9004, 0xA002}));
        // Four entries take 48 bytes, so the link now sits at ifd + 50 and the zeroed room starts
        // at ifd + 54.
        EXPECT_EQ(*read.u32(ifd + 2 + 48), 0u);
        EXPECT_TRUE(std::all_of(after.begin() + ifd + 2 + 48 + 4, after.begin() + dated.layout.values_at(),
                                [](std::byte b) { return b == std::byte{0}; }));
        // the dates in place; every value, the removed zone's included, where it was
        const std::uint32_t v = dated.layout.values_at();
        EXPECT_EQ(test::Bytes(after.begin() + v, after.begin() + v + 40),
                  [] { test::Bytes b = text_bytes(new_date, 20); b.insert(b.end(), b.begin(), b.end()); return b; }());
        // Each date is 19 characters and a closing NUL, so the two fill 40 bytes and the
        // comparison starts right behind them.
        EXPECT_TRUE(std::equal(after.begin() + v + 40, after.end(), dated.bytes.begin() + v + 40));
        EXPECT_TRUE(std::equal(after.begin(), after.begin() + ifd, dated.bytes.begin()));
    }
}

TEST(TiffDateEdits, AMissingOrMisshapenDateGetsANewExifIfdAtTheEnd)
{
    // Each case breaks one thing that writing in place depends on: an entry for both dates, a
    // count of 20, and a value outside the tables.
    const struct {
        const char* what;
        std::function<void(test::Bytes&, const TiffBlock&)> change;
    } cases[] = {
        {"DateTimeDigitized missing", [](test::Bytes& b, const TiffBlock& t) {
             // the tag becomes an unknown one, which stays
             const size_t at = t.exif_at() + 2 + 12 * 2;
             // Both bytes of the tag get the same value, so it reads 0xC0C0 in either byte order.
             b[at] = std::byte{0xC0};
             b[at + 1] = std::byte{0xC0};
         }},
        {"DateTimeOriginal of 19 bytes", [](test::Bytes& b, const TiffBlock& t) {
             // Entry 1 is DateTimeOriginal, with its count 4 bytes in, after tag and type.
             // Changing 20 to 19 touches only the low byte, which comes first in little-endian and
             // last in big-endian.
             const size_t count = t.exif_at() + 2 + 12 * 1 + 4;
             const bool little = b[0] == std::byte{'I'};
             b[count + (little ? 0 : 3)] = std::byte{19};
         }},
        {"a date whose value is inside the Exif IFD", [](test::Bytes& b, const TiffBlock& t) {
             const size_t offset = t.exif_at() + 2 + 12 * 1 + 8;
             const bool little = b[0] == std::byte{'I'};
             // With the Exif IFD at 26 the offset becomes 28, where entry 0 starts. Writing 20
             // bytes there would destroy that entry and the first 8 bytes of the next.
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
            // IFD0 starts at 8, its count takes 2 bytes and a value field lies 8 bytes into its
            // entry, so the link is at 18.
            const size_t link = 8 + 2 + 8;
            EXPECT_TRUE(std::equal(after.begin(), after.begin() + link, dated.bytes.begin()));
            EXPECT_TRUE(std::equal(after.begin() + link + 4, after.begin() + dated.bytes.size(),
                                   dated.bytes.begin() + link + 4));
            // TIFF wants an IFD at an even offset, so after a block of odd length a padding byte
            // has to come first.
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
        // The block comes to 26 bytes: header 8, count 2, entry 12, next-IFD link 4. A second
        // entry does not fit there, so IFD0 itself has to move.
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
        // 26 is already even, so the new IFD0 starts right at the old end.
        EXPECT_EQ(ifd0, block.size());
        EXPECT_EQ(*read.u16(ifd0), 2);
        EXPECT_EQ(*read.u16(ifd0 + 2), 0x0100);
        // TIFF sorts entries by tag, so the added link 0x8769 comes second, 12 bytes after 0x0100.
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
    // Writes the lowest byte first, which suits only the little-endian blocks that `with` makes.
    const auto put32 = [](test::Bytes& b, size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = std::byte{static_cast<unsigned char>(v >> (8 * i))};
    };
    // In these blocks IFD0 has its count at 8 and its entry at 10, with the type at 12, the value
    // count at 14 and the Exif link at 18; the Exif IFD's count is at 26. A count of 0xFFFF claims
    // 65535 entries, or 786420 bytes.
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

}  // namespace
}  // namespace quorvel
