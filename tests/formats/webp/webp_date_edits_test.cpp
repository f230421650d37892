// The WebP editor touches a file only where every reader finds its Exif
// in the same chunk, and a file that is a valid simple or extended WebP.
#include "byte_edits.h"
#include "conversion_failure.h"
#include "exif_date_edits.h"
#include "test_files.h"
#include "tiny_images.h"
#include "tiny_png_webp_tiff.h"
#include "tiff_structures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {
namespace {

using test::Bytes;

const std::string date = "2021:02:03 04:05:06";
using test::old_date;
using test::Entry;
using test::Tiff;
using namespace test;

// A WebP (VP8X, a lossless 1 x 1 image, then Exif chunks with the data
// given, the last under the chunk code `last_code`).
Bytes webp_with_exif(const std::vector<Bytes>& exif_chunks, const char* last_code = "EXIF")
{
    const Bytes image = test::bytes_of({0x56, 0x50, 0x38, 0x4c, 0x0d, 0x00, 0x00, 0x00, 0x2f, 0x00, 0x00, 0x00, 0x10,
                                        0x07, 0x10, 0x11, 0x11, 0x88, 0x88, 0xfe, 0x07, 0x00});
    Bytes body = test::bytes_of("WEBPVP8X");
    const Bytes header = test::bytes_of({10, 0, 0, 0, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    body.insert(body.end(), header.begin(), header.end());
    body.insert(body.end(), image.begin(), image.end());
    const auto u32 = [](Bytes& out, std::size_t v) {
        for (unsigned i = 0; i < 4; ++i)
            out.push_back(static_cast<std::byte>((v >> (8 * i)) & 0xFF));
    };
    for (const Bytes& data : exif_chunks) {
        const Bytes code = test::bytes_of(&data == &exif_chunks.back() ? last_code : "EXIF");
        body.insert(body.end(), code.begin(), code.end());
        u32(body, data.size());
        body.insert(body.end(), data.begin(), data.end());
        if (data.size() % 2)
            body.push_back(std::byte{0});
    }
    Bytes file = test::bytes_of("RIFF");
    u32(file, body.size());
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

// A WebP of `block` whose RIFF size leaves out a second EXIF chunk holding
// it, which exiftool reads and exiv2 does not.
Bytes exif_chunk_past_the_riff(const Bytes& block)
{
    const Bytes whole = webp_with_exif({block, block});
    const Bytes first = webp_with_exif({block});
    Bytes file = whole;
    std::copy(first.begin() + 4, first.begin() + 8, file.begin() + 4);
    return file;
}

// exiv2 does not take a WebP's Exif from the chunk's start but searches the
// chunk for a TIFF header: where that finds another place in the source or
// in the copy, no reading of the copy can be checked against the source.
TEST(DateEditorWebP, RefusesExifThatReadersFindInDifferentPlaces)
{
    const Bytes block = tiff({ascii(0x010F, "Maker")}, {{ascii(0x9003, old_date)}}).bytes;
    // big-endian, after "Exif\0\0", with "II*" in a value: found first
    Bytes big_endian_with_ii = test::bytes_of("Exif");
    big_endian_with_ii.resize(6);
    const Bytes mm = tiff({ascii(0x010F, "II*")}, both_dates(), true).bytes;
    big_endian_with_ii.insert(big_endian_with_ii.end(), mm.begin(), mm.end());
    // FF 01 FF E1 in the last bytes, which the search misses until the chunk grows
    Bytes marker_at_end = block;
    const Bytes marker = test::bytes_of({0xFF, 0x01, 0xFF, 0xE1});
    marker_at_end.insert(marker_at_end.end(), marker.begin(), marker.end());

    for (const auto& [name, file] : {std::pair{"II* inside", webp_with_exif({big_endian_with_ii})},
                                     std::pair{"marker at the end", webp_with_exif({marker_at_end})},
                                     std::pair{"two Exif chunks", webp_with_exif({block, block})},
                                     std::pair{"an eXIF chunk", webp_with_exif({block}, "eXIF")},
                                     std::pair{"an Exif chunk past the RIFF size", exif_chunk_past_the_riff(block)}}) {
        SCOPED_TRACE(name);
        try {
            exif_date_edits(file, ImageType::webp, date);
            ADD_FAILURE() << "edited";
        } catch (const ConversionFailure& failure) {
            EXPECT_EQ(failure.cause(), FailureCause::metadata_not_kept);
        }
    }
    // the same chunk without the marker is edited
    EXPECT_TRUE(exif_date_edits(webp_with_exif({block}), ImageType::webp, date).has_value());
}

// A simple WebP (no VP8X) that carries XMP after its image: the copy
// starts with the extended header, has Exif right after the image, ahead of
// the XMP, and is edited in place the next time.
TEST(DateEditorWebP, AddsExifAfterTheImageBehindANewExtendedHeader)
{
    const Bytes xmp = test::bytes_of(std::string("XMP \x04\0\0\0<x/>", 12));
    Bytes file = test::tiny_webp_lossless();
    const std::size_t image_end = file.size();
    file.insert(file.end(), xmp.begin(), xmp.end());
    const std::uint32_t riff_size = static_cast<std::uint32_t>(file.size() - 8);
    for (unsigned i = 0; i < 4; ++i)
        file[4 + i] = static_cast<std::byte>((riff_size >> (8 * i)) & 0xFF);

    const std::optional<ExifDateEdits> edits = exif_date_edits(file, ImageType::webp, date);
    ASSERT_TRUE(edits.has_value());
    const Bytes copy = apply_edits(file, edits->edits);
    const auto code_at = [&](std::size_t at) {
        return std::string(reinterpret_cast<const char*>(copy.data()) + at, 4);
    };
    ASSERT_GE(copy.size(), image_end + 18u + 8u + xmp.size());
    EXPECT_EQ(code_at(12), "VP8X");
    EXPECT_EQ(code_at(12 + 18), "VP8L");
    EXPECT_EQ(code_at(image_end + 18), "EXIF");
    EXPECT_EQ(code_at(copy.size() - xmp.size()), "XMP ");
    const std::optional<ExifDateEdits> again = exif_date_edits(copy, ImageType::webp, date);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(apply_edits(copy, again->edits), copy);
}

// A WebP that is neither a valid simple nor a valid extended file: decoders
// reject it, and a writer that derives a new extended header from it
// (exiv2, when the editor leaves it the file) writes a wrong canvas size.
TEST(DateEditorWebP, RefusesChunksOutOfOrderAndImagesWithoutASize)
{
    const auto chunk = [](const char* code, const Bytes& data) {
        Bytes out = test::bytes_of(code);
        for (unsigned i = 0; i < 4; ++i)
            out.push_back(static_cast<std::byte>((data.size() >> (8 * i)) & 0xFF));
        out.insert(out.end(), data.begin(), data.end());
        if (data.size() % 2)
            out.push_back(std::byte{0});
        return out;
    };
    const auto webp = [](std::initializer_list<Bytes> chunks) {
        Bytes body = test::bytes_of("WEBP");
        for (const Bytes& c : chunks)
            body.insert(body.end(), c.begin(), c.end());
        Bytes file = test::bytes_of("RIFF");
        for (unsigned i = 0; i < 4; ++i)
            file.push_back(static_cast<std::byte>((body.size() >> (8 * i)) & 0xFF));
        file.insert(file.end(), body.begin(), body.end());
        return file;
    };
    // a 1 x 1 lossy key frame, and the same with a width of 0
    const Bytes simple_lossy = test::tiny_webp_lossy(), simple_lossless = test::tiny_webp_lossless();
    const Bytes lossy(simple_lossy.begin() + 20, simple_lossy.begin() + 20 + 22);
    Bytes zero_width = lossy;
    zero_width[6] = std::byte{0};
    const Bytes lossless(simple_lossless.begin() + 20, simple_lossless.begin() + 20 + 13);
    const Bytes alpha = test::bytes_of({0x00, 0xFF});
    const Bytes one_by_one = test::bytes_of({0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    const Bytes two_by_two = test::bytes_of({0x08, 0, 0, 0, 1, 0, 0, 1, 0, 0});
    const Bytes unknown = test::bytes_of("abcd");
    const Bytes animation = test::bytes_of({0, 0, 0, 0, 0, 0});  // background colour, loop count

    const struct {
        const char* what;
        Bytes file;
    } refused[] = {
        {"an unknown chunk before the image, then alpha, a frame of width 0",
         webp({chunk("ABCD", unknown), chunk("ALPH", alpha), chunk("VP8 ", zero_width)})},
        {"a simple file whose frame has width 0", webp({chunk("VP8 ", zero_width)})},
        {"an extended file whose frame has width 0", webp({chunk("VP8X", one_by_one), chunk("VP8 ", zero_width)})},
        {"an unknown chunk before a simple file's image", webp({chunk("ABCD", unknown), chunk("VP8L", lossless)})},
        {"XMP before a simple file's image", webp({chunk("XMP ", unknown), chunk("VP8L", lossless)})},
        {"alpha in a simple file", webp({chunk("VP8 ", lossy), chunk("ALPH", alpha)})},
        {"alpha after the image", webp({chunk("VP8X", one_by_one), chunk("VP8 ", lossy), chunk("ALPH", alpha)})},
        {"alpha before a lossless image", webp({chunk("VP8X", one_by_one), chunk("ALPH", alpha), chunk("VP8L", lossless)})},
        {"two images", webp({chunk("VP8X", one_by_one), chunk("VP8 ", lossy), chunk("VP8L", lossless)})},
        {"a second extended header", webp({chunk("VP8X", one_by_one), chunk("VP8X", one_by_one), chunk("VP8L", lossless)})},
        {"a colour profile after the image", webp({chunk("VP8X", one_by_one), chunk("VP8L", lossless), chunk("ICCP", unknown)})},
        {"a canvas other than the image's size", webp({chunk("VP8X", two_by_two), chunk("VP8L", lossless)})},
        {"no image", webp({chunk("VP8X", one_by_one), chunk("XMP ", unknown)})},
        // the flags would be set in the next chunk's code ("ANIM" read as "INIM")
        {"an animation whose extended header is empty",
         webp({chunk("VP8X", {}), chunk("ANIM", animation), chunk("VP8L", lossless)})},
        {"an animation whose extended header is one byte",
         webp({chunk("VP8X", test::bytes_of({0x02})), chunk("ANIM", animation), chunk("VP8L", lossless)})},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        try {
            exif_date_edits(c.file, ImageType::webp, date);
            ADD_FAILURE() << "edited";
        } catch (const ConversionFailure& failure) {
            EXPECT_EQ(failure.cause(), FailureCause::not_writable_kind);
        }
    }
    // the valid layouts those come from are edited: an unknown chunk may
    // stand anywhere in an extended file
    for (const Bytes& file : {webp({chunk("VP8 ", lossy), chunk("ABCD", unknown)}),
                              webp({chunk("VP8X", one_by_one), chunk("ABCD", unknown), chunk("ALPH", alpha),
                                    chunk("VP8 ", lossy)})})
        EXPECT_TRUE(exif_date_edits(file, ImageType::webp, date).has_value());
}

// exiv2 merges every eXIf chunk of a PNG; other readers take the first.

}  // namespace
}  // namespace quorvel
