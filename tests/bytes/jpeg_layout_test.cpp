/*
 * Checks the two searches at either end of a JPEG's image data: the walk over the header segments
 * to the first scan, and the look for the end-of-image marker in the last bytes. The walk returns
 * a variant, which is flattened to a short text so that one table can hold it beside each byte
 * string. Offsets count from the head's first byte and point at the 0xFF right before 0xDA.
 */
#include "jpeg_layout.h"
#include "test_files.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

std::string describe(const JpegScan& scan)
{
    if (const auto* found = std::get_if<StartOfScan>(&scan))
        return "scan at " + std::to_string(found->offset) + (found->plain ? "" : ", readers part ways");
    return std::holds_alternative<NeedMoreBytes>(scan) ? "need more" : "unusual";
}

TEST(FindStartOfScan, WalksSegmentsToTheImageData)
{
    // A length counts its own two bytes: in the first row, the 4 read at index 4 ends the segment
    // at 8. In the reserved-marker row the same sum gives 8, but a reader that takes no length
    // there stops at 6, hence the suffix.
    const struct {
        const char* what;
        test::Bytes head;
        const char* expected;
    } cases[] = {
        {"one segment", test::bytes_of({0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 1, 2, 0xFF, 0xDA, 0, 2}), "scan at 8"},
        {"fill bytes before a marker", test::bytes_of({0xFF, 0xD8, 0xFF, 0xFF, 0xFF, 0xDA}), "scan at 4"},
        {"segment longer than what was read", test::bytes_of({0xFF, 0xD8, 0xFF, 0xE1, 0x10, 0x00, 1, 2}), "need more"},
        {"cut inside a length", test::bytes_of({0xFF, 0xD8, 0xFF, 0xE1, 0x10}), "need more"},
        // exiv2 and exiftool both skip whatever comes before the next 0xFF
        {"stray byte between segments", test::bytes_of({0xFF, 0xD8, 0xFF, 0xE0, 0, 2, 0x00, 0xFF, 0xDA}),
         "scan at 7"},
        {"end of image before any scan", test::bytes_of({0xFF, 0xD8, 0xFF, 0xD9}), "unusual"},
        // exiv2, exiftool and libjpeg all read no length after these, and
        // skip what follows up to the next 0xFF
        {"restart marker outside a scan", test::bytes_of({0xFF, 0xD8, 0xFF, 0xD0, 0xFF, 0xDA}), "scan at 4"},
        {"a stray 0xFF00", test::bytes_of({0xFF, 0xD8, 0xFF, 0x00, 0, 4, 0xFF, 0xDA}), "scan at 6"},
        {"a TEM marker", test::bytes_of({0xFF, 0xD8, 0xFF, 0x01, 0xFF, 0xDA}), "scan at 4"},
        // exiv2 reads no length after these markers, exiftool does
        {"a reserved marker", test::bytes_of({0xFF, 0xD8, 0xFF, 0xFA, 0, 4, 0xFF, 0xDA, 0xFF, 0xDA}),
         "scan at 6, readers part ways"},
        {"length below its own size", test::bytes_of({0xFF, 0xD8, 0xFF, 0xE0, 0, 1, 0xFF, 0xDA}), "unusual"},
        {"not a JPEG", test::bytes_of({0x89, 'P', 'N', 'G'}), "unusual"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(describe(find_start_of_scan(c.head)), c.expected);
    }
}

TEST(HoldsEndOfImage, FindsTheMarkerAnywhereInTheTail)
{
    EXPECT_TRUE(holds_end_of_image(test::bytes_of({1, 2, 0xFF, 0xD9})));
    EXPECT_TRUE(holds_end_of_image(test::bytes_of({1, 0xFF, 0xD9, 7, 7, 7})));  // a trailer after the image
    // Both bytes must be present and in this order: a final 0xFF with nothing after it does not
    // count.
    EXPECT_FALSE(holds_end_of_image(test::bytes_of({1, 2, 0xFF})));
    EXPECT_FALSE(holds_end_of_image(test::bytes_of({0xD9, 0xFF})));
    EXPECT_FALSE(holds_end_of_image({}));
}

}  // namespace
}  // namespace quorvel
