// Photos that readers read differently from one another: each is refused,
// never repaired, or converts to a copy that exiftool reads as the source
// but for its dates, and whose pixels ImageMagick decodes the same.
#include "conversion_failure.h"
#include "converted_copy.h"
#include "exiftool_reading.h"
#include "pixel_signature.h"
#include "temp_dir.h"
#include "test_files.h"
#include "tiff_structures.h"
#include "tiny_images.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::Entry;
using test::Tiff;

// 2019-07-14 03:34:56 UTC, which is 12:34:56 in Tokyo
constexpr long long modified_seconds = 1563075296;
const std::string expected_date = "2019:07:14 12:34:56";

constexpr std::uint32_t strip_size = 16 * 16;

// The IFD0 entries of a 16 x 16 grey TIFF in one strip, without Exif; the
// strip's place is set by grey_tiff.
std::vector<Entry> grey_entries()
{
    return {{0x0100, 3, 1, 16}, {0x0101, 3, 1, 16},  {0x0102, 3, 1, 8},  {0x0103, 3, 1, 1}, {0x0106, 3, 1, 1},
            {0x0111, 4, 1, 0},  {0x0115, 3, 1, 1},   {0x0116, 3, 1, 16}, {0x0117, 4, 1, strip_size}};
}

std::size_t entry_index(const std::vector<Entry>& entries, std::uint16_t tag)
{
    return static_cast<std::size_t>(
        std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.tag == tag; }) - entries.begin());
}

// A little-endian TIFF of `entries` (and an Exif IFD of `exif`, where
// given) whose strip (a gradient) follows the tables and values;
// StripOffsets, where there, points at it.
Bytes grey_tiff(std::vector<Entry> entries, std::function<void(Tiff&)> change = {},
                std::optional<std::vector<Entry>> exif = std::nullopt)
{
    const std::size_t places = entry_index(entries, 0x0111);
    Tiff t = test::tiff(entries, exif);
    const auto strip_at = static_cast<std::uint32_t>(t.bytes.size());
    for (std::uint32_t i = 0; i < strip_size; ++i)
        t.bytes.push_back(static_cast<std::byte>(i));
    if (places < entries.size())
        t.put(Tiff::entry_at(8, places) + 8, strip_at, 4);
    if (change)
        change(t);
    return t.bytes;
}

std::vector<Entry> without(std::vector<Entry> entries, std::uint16_t tag)
{
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(entry_index(entries, tag)));
    return entries;
}

std::vector<Entry> with(std::vector<Entry> entries, Entry entry)
{
    entries.insert(std::upper_bound(entries.begin(), entries.end(), entry,
                                    [](const Entry& a, const Entry& b) { return a.tag < b.tag; }),
                   std::move(entry));
    return entries;
}

// An AFCP trailer: its header where it starts, and the footer, with the
// header's place, in the file's last 12 bytes.
Bytes with_afcp_trailer(Bytes file)
{
    const auto start = static_cast<std::uint32_t>(file.size());
    const Bytes header = test::bytes_of(std::string("AXS!\0\x01\0\0\0\0\0\0", 12));
    file.insert(file.end(), header.begin(), header.end());
    const Bytes footer = test::bytes_of({'A', 'X', 'S', '!', static_cast<int>(start >> 24), static_cast<int>((start >> 16) & 0xFF),
                                         static_cast<int>((start >> 8) & 0xFF), static_cast<int>(start & 0xFF), 0, 0, 0, 0});
    file.insert(file.end(), footer.begin(), footer.end());
    return file;
}

Bytes jpeg_with_dates(bool both)
{
    std::vector<Entry> exif = test::both_dates();
    if (!both)
        exif.pop_back();
    return test::jpeg_with_exif_block(test::tiff({test::ascii(0x010F, "Maker")}, exif).bytes);
}

Bytes grey_tiff_with_dates(std::vector<Entry> entries, std::function<void(Tiff&)> change = {})
{
    return grey_tiff(std::move(entries), std::move(change), test::both_dates());
}

// A sub-image IFD of one entry (NewSubfileType: a reduced image) at the end.
std::uint32_t add_reduced_image(Tiff& t, std::uint32_t next)
{
    const auto at = static_cast<std::uint32_t>(t.bytes.size());
    t.bytes.resize(at + 2 + 12 + 4);
    t.put(at, 1, 2);
    t.put(at + 2, 0x00FE, 2);
    t.put(at + 4, 4, 2);
    t.put(at + 6, 1, 4);
    t.put(at + 10, 1, 4);
    t.put(at + 14, next, 4);
    return at;
}

// A JPEG with both dates whose Exif segment is followed by `after` (stray
// bytes, markers without a length) before the rest of its segments.
Bytes jpeg_with_dates_then(const Bytes& after)
{
    Bytes payload = test::bytes_of(std::string("Exif\0\0", 6));
    const Bytes block = test::tiff({test::ascii(0x010F, "Maker")}, test::both_dates()).bytes;
    payload.insert(payload.end(), block.begin(), block.end());
    Bytes segments = test::jpeg_segment(0xE1, payload);
    segments.insert(segments.end(), after.begin(), after.end());
    return test::tiny_jpeg_with(segments);
}

struct MalformedCase {
    const char* what;
    const char* name;
    std::function<Bytes()> make;
    std::optional<FailureCause> refused;  // nothing: converts whole
};

const MalformedCase malformed_cases[] = {
    {"strips with their sizes", "strips.tif", [] { return grey_tiff(grey_entries()); }, std::nullopt},
    {"a strip without StripByteCounts", "no_sizes.tif", [] { return grey_tiff(without(grey_entries(), 0x0117)); },
     FailureCause::metadata_not_kept},
    {"a strip running past the end of the file", "long_strip.tif",
     [] {
         std::vector<Entry> entries = grey_entries();
         entries[entry_index(entries, 0x0117)].value = 4096;
         return grey_tiff(entries);
     },
     FailureCause::metadata_not_kept},
    {"two strip places and one size", "two_places.tif",
     [] {
         std::vector<Entry> entries = grey_entries();
         entries[entry_index(entries, 0x0111)].count = 2;
         return grey_tiff(entries, [](Tiff& t) {
             // the two places as a value of their own, both on the strip
             const auto at = static_cast<std::uint32_t>(t.bytes.size());
             const std::uint32_t strip = t.get(Tiff::entry_at(8, 5) + 8);
             t.bytes.resize(at + 8);
             t.put(at, strip, 4);
             t.put(at + 4, strip, 4);
             t.put(Tiff::entry_at(8, 5) + 8, at, 4);
         });
     },
     FailureCause::metadata_not_kept},
    {"an IFD0 value past the end of the file", "artist_past_the_end.tif",
     [] {
         return grey_tiff(with(grey_entries(), {0x013B, 2, 40, 0}),
                          [](Tiff& t) { t.put(Tiff::entry_at(8, 9) + 8, static_cast<std::uint32_t>(t.bytes.size() + 64), 4); });
     },
     FailureCause::metadata_not_kept},
    {"an IFD0 entry of a type no reader knows", "unknown_type.tif",
     [] { return grey_tiff(with(grey_entries(), {0xC000, 1032, 2, 0})); }, FailureCause::metadata_not_kept},
    {"an IFD0 of 300 entries, which exiv2 does not read", "long_ifd0.tif",
     [] {
         std::vector<Entry> entries = grey_entries();
         for (std::uint16_t tag = 0xC100; entries.size() < 300; ++tag)
             entries.push_back({tag, 3, 1, 1});
         return grey_tiff(entries);
     },
     FailureCause::metadata_not_kept},
    // an old-style JPEG-in-TIFF: its quantization table's size is no
    // entry's; the copy keeps it where it was
    {"old-style JPEG tables", "old_jpeg.tif",
     [] {
         std::vector<Entry> entries = with(grey_entries(), {0x0207, 4, 1, 0, std::string(64, '\x10')});
         entries[entry_index(entries, 0x0103)].value = 6;
         return grey_tiff(entries);
     },
     std::nullopt},
    {"a SubIFD linked as an IFD", "sub_ifd.tif",
     [] {
         return grey_tiff(with(grey_entries(), {0x014A, 13, 1, 0}), [](Tiff& t) {
             const auto at = static_cast<std::uint32_t>(t.bytes.size());
             t.bytes.resize(at + 2 + 12 + 4);
             t.put(at, 1, 2);
             t.put(at + 2, 0x00FE, 2);  // NewSubfileType: a reduced image
             t.put(at + 4, 4, 2);
             t.put(at + 6, 1, 4);
             t.put(at + 10, 1, 4);
             t.put(Tiff::entry_at(8, 9) + 8, at, 4);
         });
     },
     std::nullopt},
    // exiftool reads a TIFF from the file and gives up on IFD0 at a value
    // past its end ("Error reading value"): it never comes to the Exif link
    // behind it, whose dates exiv2 reads
    {"an IFD0 value past the end of the file before the Exif link", "value_before_the_exif_link.tif",
     [] {
         return grey_tiff_with_dates(with(grey_entries(), {0x013B, 2, 40, 0}), [](Tiff& t) {
             t.put(Tiff::entry_at(8, 9) + 8, static_cast<std::uint32_t>(t.bytes.size() + 64), 4);
         });
     },
     FailureCause::metadata_not_kept},
    {"an Exif IFD at the end of the file without its next link", "exif_ifd_without_next_link.tif",
     [] {
         Tiff t{grey_tiff_with_dates(grey_entries())};
         return test::with_ifd_moved_to_end(t, 8 + 2 + 12 * 10 + 4, Tiff::entry_at(8, 9) + 8, 0);
     },
     std::nullopt},
    // ... and with a date missing: the Exif IFD written anew ends the file
    // the same way, or exiv2's error about it would be gone from the copy
    {"an Exif IFD at the end of the file without its next link and a date", "exif_ifd_without_next_link_one_date.tif",
     [] {
         Tiff t{grey_tiff(grey_entries(), {}, std::vector<Entry>{test::ascii(0x9003, "2001:02:03 04:05:06")})};
         return test::with_ifd_moved_to_end(t, 8 + 2 + 12 * 10 + 4, Tiff::entry_at(8, 9) + 8, 0);
     },
     std::nullopt},
    // exiv2 takes no value at offset 0, and exiftool gives up on an IFD
    // whose first entry is of an unknown type: no reader takes these bytes,
    // which span the dates
    {"an IFD1 entry of an unknown type placed at the start of the file", "ifd1_value_at_0.tif",
     [] { return test::with_ifd1(Tiff{grey_tiff_with_dates(grey_entries())}, {{0x0100, 16, 256, 0}}, 0); },
     std::nullopt},
    {"an IFD1 of no entries whose next link is garbage", "empty_ifd1.tif",
     [] { return test::with_ifd1(Tiff{grey_tiff_with_dates(grey_entries())}, {}, 0x48000000); }, std::nullopt},
    // written anew, IFD0 keeps its loop: readers warn about it as before
    {"an IFD0 whose next link points at itself", "ifd0_loop.tif",
     [] {
         Tiff t{grey_tiff(grey_entries())};
         t.bytes = test::with_ifd_moved_to_end(t, 8, 4, 4);
         t.put(test::ifd0_next_link_at(t), t.get(4), 4);
         return t.bytes;
     },
     std::nullopt},
    // an IFD0 that ends the file without room for its next link, which
    // exiv2 reports ("cannot read next pointer") and exiftool reads past:
    // IFD0 written anew for the Exif link, or laid out by exiv2's rewrite,
    // would have a whole one
    {"an IFD0 ending the file without its next link", "ifd0_without_next_link.tif",
     [] {
         Tiff t{grey_tiff(grey_entries())};
         return test::with_ifd_moved_to_end(t, 8, 4, 0);
     },
     FailureCause::metadata_not_kept},
    // exiftool does not mark an IFD0 at 8, right after the header, as read:
    // it reads it again as IFD1, which no copy with IFD0 elsewhere would
    {"an IFD0 at 8 whose next link points at itself", "ifd0_loop_at_8.tif",
     [] { return grey_tiff(grey_entries(), [](Tiff& t) { t.put(test::ifd0_next_link_at(t), 8, 4); }); },
     FailureCause::metadata_not_kept},
    // ... nor one at 16, right after the bytes where a CR2 says what it is
    {"an IFD0 at 16 whose next link points at itself", "ifd0_loop_at_16.tif",
     [] {
         Tiff t{grey_tiff(grey_entries())};
         t.bytes.insert(t.bytes.begin() + 8, 8, std::byte{0});
         t.put(4, 16, 4);
         const std::size_t strip = Tiff::entry_at(16, entry_index(grey_entries(), 0x0111)) + 8;
         t.put(strip, t.get(strip) + 8, 4);
         t.put(test::ifd0_next_link_at(t), 16, 4);
         return t.bytes;
     },
     FailureCause::metadata_not_kept},
    // a pyramid whose first sub-image's next link reaches the second:
    // exiftool reads it as the first's next and not again; IFD0 written
    // anew touches neither
    {"a first sub-image whose next link reaches the second", "pyramid.tif",
     [] {
         return grey_tiff(with(grey_entries(), {0x014A, 4, 2, 0}), [](Tiff& t) {
             const std::uint32_t second = add_reduced_image(t, 0);
             const std::uint32_t first = add_reduced_image(t, second);
             const auto links = static_cast<std::uint32_t>(t.bytes.size());
             t.bytes.resize(links + 8);
             t.put(links, first, 4);
             t.put(links + 4, second, 4);
             t.put(Tiff::entry_at(8, 9) + 8, links, 4);
         });
     },
     std::nullopt},
    // readers that take a strip up to the end of the file take the dates
    // in it as image data
    {"a strip past the end of the file over the dates", "strip_over_the_dates.tif",
     [] {
         return grey_tiff_with_dates(grey_entries(), [](Tiff& t) {
             t.put(Tiff::entry_at(8, 5) + 8, t.get(Tiff::entry_at(t.exif_offset, 0) + 8), 4);
             t.put(Tiff::entry_at(8, 8) + 8, 1u << 20, 4);
         });
     },
     FailureCause::metadata_not_kept},
    // libtiff cannot read an Exif IFD of no entries, so neither can
    // ImageMagick read the file; a copy with the dates it could
    {"an Exif IFD of no entries", "empty_exif_ifd.tif",
     [] { return grey_tiff(grey_entries(), {}, std::vector<Entry>{}); }, FailureCause::metadata_not_kept},
    // a scanner's old-style JPEG stream, placed without its length: it
    // ends at its end-of-image marker, and IFD0 is written anew after it
    {"an old-style JPEG stream without its length", "old_jpeg_stream.tif",
     [] {
         std::vector<Entry> entries = with(grey_entries(), {0x0201, 4, 1, 0});
         entries[entry_index(entries, 0x0103)].value = 6;
         return grey_tiff(entries, [](Tiff& t) {
             const auto at = static_cast<std::uint32_t>(t.bytes.size());
             const Bytes jpeg = test::tiny_jpeg();
             t.bytes.insert(t.bytes.end(), jpeg.begin(), jpeg.end());
             t.put(Tiff::entry_at(8, 9) + 8, at, 4);
         });
     },
     std::nullopt},
    {"a JPEG with an AFCP trailer, its Exif grown", "afcp_grown.jpg", [] { return with_afcp_trailer(jpeg_with_dates(false)); },
     FailureCause::metadata_not_kept},
    {"a JPEG with an AFCP trailer, its dates overwritten in place", "afcp_in_place.jpg",
     [] { return with_afcp_trailer(jpeg_with_dates(true)); }, std::nullopt},
    // exiftool warns of the two bytes it skips, libjpeg of four; the copy
    // keeps them, so both warn alike
    {"a JPEG with a stray 0xFF00 and two bytes after its Exif segment", "ff00.jpg",
     [] { return jpeg_with_dates_then(test::bytes_of({0xFF, 0x00, 0x00, 0x02})); }, std::nullopt},
    {"a JPEG with a restart marker between segments", "restart.jpg",
     [] { return jpeg_with_dates_then(test::bytes_of({0xFF, 0xD3})); }, std::nullopt},
};

// exiftool's reading but for the two dates.
std::vector<std::string> without_dates(std::vector<std::string> lines)
{
    std::erase_if(lines, [](const std::string& line) {
        return line.starts_with("[ExifIFD]") &&
               (line.find(" DateTimeOriginal ") != std::string::npos || line.find(" CreateDate ") != std::string::npos);
    });
    return lines;
}

TEST(MalformedLayoutCases, AreRefusedOrConvertWhole)
{
    if (!test::exiftool_available())
        GTEST_SKIP() << "exiftool is not installed: the copies cannot be read by another reader";
    test::use_time_zone("Asia/Tokyo");
    for (const MalformedCase& c : malformed_cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const fs::path source = dir.path() / c.name;
        test::write_bytes(source, c.make());
        test::set_mtime(source, modified_seconds);
        std::optional<FailureCause> failure;
        try {
            convert_file(source);
        } catch (const ConversionFailure& e) {
            failure = e.cause();
        }
        const fs::path copy = converted_copy_path(source);
        if (c.refused) {
            EXPECT_EQ(failure, c.refused);
            EXPECT_FALSE(fs::exists(copy)) << "a refused photo left a copy";
            continue;
        }
        ASSERT_EQ(failure, std::nullopt);
        const std::vector<std::string> copy_lines = test::exiftool_lines(copy);
        EXPECT_EQ(without_dates(copy_lines), without_dates(test::exiftool_lines(source)));
        for (const char* date : {"DateTimeOriginal", "CreateDate"}) {
            EXPECT_NE(std::find_if(copy_lines.begin(), copy_lines.end(),
                                   [&](const std::string& line) {
                                       return line.starts_with("[ExifIFD]") && line.find(date) != std::string::npos &&
                                              line.ends_with(expected_date);
                                   }),
                      copy_lines.end())
                << "exiftool reads no new " << date;
        }
        EXPECT_EQ(test::pixel_signature(copy), test::pixel_signature(source)) << "the pixels changed";
    }
}

}  // namespace
}  // namespace quorvel
