/*
 * Runs sniff_image_type over a table of file heads and compares each answer with the expected
 * ImageType. Most heads are a short signature filled out to 16 bytes, so a refusal there comes
 * from the content and not from the length.
 */
#include "image_type.h"
#include "test_files.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// A file's first bytes, padded to the 16 the type check may look at.
test::Bytes bytes(std::initializer_list<int> values)
{
    test::Bytes out = test::bytes_of(values);
    // The added bytes are zero: a four-byte JPEG start gains twelve of them. The max keeps a
    // longer list whole, since resize would otherwise cut it.
    out.resize(std::max<size_t>(out.size(), 16));
    return out;
}

TEST(SniffImageType, KnowsTheStillImagesItWritesAndRefusesTheRest)
{
    // Accepted and refused rows often differ in one field: TIFF has 42 where BigTIFF has 43, and
    // RIFF and ftyp heads are told apart by the four letters after them. The last three rows
    // bypass bytes() to keep their own lengths of 19, 0 and 2, so the empty and two-byte heads
    // stay too short to pad out.
    const struct {
        const char* what;
        test::Bytes head;
        ImageType expected;
    } cases[] = {
        {"JPEG", bytes({0xFF, 0xD8, 0xFF, 0xE1}), ImageType::jpeg},
        {"PNG", bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}), ImageType::png},
        {"TIFF little-endian", bytes({'I', 'I', 42, 0}), ImageType::tiff},
        {"TIFF big-endian", bytes({'M', 'M', 0, 42}), ImageType::tiff},
        {"WebP", bytes({'R', 'I', 'F', 'F', 1, 2, 3, 4, 'W', 'E', 'B', 'P'}), ImageType::webp},
        {"JPEG 2000", bytes({0, 0, 0, 12, 'j', 'P', ' ', ' ', 13, 10, 0x87, 10}), ImageType::jpeg2000},
        {"Photoshop", bytes({'8', 'B', 'P', 'S', 0, 1}), ImageType::photoshop},
        {"large Photoshop document", bytes({'8', 'B', 'P', 'S', 0, 2}), ImageType::photoshop},
        {"Photoshop of an unknown version", bytes({'8', 'B', 'P', 'S', 0, 3}), ImageType::unsupported},
        {"HEIC", bytes({0, 0, 0, 24, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c'}), ImageType::heif},
        {"AVIF", bytes({0, 0, 0, 28, 'f', 't', 'y', 'p', 'a', 'v', 'i', 'f'}), ImageType::heif},
        {"HEIF image sequence", bytes({0, 0, 0, 28, 'f', 't', 'y', 'p', 'm', 's', 'f', '1'}), ImageType::unsupported},
        {"MP4 video", bytes({0, 0, 0, 32, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm'}), ImageType::unsupported},
        {"AVI video", bytes({'R', 'I', 'F', 'F', 1, 2, 3, 4, 'A', 'V', 'I', ' '}), ImageType::unsupported},
        {"Matroska video", bytes({0x1A, 0x45, 0xDF, 0xA3}), ImageType::unsupported},
        {"BigTIFF", bytes({'I', 'I', 43, 0}), ImageType::unsupported},
        {"text", test::bytes_of("hello, this is text"), ImageType::unsupported},
        {"empty", test::Bytes{}, ImageType::unsupported},
        {"two bytes of a JPEG", test::Bytes{std::byte{0xFF}, std::byte{0xD8}}, ImageType::unsupported},
    };
    for (const auto& c : cases) {
        // EXPECT_EQ lets the loop go on after a mismatch, so the trace is what names the failing
        // row.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(sniff_image_type(c.head), c.expected);
    }
}

}  // namespace
}  // namespace quorvel
