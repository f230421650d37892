// Every kind of photo the editor changes in place or extends, checked with
// readers other than exiv2: exiftool for the metadata, ImageMagick for the
// pixels, and a byte comparison for everything the edits leave alone.
#include "bounded_bytes.h"
#include "conversion_failure.h"
#include "converted_copy.h"
#include "exif_date_edits.h"
#include "exiftool_reading.h"
#include "exiv2_reading.h"
#include "heif_layout.h"
#include "image_type.h"
#include "pixel_signature.h"
#include "temp_dir.h"
#include "test_files.h"
#include "tiff_structures.h"
#include "tiny_images.h"
#include "tiny_png_webp_tiff.h"
#include "tiny_psd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <stdexcept>
#include <set>

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// 2019-07-14 03:34:56 UTC, which is 12:34:56 in Tokyo
constexpr long long modified_seconds = 1563075296;
const std::string expected_date = "2019:07:14 12:34:56";

enum class Change {
    in_place,  // the copy has the source's size
    grows,     // new tables or a new block are added
};

struct Case {
    const char* what;
    // Writes the source into the folder and returns its path; an empty path
    // when what it needs is missing (the camera photos).
    std::function<fs::path(const fs::path&)> make;
    Change change;
    // tags ("group:name") that may change or appear besides the dates: the
    // fields of the extended header a WebP gains or updates, where a HEIF
    // file's media data lies
    std::set<std::string> may_change = {};
    // a multi-picture JPEG: its image table is read back too
    bool image_table = false;
    // the photo exiftool reads the copy as, where not the source: a PNG
    // whose eXIf chunk the copy has before the image data
    std::function<fs::path(const fs::path&)> read_like = {};
    // a TIFF of several pages: each page's strips are compared too
    bool pages = false;
    // a motion photo: its video is checked to be found from the end
    bool motion_photo = false;
    // Exif IFDs whose dates exiftool reads (IFD1 may link to one of its own)
    int exif_ifds = 1;
    // a PNG that kept its Exif in a text chunk: the copy holds it there and
    // in its new eXIf chunk, and exiftool reads each Exif entry twice
    bool exif_twice = false;
};

fs::path fixture(const fs::path& folder, const char* subfolder, const char* name)
{
    const fs::path from = test::fixtures_dir().parent_path() / subfolder / name;
    if (test::fixtures_dir().empty() || !fs::exists(from))
        return {};
    const fs::path to = folder / name;
    fs::copy_file(from, to);
    fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write);
    return to;
}

std::function<fs::path(const fs::path&)> camera_photo(const char* name)
{
    return [name](const fs::path& folder) { return fixture(folder, "photos", name); };
}

std::function<fs::path(const fs::path&)> phone_photo(const char* name)
{
    return [name](const fs::path& folder) { return fixture(folder, "phone", name); };
}

// A tiny image written from bytes, then given tags by exiftool; an empty
// path where tags are wanted and exiftool is missing.
std::function<fs::path(const fs::path&)> made(const char* name, std::function<test::Bytes()> image,
                                              std::vector<std::string> tags = {})
{
    return [=](const fs::path& folder) {
        if (!tags.empty() && !test::exiftool_available())
            return fs::path();
        const fs::path file = folder / name;
        test::write_bytes(file, image());
        if (!tags.empty())
            test::exiftool_write(file, tags);
        return file;
    };
}

const std::vector<std::string> stale_entries = {
    "-SubSecTimeOriginal=123",     "-SubSecTimeDigitized=123",     "-OffsetTimeOriginal=-05:00",
    "-OffsetTimeDigitized=-05:00", "-SubSecTime=456",              "-OffsetTime=+09:00",
};

std::vector<std::string> with(std::vector<std::string> tags, const std::vector<std::string>& more)
{
    tags.insert(tags.end(), more.begin(), more.end());
    return tags;
}

const std::set<std::string> webp_header = {"RIFF:WebP_Flags", "RIFF:ImageWidth", "RIFF:ImageHeight"};

// Where the images of a multi-picture JPEG are, as exiftool gives them
// (offsets from the file's start): the first grows with its Exif segment,
// the others move with it.
const std::set<std::string> image_places = {"MPImage1:MPImageLength", "MPImage2:MPImageStart"};

std::function<test::Bytes()> jpeg_with_exif_header(const char* header, unsigned marker = 0xE1)
{
    return [=] {
        test::Bytes payload = test::bytes_of(std::string(header, 6));
        const test::Bytes block = test::exif_block_without_exif_ifd();
        payload.insert(payload.end(), block.begin(), block.end());
        return test::tiny_jpeg_with(test::jpeg_segment(marker, payload));
    };
}

std::function<test::Bytes()> multi_picture(test::ImageTablePlace place)
{
    return [=] { return test::tiny_multi_picture_jpeg(place); };
}

// A PNG whose eXIf chunk starts with "Exif\0\0", as some writers make it.
test::Bytes with_exif_header_in_png(test::Bytes png)
{
    const auto crc32 = [](const test::Bytes& bytes, std::size_t from, std::size_t to) {
        std::uint32_t crc = 0xFFFFFFFF;
        for (std::size_t i = from; i < to; ++i) {
            crc ^= std::to_integer<std::uint32_t>(bytes[i]);
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
        }
        return ~crc;
    };
    const test::Bytes code = test::bytes_of("eXIf");
    const auto found = std::search(png.begin(), png.end(), code.begin(), code.end());
    if (found == png.end())
        throw std::runtime_error("no eXIf chunk");
    const std::size_t type_at = static_cast<std::size_t>(found - png.begin());
    const test::Bytes header = test::bytes_of(std::string("Exif\0\0", 6));
    png.insert(png.begin() + static_cast<std::ptrdiff_t>(type_at + 4), header.begin(), header.end());
    std::uint32_t length = 0;
    for (int i = 0; i < 4; ++i)
        length = length << 8 | std::to_integer<std::uint32_t>(png[type_at - 4 + i]);
    length += 6;
    const std::uint32_t crc = crc32(png, type_at, type_at + 4 + length);
    for (int i = 0; i < 4; ++i) {
        png[type_at - 4 + i] = static_cast<std::byte>(length >> (24 - 8 * i));
        png[type_at + 4 + length + i] = static_cast<std::byte>(crc >> (24 - 8 * i));
    }
    return png;
}

std::function<fs::path(const fs::path&)> exif_header_png(const char* name, std::vector<std::string> tags)
{
    return [=](const fs::path& folder) {
        const fs::path file = made(name, test::tiny_png, tags)(folder);
        if (!file.empty())
            test::write_bytes(file, with_exif_header_in_png(test::read_bytes(file)));
        return file;
    };
}

// A PNG's eXIf chunk moved behind its image data, as some writers place it;
// `around` puts other chunks before and after it, a text chunk among them.
test::Bytes with_exif_behind_image_data(const test::Bytes& png, bool around)
{
    std::vector<test::Bytes> chunks = test::png_chunks(png);
    const auto is = [](const char* type) {
        return [=](const test::Bytes& c) { return test::png_chunk_type(c) == type; };
    };
    const auto exif = std::find_if(chunks.begin(), chunks.end(), is("eXIf"));
    if (exif == chunks.end())
        throw std::runtime_error("no eXIf chunk");
    const test::Bytes moved = *exif;
    chunks.erase(exif);
    std::vector<test::Bytes> behind = {moved};
    if (around)
        behind = {test::png_chunk("tIME", test::bytes_of({0x07, 0xD1, 2, 3, 4, 5, 6})), moved,
                  test::png_chunk("prVt", test::bytes_of("a private chunk")),
                  test::png_chunk("tEXt", test::bytes_of(std::string("Comment\0text behind the data", 28)))};
    chunks.insert(std::find_if(chunks.begin(), chunks.end(), is("IEND")), behind.begin(), behind.end());
    return test::png_of(chunks);
}

test::Bytes exif_behind_image_data(const test::Bytes& png)
{
    return with_exif_behind_image_data(png, false);
}

test::Bytes exif_among_others_behind_image_data(const test::Bytes& png)
{
    return with_exif_behind_image_data(png, true);
}

// The tiny PNG given tags by exiftool, then laid out again by `layout`.
std::function<fs::path(const fs::path&)> png_laid_out(const char* name, std::vector<std::string> tags,
                                                      std::function<test::Bytes(const test::Bytes&)> layout)
{
    return [=](const fs::path& folder) {
        const fs::path file = made(name, test::tiny_png, tags)(folder);
        if (!file.empty())
            test::write_bytes(file, layout(test::read_bytes(file)));
        return file;
    };
}

// The tiny PNG's eXIf chunk turned into a text chunk of the given form.
std::function<test::Bytes(const test::Bytes&)> exif_as_text(test::ExifTextForm form)
{
    return [=](const test::Bytes& png) { return test::png_with_exif_as_text(png, form); };
}

// The Exif item's bytes laid out again as other writers keep them: in the
// meta box's item data (idat), or in two extents, the second stored first.
test::Bytes exif_in_idat(const test::Bytes& heif)
{
    test::HeifLayout layout = test::read_heif_layout(heif);
    const std::uint32_t exif = *test::item_of_type(layout, "Exif");
    const test::Bytes data = test::item_bytes(layout, exif);
    if (layout.idat.empty() && std::none_of(layout.meta_children.begin(), layout.meta_children.end(),
                                            [](const auto& child) { return child.first == "idat"; }))
        layout.meta_children.emplace_back("idat", test::Bytes{});
    layout.version = std::max(layout.version, 1u);
    *layout.find(exif) = {exif, 1, {{layout.idat.size(), data.size()}}};
    layout.idat.insert(layout.idat.end(), data.begin(), data.end());
    return test::write_heif(layout);
}

test::Bytes exif_in_two_extents(const test::Bytes& heif)
{
    test::HeifLayout layout = test::read_heif_layout(heif);
    const std::uint32_t exif = *test::item_of_type(layout, "Exif");
    const test::Bytes data = test::item_bytes(layout, exif);
    const std::size_t split = data.size() / 2;
    const std::uint64_t at = layout.mdat.size();
    layout.mdat.insert(layout.mdat.end(), data.begin() + static_cast<std::ptrdiff_t>(split), data.end());
    layout.mdat.insert(layout.mdat.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(split));
    *layout.find(exif) = {exif, 0, {{at + data.size() - split, split}, {at, data.size() - split}}};
    return test::write_heif(layout);
}

// The media data laid out as other writers end or size it: a last box of 16
// bytes that holds no item (libheif's examples, the HEIF conformance files),
// with the Exif in a box of its own before it; a size of 0, for a box that
// runs to the end of the file (Adobe's AVIF export); a 64-bit size.
test::Bytes ending_in_an_empty_media_data_box(const test::Bytes& heif)
{
    test::HeifLayout layout = test::read_heif_layout(heif);
    layout.more_media_data = test::box("mdat", test::bytes_of("NHW_0001"));
    return test::write_heif(layout);
}

test::Bytes exif_in_a_media_data_box_of_its_own(const test::Bytes& heif)
{
    test::HeifLayout layout = test::read_heif_layout(heif);
    const std::uint32_t exif = *test::item_of_type(layout, "Exif");
    const test::Bytes data = test::item_bytes(layout, exif);
    *layout.find(exif) = {exif, 0, {{layout.mdat.size() + 8, data.size()}}};
    layout.more_media_data = test::box("mdat", data);
    const test::Bytes empty = test::box("mdat", test::bytes_of("NHW_0001"));
    layout.more_media_data.insert(layout.more_media_data.end(), empty.begin(), empty.end());
    return test::write_heif(layout);
}

std::function<test::Bytes(const test::Bytes&)> media_data_size(test::HeifLayout::MediaDataSize size)
{
    return [=](const test::Bytes& heif) {
        test::HeifLayout layout = test::read_heif_layout(heif);
        layout.mdat_size = size;
        return test::write_heif(layout);
    };
}

// A HEIC that libheif's heif-enc makes of the tiny JPEG given these tags,
// laid out again by `layout`; an empty path where heif-enc (or exiftool, for
// the tags) is missing.
std::function<fs::path(const fs::path&)> heic(const char* name, std::vector<std::string> tags,
                                              std::function<test::Bytes(const test::Bytes&)> layout = {})
{
    return [=](const fs::path& folder) {
        if (!test::heif_tools_available() || (!tags.empty() && !test::exiftool_available()))
            return fs::path();
        const fs::path jpeg = made("heif-source.jpg", test::tiny_jpeg, tags)(folder);
        test::Bytes bytes = test::heif_encoded(folder, test::read_bytes(jpeg));
        fs::remove(jpeg);
        if (layout)
            bytes = layout(bytes);
        const fs::path file = folder / name;
        test::write_bytes(file, bytes);
        return file;
    };
}

std::function<test::Bytes()> psd(test::TinyPsd layout)
{
    return [=] { return test::tiny_psd(layout); };
}

// An Exif structure of odd size: its resource has a padding byte, which
// has to follow the data wherever it ends.
test::Bytes with_odd_size(test::Bytes exif_block)
{
    exif_block.push_back(std::byte{0});
    return exif_block;
}

test::Bytes as_motion_photo(const test::Bytes& heic)
{
    return test::motion_photo(heic, test::tiny_video());
}

const std::vector<std::string> both_dates = {"-DateTimeOriginal=2001:02:03 04:05:06", "-CreateDate=2001:02:03 04:05:06"};
const std::set<std::string> heif_media_data = {"QuickTime:MediaDataOffset", "QuickTime:MediaDataSize"};

const std::vector<std::string> both_dates_and_make = {
    "-IFD0:Make=Maker", "-ExifIFD:DateTimeOriginal=2001:02:03 04:05:06", "-ExifIFD:CreateDate=2001:02:03 04:05:06"};
const std::vector<std::string> one_date_and_make = {"-IFD0:Make=Maker", "-ExifIFD:CreateDate=2001:02:03 04:05:06"};

const Case cases[] = {
    {"both dates (Nikon, little-endian)", camera_photo("Nikon_COOLPIX_GPS.jpg"), Change::in_place},
    {"both dates and a stale fraction (Canon)", camera_photo("Canon_40D.jpg"), Change::in_place},
    {"maker notes at a shifted base (Canon)", camera_photo("Canon_PowerShot_SX60.jpg"), Change::in_place},
    {"both dates and the four stale entries, big-endian",
     made("stale.jpg", test::tiny_jpeg,
          with({"-ExifByteOrder=Big-endian", "-DateTimeOriginal=2001:02:03 04:05:06",
                "-CreateDate=2001:02:03 04:05:06"},
               stale_entries)),
     Change::in_place},
    {"one date missing (Nikon)", camera_photo("Nikon_D70.jpg"), Change::grows},
    {"one date missing, with stale entries, little-endian",
     made("one_date.jpg", test::tiny_jpeg,
          with({"-ExifByteOrder=Little-endian", "-CreateDate=2001:02:03 04:05:06"}, stale_entries)),
     Change::grows},
    {"a date of the wrong length",
     made("short_date.jpg", test::tiny_jpeg,
          {"-ExifByteOrder=Big-endian", "-DateTimeOriginal#=2001:02:03", "-CreateDate=2001:02:03 04:05:06"}),
     Change::grows},
    {"no Exif IFD, big-endian", made("no_exif_ifd_mm.jpg", test::tiny_jpeg, {"-ExifByteOrder=Big-endian", "-Make=Maker"}),
     Change::grows},
    {"no Exif IFD, little-endian",
     made("no_exif_ifd_ii.jpg", test::tiny_jpeg, {"-ExifByteOrder=Little-endian", "-Make=Maker", "-Model=M1"}),
     Change::grows},
    {"no Exif at all", made("bare.jpg", test::tiny_jpeg), Change::grows},
    // its segments are edited from the first bytes read, and its end-of-image
    // marker, further back than the last bytes read, found in the whole file
    {"no Exif at all, 30 kB of trailer after the image",
     made("long_trailer.jpg",
          [] {
              test::Bytes file = test::tiny_jpeg();
              file.resize(file.size() + 30000, std::byte{0x55});
              return file;
          }),
     Change::grows},
    {"no Exif at all, after a JFIF header", camera_photo("no_metadata.jpg"), Change::grows},
    {"TIFF without an Exif IFD", camera_photo("Arbitro.tiff"), Change::grows},
    {"TIFF, little-endian, with both dates",
     made("dated.tif", [] { return test::tiny_tiff(false); },
          with({"-DateTimeOriginal=2001:02:03 04:05:06", "-CreateDate=2001:02:03 04:05:06"}, stale_entries)),
     Change::in_place},
    {"TIFF, big-endian, without Exif", made("bare.tif", [] { return test::tiny_tiff(true); }), Change::grows},
    {"TIFF of 70 pages, more than exiv2's rewrite takes",
     made("pages.tif", [] { return test::tiny_tiff_pages(70, false); }), Change::grows, {}, false, {}, true},
    // Exif layouts of cameras and editors, made entry by entry
    {"IFD1 linking to a second Exif IFD with both dates (Olympus)",
     made("second_exif_ifd.jpg",
          [] {
              return test::jpeg_with_exif_block(
                  test::with_second_exif_ifd(test::tiff({test::ascii(0x010F, "OLYMPUS")}, test::both_dates()), 2));
          }),
     Change::in_place, {}, false, {}, false, false, 2},
    {"a little-endian Canon maker note in a big-endian Exif (re-saved)",
     made("canon_note_other_order.jpg",
          [] {
              return test::jpeg_with_exif_block(test::big_endian_with_little_endian_note(
                  test::le_bytes(2, 2) + test::le_bytes(3, 2) + test::le_bytes(1, 4) + test::le_bytes(0, 4),
                  [](const test::Tiff&, std::uint32_t note) { return note + 30; }));
          }),
     Change::in_place},
    {"the interoperability IFD linking back to IFD0 (Kodak)",
     made("interop_to_ifd0.jpg",
          [] {
              std::vector<test::Entry> exif = test::both_dates();
              exif.push_back({0xA005, 4, 1, 8});
              return test::jpeg_with_exif_block(test::tiff({test::ascii(0x010F, "Kodak")}, exif).bytes);
          }),
     Change::in_place},
    {"DateTimeOriginal of type UNDEFINED",
     made("undefined_date.jpg",
          [] {
              std::vector<test::Entry> exif = test::both_dates();
              exif[0].type = 7;
              return test::jpeg_with_exif_block(test::tiff({test::ascii(0x010F, "Maker")}, exif).bytes);
          }),
     Change::grows},
    {"stray bytes between two segments, which readers skip alike",
     made("stray_bytes.jpg",
          [] {
              test::Bytes exif = test::jpeg_with_exif_block(test::tiff({test::ascii(0x010F, "Maker")},
                                                                       test::both_dates()).bytes);
              const test::Bytes stray = test::bytes_of({0x00, 0x12, 0x34});
              // after the JFIF header (2 + 18 bytes) and after the Exif segment
              const auto exif_end = exif.begin() + 20 + 4 +
                                    (std::to_integer<int>(exif[22]) << 8 | std::to_integer<int>(exif[23])) - 2;
              exif.insert(exif_end, stray.begin(), stray.end());
              exif.insert(exif.begin() + 20, stray.begin(), stray.end());
              return exif;
          }),
     Change::in_place},
    {"PNG without Exif", made("bare.png", test::tiny_png), Change::grows},
    {"PNG with an eXIf chunk and one date", made("one_date.png", test::tiny_png, {"-CreateDate=2001:02:03 04:05:06"}),
     Change::grows},
    {"PNG with both dates", made("dated.png", test::tiny_png,
                                 {"-DateTimeOriginal=2001:02:03 04:05:06", "-CreateDate=2001:02:03 04:05:06"}),
     Change::in_place},
    {"simple lossy WebP", made("lossy.webp", test::tiny_webp_lossy), Change::grows, webp_header},
    {"simple lossless WebP", made("lossless.webp", test::tiny_webp_lossless), Change::grows, webp_header},
    {"extended WebP without Exif", made("extended.webp", test::tiny_webp_extended), Change::grows, webp_header},
    {"WebP with Exif and one date", made("one_date.webp", test::tiny_webp_extended, {"-Make=Maker", "-CreateDate=2001:02:03 04:05:06"}),
     Change::grows},
    {"phone HEIC with both dates, a fraction and a zone", phone_photo("iPhone_11.HEIC"), Change::in_place},
    // JPEG layouts: image tables and Exif headers that readers take differently
    {"multi-picture JPEG, the table after the Exif segment",
     made("mpf_after_exif.jpg", multi_picture(test::ImageTablePlace::after_exif)), Change::grows, image_places, true},
    {"multi-picture JPEG, the table before the Exif segment",
     made("mpf_before_exif.jpg", multi_picture(test::ImageTablePlace::before_exif)), Change::grows, image_places, true},
    {"multi-picture JPEG without Exif", made("mpf_no_exif.jpg", multi_picture(test::ImageTablePlace::no_exif)),
     Change::grows, image_places, true},
    {"multi-picture JPEG with both dates",
     made("mpf_dated.jpg", [] { return test::tiny_multi_picture_jpeg(test::ImageTablePlace::after_exif,
                                                                     test::exif_block_with_dates()); }),
     Change::in_place, {}, true},
    {"an Exif header whose pad byte is not 0", made("odd_pad.jpg", jpeg_with_exif_header("Exif\0\x01")), Change::grows},
    {"an Exif header in APP0, which no reader takes", made("exif_in_app0.jpg", jpeg_with_exif_header("Exif\0\0", 0xE0)),
     Change::grows},
    // layouts other writers make: PNG Exif behind a JPEG header, HEIF Exif
    // in idat or in two extents, HEIF without Exif or without a date
    {"PNG eXIf behind \"Exif\\0\\0\", with both dates",
     exif_header_png("header_dated.png",
                     {"-ExifIFD:DateTimeOriginal=2001:02:03 04:05:06", "-ExifIFD:CreateDate=2001:02:03 04:05:06"}),
     Change::in_place},
    {"PNG eXIf behind \"Exif\\0\\0\", with one date",
     exif_header_png("header_one_date.png", {"-IFD0:Make=Maker", "-ExifIFD:CreateDate=2001:02:03 04:05:06"}),
     Change::grows},
    // Apple's screenshots: iDOT gives where each run of rows starts
    {"Apple screenshot PNG without Exif", made("screenshot.png", [] { return test::tiny_apple_screenshot_png(); }),
     Change::grows},
    {"Apple screenshot PNG, an eXIf before iDOT that grows",
     made("exif_before_offsets.png",
          [] {
              return test::tiny_apple_screenshot_png(test::AppleExifPlace::before_offsets,
                                                     test::exif_block_without_exif_ifd());
          }),
     Change::grows},
    {"Apple screenshot PNG, an eXIf between iDOT and the image data that grows",
     made("exif_after_offsets.png",
          [] {
              return test::tiny_apple_screenshot_png(test::AppleExifPlace::after_offsets,
                                                     test::exif_block_without_exif_ifd());
          }),
     Change::grows},
    // PNG Exif kept as a raw profile in a text chunk (ImageMagick and older
    // writers): the copy keeps it there, with the new dates, and has the
    // same structure in a new eXIf chunk after IHDR
    {.what = "PNG Exif in a tEXt raw profile behind \"Exif\\0\\0\", with both dates",
     .make = png_laid_out("text_dated.png", both_dates_and_make, exif_as_text({.type = "tEXt"})),
     .change = Change::grows,
     .exif_twice = true},
    {.what = "PNG Exif in a zTXt APP1 raw profile without \"Exif\\0\\0\", which exiv2 cannot read, with one date",
     .make = png_laid_out("app1_one_date.png", one_date_and_make,
                          exif_as_text({.keyword = "Raw profile type APP1", .name = "generic profile",
                                        .exif_header = false})),
     .change = Change::grows,
     .exif_twice = true},
    {.what = "PNG Exif in a compressed iTXt raw profile behind the image data, without an Exif IFD",
     .make = png_laid_out("itxt_behind.png", {"-IFD0:Make=Maker", "-IFD0:Software=Writer"},
                          exif_as_text({.type = "iTXt", .behind_image_data = true})),
     .change = Change::grows,
     .exif_twice = true},
    // PNG eXIf chunks behind the image data, which the copy has right before
    // it: exiftool reads the copy as the same photo with its eXIf there, and
    // no longer warns of Exif behind the data
    {.what = "PNG eXIf behind the image data, with both dates",
     .make = png_laid_out("behind_dated.png", both_dates_and_make, exif_behind_image_data),
     .change = Change::in_place,
     .read_like = made("dated.png", test::tiny_png, both_dates_and_make)},
    {.what = "PNG eXIf behind the image data, with one date",
     .make = png_laid_out("behind_one_date.png", one_date_and_make, exif_behind_image_data),
     .change = Change::grows,
     .read_like = made("one_date.png", test::tiny_png, one_date_and_make)},
    {"PNG eXIf behind the image data between other chunks, text there too",
     png_laid_out("behind_among_others.png", both_dates_and_make, exif_among_others_behind_image_data),
     Change::in_place},
    {.what = "PNG eXIf behind \"Exif\\0\\0\" and behind the image data, with one date",
     .make = png_laid_out("behind_header_one_date.png", one_date_and_make,
                          [](const test::Bytes& png) { return exif_behind_image_data(with_exif_header_in_png(png)); }),
     .change = Change::grows,
     .read_like = exif_header_png("header_one_date.png", one_date_and_make)},
    {.what = "Apple screenshot PNG, an eXIf behind the image data that grows",
     .make = made("exif_behind_data.png",
                  [] {
                      return test::tiny_apple_screenshot_png(test::AppleExifPlace::after_image_data,
                                                             test::exif_block_without_exif_ifd());
                  }),
     .change = Change::grows,
     .read_like = made("exif_after_offsets.png",
                       [] {
                           return test::tiny_apple_screenshot_png(test::AppleExifPlace::after_offsets,
                                                                  test::exif_block_without_exif_ifd());
                       })},
    {"HEIC without Exif (libheif)", heic("bare.heic", {}), Change::grows, heif_media_data},
    {"HEIC whose Exif lacks a date (libheif)", heic("one_date.heic", {"-Make=Maker", "-CreateDate=2001:02:03 04:05:06"}),
     Change::grows, heif_media_data},
    {"HEIC with both dates, its Exif in two extents", heic("two_extents.heic", both_dates, exif_in_two_extents),
     Change::in_place},
    // media data boxes as other writers end and size them
    {"HEIC without Exif ending in an empty media data box (libheif's examples)",
     heic("empty_box_last.heic", {}, ending_in_an_empty_media_data_box), Change::grows, heif_media_data},
    {"HEIC whose Exif, in a media data box of its own before an empty one, lacks a date",
     heic("exif_box_then_empty_box.heic", {"-Make=Maker", "-CreateDate=2001:02:03 04:05:06"},
          exif_in_a_media_data_box_of_its_own),
     Change::grows, heif_media_data},
    {"HEIC with both dates, its media data of size 0 (to the end of the file)",
     heic("to_the_end_dated.heic", both_dates, media_data_size(test::HeifLayout::MediaDataSize::to_the_end)),
     Change::in_place},
    {"HEIC whose Exif lacks a date, its media data of size 0 (to the end of the file)",
     heic("to_the_end_one_date.heic", {"-Make=Maker", "-CreateDate=2001:02:03 04:05:06"},
          media_data_size(test::HeifLayout::MediaDataSize::to_the_end)),
     Change::grows, heif_media_data},
    {"HEIC without Exif, its media data of size 0 (to the end of the file)",
     heic("to_the_end_bare.heic", {}, media_data_size(test::HeifLayout::MediaDataSize::to_the_end)), Change::grows,
     heif_media_data},
    {"HEIC whose Exif lacks a date, its media data of a 64-bit size",
     heic("large_size_one_date.heic", {"-Make=Maker", "-CreateDate=2001:02:03 04:05:06"},
          media_data_size(test::HeifLayout::MediaDataSize::large)),
     Change::grows, heif_media_data},
    // Photoshop: the Exif resource edited in place, grown or added; its
    // other resources are compared byte for byte below
    {"PSD with both dates", made("dated.psd", psd({.exif = test::exif_block_with_dates()})), Change::in_place},
    {"PSD with both dates and stale entries",
     made("stale.psd", psd({.exif = test::exif_block_with_dates()}), stale_entries), Change::in_place},
    {"PSD whose Exif has no dates", made("no_dates.psd", psd({.exif = test::exif_block_without_exif_ifd()})),
     Change::grows},
    {"PSD whose Exif of odd size has no dates",
     made("odd_no_dates.psd", psd({.exif = with_odd_size(test::exif_block_without_exif_ifd())})), Change::grows},
    {"PSD without Exif", made("bare.psd", psd({})), Change::grows},
    {"large Photoshop document (PSB) with both dates",
     made("dated.psb", psd({.exif = test::exif_block_with_dates(), .large = true})), Change::in_place},
    {"large Photoshop document (PSB) without Exif", made("bare.psb", psd({.large = true})), Change::grows},
    // motion photos, whose video readers find from the end of the file
    {"motion-photo HEIC without Exif", heic("motion_bare.heic", {}, as_motion_photo), Change::grows, heif_media_data,
     false, {}, false, true},
    {"motion-photo HEIC whose Exif has no date", heic("motion_undated.heic", {"-Make=Maker"}, as_motion_photo),
     Change::grows, heif_media_data, false, {}, false, true},
    {"motion-photo HEIC with both dates", heic("motion_dated.heic", both_dates, as_motion_photo), Change::in_place,
     {}, false, {}, false, true},
};

// "[group] name : value" as its three parts.
struct Tag {
    std::string group, name, value;
    bool operator<(const Tag& o) const { return std::tie(group, name, value) < std::tie(o.group, o.name, o.value); }
};

std::multiset<Tag> tags_of(const std::vector<std::string>& lines)
{
    static const std::regex line(R"(^\[([^\]]*)\]\s+(\S+)\s*: ?(.*)$)");
    std::multiset<Tag> tags;
    for (const std::string& text : lines) {
        std::smatch m;
        if (std::regex_match(text, m, line))
            tags.insert({m[1], m[2], m[3]});
        else
            tags.insert({"?", text, ""});
    }
    return tags;
}

bool is_replaced(const Tag& tag)
{
    static const std::set<std::string> names = {
        "DateTimeOriginal",    "CreateDate",         "SubSecTimeOriginal",
        "SubSecTimeDigitized", "OffsetTimeOriginal", "OffsetTimeDigitized",
    };
    return tag.group == "ExifIFD" && names.count(tag.name) > 0;
}

// Every image of a multi-picture JPEG starts with a start-of-image marker
// where exiftool finds it, and the first ends where the second starts.
void expect_image_table_matches(const fs::path& file)
{
    std::map<std::string, std::map<std::string, std::uint64_t>> images;
    for (const Tag& tag : tags_of(test::exiftool_lines(file))) {
        if (tag.name == "MPImageStart" || tag.name == "MPImageLength")
            images[tag.group][tag.name] = std::stoull(tag.value);
    }
    const test::Bytes bytes = test::read_bytes(file);
    const auto marker_at = [&](std::uint64_t at) {
        return at + 2 <= bytes.size() && bytes[at] == std::byte{0xFF} ? std::to_integer<int>(bytes[at + 1]) : -1;
    };
    ASSERT_EQ(images.size(), 2u) << "exiftool does not list two images";
    const auto& first = images["MPImage1"];
    const auto& second = images["MPImage2"];
    EXPECT_EQ(marker_at(first.at("MPImageStart")), 0xD8);
    EXPECT_EQ(marker_at(first.at("MPImageLength") - 2), 0xD9) << "the first image does not end where its length says";
    EXPECT_EQ(marker_at(second.at("MPImageStart")), 0xD8) << "no image where the second should start";
    EXPECT_EQ(first.at("MPImageLength"), second.at("MPImageStart"));
    EXPECT_EQ(second.at("MPImageStart") + second.at("MPImageLength"), bytes.size());
}

// Whether `png` holds Apple's iDOT chunk; where it does, each of its offsets,
// counted from the chunk's start, lands on the length field of an IDAT chunk.
bool expect_apple_offsets_land_on_image_data(const test::Bytes& png)
{
    const auto u32 = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (std::size_t i = at; i < at + 4 && i < png.size(); ++i)
            value = value << 8 | std::to_integer<std::uint32_t>(png[i]);
        return value;
    };
    const auto type_at = [&](std::size_t at) {
        return at + 8 <= png.size() ? std::string(reinterpret_cast<const char*>(png.data()) + at + 4, 4) : std::string();
    };
    std::set<std::size_t> image_data;
    std::optional<std::size_t> offsets;
    for (std::size_t at = 8; at + 12 <= png.size(); at += 12 + std::size_t{u32(at)}) {
        if (type_at(at) == "IDAT")
            image_data.insert(at);
        else if (type_at(at) == "iDOT")
            offsets = at;
    }
    if (!offsets)
        return false;
    const std::uint32_t runs = u32(*offsets + 8);
    EXPECT_EQ(u32(*offsets), 4 + 12 * runs) << "iDOT's length does not fit its count of runs";
    for (std::uint32_t run = 0; run < runs; ++run) {
        const std::size_t target = *offsets + u32(*offsets + 8 + 4 + 12 * run + 8);
        EXPECT_TRUE(image_data.count(target)) << "run " << run << " of iDOT points at " << target
                                              << ", where no IDAT chunk starts";
    }
    return true;
}

// A PNG copy has one eXIf chunk, before its image data, where the PNG
// extension wants it and where every reader looks.
void expect_one_exif_before_image_data(const test::Bytes& png)
{
    std::vector<std::string> types;
    for (const test::Bytes& chunk : test::png_chunks(png))
        types.push_back(test::png_chunk_type(chunk));
    const auto exif = std::find(types.begin(), types.end(), "eXIf");
    EXPECT_EQ(std::count(types.begin(), types.end(), "eXIf"), 1) << "eXIf chunks in the copy";
    EXPECT_LT(exif, std::find(types.begin(), types.end(), "IDAT")) << "the copy's eXIf is not before the image data";
}

// Counted back from the end of the copy, the container directory of its XMP
// still lands on the video, right after the 'mpvd' box header that is the
// primary image's padding.
void expect_video_found_from_the_end(const test::Bytes& source, const test::Bytes& copy)
{
    const std::optional<std::uint64_t> length = test::motion_photo_video_length(copy);
    ASSERT_TRUE(length.has_value()) << "the copy has no container directory";
    EXPECT_EQ(length, test::motion_photo_video_length(source));
    ASSERT_LE(*length + 8, copy.size());
    const auto from_end = [](const test::Bytes& bytes, std::uint64_t n) {
        return test::Bytes(bytes.end() - static_cast<std::ptrdiff_t>(n), bytes.end());
    };
    EXPECT_TRUE(from_end(copy, *length) == from_end(source, *length)) << "the video is not at the end of the copy";
    test::Bytes header = test::big_endian(*length + 8, 4);
    const test::Bytes type = test::bytes_of("mpvd");
    header.insert(header.end(), type.begin(), type.end());
    EXPECT_TRUE(test::Bytes(copy.end() - static_cast<std::ptrdiff_t>(*length + 8),
                            copy.end() - static_cast<std::ptrdiff_t>(*length)) == header)
        << "the primary image's padding is not the video's box header";
}

// The bytes of every strip of every page, page by page in the order of the
// IFD chain from IFD0.
std::vector<std::vector<test::Bytes>> strips_of_every_page(const test::Bytes& tiff)
{
    const bool little = tiff.at(0) == std::byte{'I'};
    const BoundedBytes read(tiff, little);
    const auto values = [&](std::uint64_t entry) {
        const std::uint16_t type = read.u16(entry + 2).value();
        const std::uint32_t count = read.u32(entry + 4).value();
        const unsigned width = type == 3 ? 2 : 4;
        const std::uint64_t at = count * width <= 4 ? entry + 8 : read.u32(entry + 8).value();
        std::vector<std::uint64_t> out;
        for (std::uint32_t i = 0; i < count; ++i)
            out.push_back(read.uint(at + i * width, width).value());
        return out;
    };
    std::vector<std::vector<test::Bytes>> pages;
    std::set<std::uint64_t> seen;
    for (std::uint64_t ifd = read.u32(4).value(); ifd != 0 && seen.insert(ifd).second;) {
        const std::uint16_t count = read.u16(ifd).value();
        std::vector<std::uint64_t> offsets, sizes;
        for (std::uint64_t entry = ifd + 2; entry < ifd + 2 + 12 * count; entry += 12) {
            if (read.u16(entry) == 0x0111)
                offsets = values(entry);
            else if (read.u16(entry) == 0x0117)
                sizes = values(entry);
        }
        EXPECT_EQ(offsets.size(), sizes.size()) << "a page at " << ifd;
        std::vector<test::Bytes> strips;
        for (std::size_t i = 0; i < std::min(offsets.size(), sizes.size()); ++i) {
            const auto strip = read.range(offsets[i], sizes[i]).value();
            strips.emplace_back(strip.begin(), strip.end());
        }
        pages.push_back(std::move(strips));
        ifd = read.u32(ifd + 2 + 12 * count).value();
    }
    return pages;
}

TEST(DateEditCases, EachCopyIsTheSourceWithNewDatesAsOtherReadersSeeIt)
{
    // Without exiftool (and ImageMagick's identify), as under wine, only the
    // bytes are checked, and only in the cases made without exiftool.
    const bool other_readers = test::exiftool_available();
    if (!other_readers)
        std::printf("[ NOTE     ] exiftool is not installed: only the bytes are checked\n");
    test::use_time_zone("Asia/Tokyo");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const fs::path source = c.make(dir.path());
        if (source.empty()) {
            std::printf("[ SKIPPED  ] %s: camera photos not found at %s, or exiftool or heif-enc missing to make it\n",
                        c.what, QUORVEL_FIXTURES_DIR);
            continue;
        }
        test::set_mtime(source, modified_seconds);
        const test::Bytes source_bytes = test::read_bytes(source);

        ASSERT_NO_THROW(convert_file(source));
        const fs::path copy = converted_copy_path(source);
        const test::Bytes copy_bytes = test::read_bytes(copy);
        EXPECT_EQ(test::read_bytes(source), source_bytes) << "the source changed";

        // the copy is the source with the editor's edits, byte for byte
        const ImageType type = sniff_image_type(source_bytes);
        const std::optional<ExifDateEdits> edits = exif_date_edits(source_bytes, type, expected_date);
        ASSERT_TRUE(edits.has_value()) << "the editor declined it";
        EXPECT_TRUE(is_source_with_edits(source_bytes, edits->edits, copy_bytes)) << "bytes outside the edits differ";
        // and the copy converts again, in place, to itself
        const std::optional<ExifDateEdits> again = exif_date_edits(copy_bytes, type, expected_date);
        ASSERT_TRUE(again.has_value()) << "the editor declines its own copy";
        EXPECT_TRUE(apply_edits(copy_bytes, again->edits) == copy_bytes) << "a second conversion changes the copy";
        if (type == ImageType::png)
            expect_one_exif_before_image_data(copy_bytes);
        // exiv2, where it reads the source, reads the new dates from the copy
        if (type != ImageType::heif && what_exiv2_reads(source_bytes) != Exiv2Reads::nothing) {
            const CaptureDates dates = read_capture_dates(copy_bytes);
            EXPECT_EQ(dates.original, expected_date) << "as exiv2 reads it";
            EXPECT_EQ(dates.digitized, expected_date) << "as exiv2 reads it";
        }
        if (expect_apple_offsets_land_on_image_data(source_bytes)) {
            SCOPED_TRACE("in the copy");
            EXPECT_TRUE(expect_apple_offsets_land_on_image_data(copy_bytes)) << "the copy lost its iDOT chunk";
        }
        if (c.change == Change::in_place)
            EXPECT_EQ(copy_bytes.size(), source_bytes.size());
        else
            EXPECT_GT(copy_bytes.size(), source_bytes.size());
        if (c.pages) {
            const auto pages = strips_of_every_page(source_bytes);
            EXPECT_GT(pages.size(), 1u);
            EXPECT_TRUE(strips_of_every_page(copy_bytes) == pages) << "a page's strips changed";
        }

        // a Photoshop file's other resources come through byte for byte
        if (type == ImageType::photoshop) {
            for (const std::uint16_t id : {0x03ED, 0x0404, 0x040C, 0x0424}) {
                SCOPED_TRACE("resource " + std::to_string(id));
                const std::optional<test::Bytes> kept = test::psd_resource_data(source_bytes, id);
                EXPECT_TRUE(kept.has_value()) << "the source lacks it";
                EXPECT_EQ(test::psd_resource_data(copy_bytes, id), kept);
            }
        }

        if (c.motion_photo)
            expect_video_found_from_the_end(source_bytes, copy_bytes);

        if (!other_readers)
            continue;

        // exiftool reads every entry of the source unchanged, but the two
        // dates and the four that qualified them, and no new warning
        const auto checked = [&](const Tag& tag) { return !c.may_change.count(tag.group + ":" + tag.name); };
        std::multiset<Tag> expected;
        fs::create_directory(dir / "read_like");
        const fs::path read_like = c.read_like ? c.read_like(dir / "read_like") : source;
        const std::set<std::string> exif_groups = {"IFD0", "IFD1", "ExifIFD", "GPS", "InteropIFD"};
        const int exif_copies = c.exif_twice ? 2 : 1;
        for (const Tag& tag : tags_of(test::exiftool_lines(read_like))) {
            for (int i = 0; !is_replaced(tag) && checked(tag) && i < (exif_groups.count(tag.group) ? exif_copies : 1);
                 ++i)
                expected.insert(tag);
        }
        for (int i = 0; i < c.exif_ifds * exif_copies; ++i) {
            expected.insert({"ExifIFD", "DateTimeOriginal", expected_date});
            expected.insert({"ExifIFD", "CreateDate", expected_date});
        }
        std::multiset<Tag> found;
        for (const Tag& tag : tags_of(test::exiftool_lines(copy))) {
            if (checked(tag))
                found.insert(tag);
        }
        std::vector<std::string> missing, added;
        for (const Tag& tag : expected) {
            if (found.count(tag) < expected.count(tag))
                missing.push_back("[" + tag.group + "] " + tag.name + ": " + tag.value);
        }
        for (const Tag& tag : found) {
            if (expected.count(tag) < found.count(tag))
                added.push_back("[" + tag.group + "] " + tag.name + ": " + tag.value);
        }
        EXPECT_EQ(missing, std::vector<std::string>{});
        EXPECT_EQ(added, std::vector<std::string>{});

        EXPECT_EQ(test::pixel_signature(copy), test::pixel_signature(source)) << "the pixels changed";
        if (c.image_table)
            expect_image_table_matches(copy);
        // libheif itself decodes the same pixels, and finds the Exif
        if (type == ImageType::heif && test::heif_tools_available()) {
            const std::string pixels = test::heif_decoded_pixels(source);
            EXPECT_NE(pixels, "") << "libheif cannot decode the source";
            EXPECT_EQ(test::heif_decoded_pixels(copy), pixels) << "libheif decodes other pixels";
            EXPECT_NE(test::heif_info(copy).find("Exif:"), std::string::npos) << "libheif finds no Exif";
        }
    }
}

// A HEIF Exif item that exiftool does not read, in the meta box's item data
// (idat): exiftool would read no new date in the copy, or, were the item
// moved to media data to grow, an Exif it never read in the source. Refused,
// and no copy is left.
TEST(DateEditCases, HeifExifThatExiftoolDoesNotReadIsRefused)
{
    if (!test::exiftool_available())
        GTEST_SKIP() << "exiftool is not installed: it reads the sources";
    test::use_time_zone("Asia/Tokyo");
    const struct {
        const char* what;
        std::function<fs::path(const fs::path&)> make;
    } refused[] = {
        {"both dates and stale entries in idat", heic("idat.heic", with(both_dates, stale_entries), exif_in_idat)},
        {"one date in idat",
         heic("idat_one_date.heic", {"-Make=Maker", "-DateTimeOriginal=2001:02:03 04:05:06"}, exif_in_idat)},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const fs::path source = c.make(dir.path());
        if (source.empty()) {
            std::printf("[ SKIPPED  ] %s: heif-enc is missing to make it\n", c.what);
            continue;
        }
        const std::vector<std::string> lines = test::exiftool_lines(source);
        EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                               [](const std::string& line) {
                                   return line.find("Can't currently extract Exif with construction method 1") !=
                                          std::string::npos;
                               }),
                  lines.end())
            << "exiftool reads the source's Exif";
        test::set_mtime(source, modified_seconds);
        try {
            convert_file(source);
            ADD_FAILURE() << "converted";
        } catch (const ConversionFailure& failure) {
            EXPECT_EQ(failure.cause(), FailureCause::metadata_not_kept);
        }
        EXPECT_FALSE(fs::exists(converted_copy_path(source))) << "a refused photo left a copy";
    }
}

}  // namespace
}  // namespace quorvel
