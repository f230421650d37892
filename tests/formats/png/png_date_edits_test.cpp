// The PNG editor refuses Exif chunks and text chunks readers take
// differently, and offsets it could not keep pointing at the image data.
#include "conversion_failure.h"
#include "exif_date_edits.h"
#include "heif_layout.h"
#include "test_files.h"
#include "tiny_images.h"
#include "tiny_png_webp_tiff.h"
#include "tiff_structures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace quorvel {
namespace {

using test::Bytes;

const std::string date = "2021:02:03 04:05:06";
using test::Entry;
using test::Tiff;
using namespace test;

TEST(DateEditorPng, RefusesASecondExifChunk)
{
    const auto chunk = [](const char* type, const Bytes& data) {
        Bytes out;
        for (unsigned i = 0; i < 4; ++i)
            out.push_back(static_cast<std::byte>((data.size() >> (8 * (3 - i))) & 0xFF));
        const Bytes code = test::bytes_of(type);
        out.insert(out.end(), code.begin(), code.end());
        out.insert(out.end(), data.begin(), data.end());
        out.resize(out.size() + 4);  // the editor leaves checking the CRC to readers
        return out;
    };
    const Bytes block = tiff({ascii(0x010F, "Maker")}, both_dates()).bytes;
    // eXIf chunks before and behind the image data
    const auto png = [&](int before, int behind) {
        Bytes file = test::bytes_of({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'});
        const auto add = [&](const Bytes& part) { file.insert(file.end(), part.begin(), part.end()); };
        add(chunk("IHDR", test::bytes_of({0, 0, 0, 1, 0, 0, 0, 1, 8, 0, 0, 0, 0})));
        for (int i = 0; i < before; ++i)
            add(chunk("eXIf", block));
        add(chunk("IDAT", test::bytes_of({0x78, 0x9C, 0x63, 0x68, 0x00, 0x00, 0x00, 0x82, 0x00, 0x81})));
        for (int i = 0; i < behind; ++i)
            add(chunk("eXIf", block));
        add(chunk("IEND", {}));
        return file;
    };
    EXPECT_TRUE(exif_date_edits(png(1, 0), ImageType::png, date).has_value());
    EXPECT_TRUE(exif_date_edits(png(0, 1), ImageType::png, date).has_value());
    const struct {
        const char* what;
        int before, behind;
    } refused[] = {
        {"two before the image data", 2, 0},
        {"one before the image data, one behind", 1, 1},
        {"two behind the image data", 0, 2},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        try {
            exif_date_edits(png(c.before, c.behind), ImageType::png, date);
            ADD_FAILURE() << "edited";
        } catch (const ConversionFailure& failure) {
            EXPECT_EQ(failure.cause(), FailureCause::metadata_not_kept);
        }
    }
}

// Exif kept as a raw profile in a text chunk: edited where every reader
// takes the one structure, refused where readers take the chunks
// differently. exiv2 takes the first Exif it can read, matching the keyword
// by its first 21 characters, and skips what is not lower-case hex; exiftool
// reads every such chunk whole and takes upper-case hex too.
TEST(DateEditorPng, RefusesExifTextChunksReadersTakeDifferently)
{
    const Bytes block = tiff({ascii(0x010F, "Maker")}, both_dates()).bytes;
    const Bytes other = tiff({ascii(0x010F, "Other")}, both_dates()).bytes;
    const auto is = [](const char* type) { return [=](const Bytes& c) { return test::png_chunk_type(c) == type; }; };
    // the tiny PNG with eXIf chunks holding `blocks` after IHDR
    const auto with_exif = [&](std::vector<Bytes> blocks) {
        std::vector<Bytes> chunks = test::png_chunks(test::tiny_png());
        for (auto at = blocks.rbegin(); at != blocks.rend(); ++at)
            chunks.insert(chunks.begin() + 1, test::png_chunk("eXIf", *at));
        return test::png_of(chunks);
    };
    const auto as_text = [&](const Bytes& exif_block, test::ExifTextForm form = {}) {
        return test::png_with_exif_as_text(with_exif({exif_block}), form);
    };
    // the text chunk of `text_png` put into `png` before its chunk of `type`
    const auto text_into = [&](const Bytes& png, const Bytes& text_png, const char* before) {
        std::vector<Bytes> chunks = test::png_chunks(png);
        const std::vector<Bytes> text = test::png_chunks(text_png);
        chunks.insert(std::find_if(chunks.begin(), chunks.end(), is(before)),
                      *std::find_if(text.begin(), text.end(), is("zTXt")));
        return test::png_of(chunks);
    };
    const auto upper_case_hex = [&](const Bytes& png) {
        std::vector<Bytes> chunks = test::png_chunks(png);
        const auto text = std::find_if(chunks.begin(), chunks.end(), is("tEXt"));
        Bytes data(text->begin() + 8, text->end() - 4);
        // after the keyword, the profile name and the length
        std::transform(data.begin() + 36, data.end(), data.begin() + 36, [](std::byte b) {
            return b >= std::byte{'a'} && b <= std::byte{'f'} ? static_cast<std::byte>(std::to_integer<int>(b) - 32) : b;
        });
        *text = test::png_chunk("tEXt", data);
        return test::png_of(chunks);
    };
    const Bytes xmp = test::bytes_of(std::string("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>", 41));

    EXPECT_TRUE(exif_date_edits(as_text(block), ImageType::png, date).has_value());
    EXPECT_TRUE(exif_date_edits(as_text(block, {.keyword = "Raw profile type APP1", .exif_header = false}),
                                ImageType::png, date)
                    .has_value());
    // the copies made here: the same structure in an eXIf chunk before the text
    EXPECT_TRUE(exif_date_edits(text_into(with_exif({block}), as_text(block), "IDAT"), ImageType::png, date).has_value());
    const struct {
        const char* what;
        Bytes file;
    } refused[] = {
        {"two text chunks holding Exif", text_into(as_text(block), as_text(block), "IDAT")},
        {"an eXIf chunk and a text chunk holding other Exif", text_into(with_exif({block}), as_text(other), "IDAT")},
        {"a text chunk before an eXIf chunk holding the same", text_into(with_exif({block}), as_text(block), "eXIf")},
        {"a keyword exiv2 takes for Exif and exiftool does not",
         as_text(block, {.keyword = "Raw profile type exif2"})},
        {"hex digits in upper case", upper_case_hex(as_text(block, {.type = "tEXt"}))},
        {"an APP1 profile holding XMP", as_text(xmp, {.keyword = "Raw profile type APP1", .exif_header = false})},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        try {
            exif_date_edits(c.file, ImageType::png, date);
            ADD_FAILURE() << "edited or left to exiv2";
        } catch (const ConversionFailure& failure) {
            EXPECT_EQ(failure.cause(), FailureCause::metadata_not_kept);
        }
    }
}

// Apple's screenshots: iDOT gives the offsets of the IDAT chunks from its own
// start. A growing eXIf between the two moves them (the table of date edits
// checks that); where they cannot be moved, or where exiv2's rewrite would
// drop a chunk between the two, the file is refused instead.
TEST(DateEditorPng, RefusesWhatWouldLeaveAppleOffsetsStale)
{
    const Bytes unreadable = test::bytes_of("not an Exif block");
    const Bytes growing = test::exif_block_without_exif_ifd();
    // the count of runs no longer fits iDOT's length
    const auto miscounted = [](Bytes png) {
        const Bytes code = test::bytes_of("iDOT");
        const auto at = std::search(png.begin(), png.end(), code.begin(), code.end());
        at[7] = std::byte{3};
        return png;
    };
    // a chunk put in before the first chunk of type `before`
    const auto with_chunk = [](Bytes png, const char* type, const std::string& data, const char* before) {
        Bytes chunk = test::big_endian(data.size(), 4);
        for (const Bytes& part : {test::bytes_of(type), test::bytes_of(data), Bytes(4)})
            chunk.insert(chunk.end(), part.begin(), part.end());
        const Bytes code = test::bytes_of(before);
        const auto at = std::search(png.begin(), png.end(), code.begin(), code.end()) - 4;
        png.insert(at, chunk.begin(), chunk.end());
        return png;
    };
    const struct {
        const char* what;
        Bytes file;
    } refused[] = {
        // exiv2's rewrite moves the ICC profile next to IHDR, whatever else
        // made the file its own
        {"an unreadable eXIf before iDOT, an ICC profile between iDOT and the data",
         with_chunk(test::tiny_apple_screenshot_png(test::AppleExifPlace::before_offsets, unreadable), "iCCP",
                    std::string("ICC Profile\0\0\x78\x9c\x03\0\0\0\0\x01", 21), "IDAT")},
        {"an unreadable eXIf between iDOT and the data",
         test::tiny_apple_screenshot_png(test::AppleExifPlace::after_offsets, unreadable)},
        {"an iDOT that cannot be read before a growing eXIf",
         miscounted(test::tiny_apple_screenshot_png(test::AppleExifPlace::after_offsets, growing))},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        try {
            exif_date_edits(c.file, ImageType::png, date);
            ADD_FAILURE() << "edited or left to exiv2";
        } catch (const ConversionFailure& failure) {
            EXPECT_EQ(failure.cause(), FailureCause::not_writable_kind);
        }
    }
    // exiv2 may take those with nothing between iDOT and the data
    EXPECT_FALSE(exif_date_edits(test::tiny_apple_screenshot_png(test::AppleExifPlace::before_offsets, unreadable),
                                 ImageType::png, date)
                     .has_value());
    EXPECT_TRUE(exif_date_edits(miscounted(test::tiny_apple_screenshot_png(test::AppleExifPlace::before_offsets, growing)),
                                ImageType::png, date)
                    .has_value());
}

// exiv2 stops at a resource block of ImageReady's signature: an Exif block
// added behind it would reach exiftool and not exiv2.

}  // namespace
}  // namespace quorvel
