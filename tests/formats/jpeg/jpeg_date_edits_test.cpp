// The JPEG editor grows an Exif segment only up to what a segment holds.
#include "bounded_bytes.h"
#include "conversion_failure.h"
#include "dated_exif_block.h"
#include "exif_date_edits.h"
#include "test_files.h"
#include "tiny_images.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

const std::string new_date = "2019:07:14 12:34:56";

using namespace dated_exif;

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

}  // namespace
}  // namespace quorvel
