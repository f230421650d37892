// The HEIF editor on a photo whose Exif item lies in its media data.
#include "bounded_bytes.h"
#include "conversion_failure.h"
#include "dated_exif_block.h"
#include "exif_date_edits.h"
#include "exiv2_reading.h"
#include "test_files.h"
#include "tiny_images.h"

#include <gtest/gtest.h>

#include <functional>

namespace quorvel {
namespace {

// Wraps an Exif block in a small HEIF file and runs exif_date_edits on it. heif_with_exif writes
// the boxes in one pass and fills in sizes and the item's position once they are known. The test
// covers an edit that keeps the file's length, one that makes it longer, and refusals by
// exception. Dates are read back from the exif_block that comes with the edits.
const std::string new_date = "2019:07:14 12:34:56";

using namespace dated_exif;

// A HEIF file: ftyp, a meta box naming one Exif item, and the item in mdat.
test::Bytes heif_with_exif(const test::Bytes& block)
{
    test::Bytes out;
    ByteWriter w(out);
    // The size goes in as 0 and is patched after the content has run, so a box counts the boxes
    // nested in it. With 16 bytes of content, ftyp gets 24.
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
            // Offsets and lengths take 4 bytes each and there is no base offset, so the extent's
            // offset counts from the start of the file.
            w.u8(0x44);
            w.u8(0x00);
            w.u16(1);
            w.u16(7);
            w.u16(0);
            w.u16(1);
            // iloc comes before mdat, so the item's position is filled in later.
            offset_field = out.size();
            w.u32(0);
            w.u32(static_cast<std::uint32_t>(4 + 6 + block.size()));
        });
    });
    box("mdat", [&] {
        // Just past mdat's header: 24 bytes of ftyp, 77 of meta and 8 of header give 109.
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
    // The tag is stored as 03 90, so changing its second byte turns 0x9003 into 0x7703.
    undated.bytes[undated.layout.exif_at() + 2 + 12 + 1] = std::byte{0x77};  // DateTimeOriginal gone
    const test::Bytes one_date = heif_with_exif(undated.bytes);
    edits = exif_date_edits(one_date, ImageType::heif, new_date);
    ASSERT_TRUE(edits.has_value());
    EXPECT_GT(size_after(edits->edits, one_date.size()), one_date.size());
    EXPECT_EQ(read_capture_dates_from_exif_block(edits->exif_block).original, new_date);

    // The first file still names an Exif item, but its 10 bytes hold no TIFF structure. The second
    // ends inside infe, which runs from 50 to 71.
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
