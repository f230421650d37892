// HEIF Exif wherever the format lets it lie (media data, in one extent or
// several, in one media data box of several, one that runs to the end of the
// file or has a 64-bit size), and HEIF files without Exif: every item's
// bytes are found where they were, through the copy's own item locations,
// the Exif item is linked to the primary image, and the copy passes the
// checks every copy passes before it is written. An Exif item exiftool does
// not read (in the meta box's item data, or protected) is refused.
#include "byte_edits.h"
#include "conversion_failure.h"
#include "copy_check.h"
#include "exif_date_edits.h"
#include "exiv2_compat.h"
#include "exiv2_reading.h"
#include "heif_layout.h"
#include "metadata_snapshot.h"
#include "test_files.h"

#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace quorvel {
namespace {

using test::big_endian;
using test::Bytes;
using test::HeifLayout;

const std::string date = "2021:02:03 04:05:06";

void append(Bytes& out, const Bytes& more)
{
    out.insert(out.end(), more.begin(), more.end());
}

// A big-endian Exif structure: IFD0 with Make and the link, the Exif IFD
// with DateTimeOriginal (where `both_dates`), DateTimeDigitized and
// ExposureTime; without `both_dates`, OffsetTime stands where
// DateTimeOriginal would. Where that value starts, for splitting it.
constexpr std::size_t original_value_at = 8 + 2 + 2 * 12 + 4 + 2 + 3 * 12 + 4 + 8;
Bytes exif_tiff(bool both_dates)
{
    const std::string old_date = std::string("2001:02:03 04:05:06") + '\0';
    const std::size_t exif_ifd = 8 + 2 + 2 * 12 + 4;
    const std::size_t values = exif_ifd + 2 + 3 * 12 + 4;
    const auto entry = [](std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
        Bytes out = big_endian(tag, 2);
        append(out, big_endian(type, 2));
        append(out, big_endian(count, 4));
        append(out, big_endian(value, 4));
        return out;
    };
    Bytes tiff = test::bytes_of("MM");
    append(tiff, big_endian(42, 2));
    append(tiff, big_endian(8, 4));
    append(tiff, big_endian(2, 2));
    append(tiff, entry(0x010F, 2, 4, 0x4D6B7200));  // "Mkr"
    append(tiff, entry(0x8769, 4, 1, static_cast<std::uint32_t>(exif_ifd)));
    append(tiff, big_endian(0, 4));
    append(tiff, big_endian(3, 2));
    append(tiff, entry(0x829A, 5, 1, static_cast<std::uint32_t>(values)));
    append(tiff, entry(both_dates ? 0x9003 : 0x9010, 2, 20, static_cast<std::uint32_t>(values + 8)));
    append(tiff, entry(0x9004, 2, 20, static_cast<std::uint32_t>(values + 28)));
    append(tiff, big_endian(0, 4));
    append(tiff, big_endian(1, 4));
    append(tiff, big_endian(60, 4));
    append(tiff, test::bytes_of(old_date));
    append(tiff, test::bytes_of(old_date));
    return tiff;
}

struct Layout {
    unsigned version = 1, offset_size = 4, length_size = 4, base_offset_size = 0;
    HeifLayout::Place place = HeifLayout::Place::in_offsets;
    bool grid_in_idat = true;  // a second item whose bytes lie in idat
    bool iref = true;          // an iref box (a 'dimg' link) before any Exif
    enum class Exif { none, in_media_data, in_idat, in_two_extents } exif = Exif::none;
    bool both_dates = true;
    bool video_at_the_end = false;  // a motion photo's 'mpvd' box last, no item's
    bool xmp = false;               // an XMP item 4 in mdat
    unsigned iinf_version = 0;      // 1: a 32-bit count of item infos
    enum class MediaData {
        one_box,
        ending_in_an_empty_box,  // a last media data box of 16 bytes, no item's (libheif's examples)
        two_boxes,               // all but the primary image in a second box, then an empty one
        to_the_end,              // of size 0: it runs to the end of the file
        large,                   // a 64-bit size
    } media_data = MediaData::one_box;
};

Bytes infe(std::uint32_t id, const char* type)
{
    Bytes content = big_endian(id, 2);
    append(content, big_endian(0, 2));
    append(content, test::bytes_of(type));
    content.push_back(std::byte{0});
    return test::full_box("infe", 2, 0, content);
}

// A HEIF file of the layout: the primary item 1 ('hvc1') in mdat, item 2
// ('grid') in idat or mdat, and an Exif item 3 where asked for.
Bytes heif(const Layout& l)
{
    HeifLayout h;
    h.ftyp = test::box("ftyp", test::bytes_of(std::string("heic\0\0\0\0mif1heic", 16)));
    h.version = l.version;
    h.offset_size = l.offset_size;
    h.length_size = l.length_size;
    h.base_offset_size = l.base_offset_size;
    h.place = l.place;
    Bytes handler = big_endian(0, 4);
    append(handler, test::bytes_of("pict"));
    handler.resize(handler.size() + 13);
    Bytes infos = big_endian(l.exif == Layout::Exif::none ? 2 : 3, l.iinf_version == 0 ? 2 : 4);
    append(infos, infe(1, "hvc1"));
    append(infos, infe(2, "grid"));
    if (l.exif != Layout::Exif::none)
        append(infos, infe(3, "Exif"));
    h.meta_children = {{"hdlr", test::full_box("hdlr", 0, 0, handler)},
                       {"pitm", test::full_box("pitm", 0, 0, big_endian(1, 2))},
                       {"iinf", test::full_box("iinf", static_cast<std::uint8_t>(l.iinf_version), 0, infos)}};
    const auto link = [](const char* type, std::uint32_t from, std::uint32_t to) {
        Bytes content = big_endian(from, 2);
        append(content, big_endian(1, 2));
        append(content, big_endian(to, 2));
        return test::box(type, content);
    };
    Bytes links;
    if (l.iref)
        append(links, link("dimg", 2, 1));
    if (l.exif != Layout::Exif::none)
        append(links, link("cdsc", 3, 1));
    if (!links.empty())
        h.meta_children.emplace_back("iref", test::full_box("iref", 0, 0, links));
    h.meta_children.emplace_back("iloc", Bytes{});
    h.mdat = test::bytes_of("the primary image's coded data, 40 bytes");
    h.items.push_back({1, 0, {{0, h.mdat.size()}}});
    const Bytes grid = test::bytes_of("grid descriptor");
    if (l.grid_in_idat) {
        h.meta_children.emplace_back("idat", Bytes{});
        h.idat = grid;
        h.items.push_back({2, 1, {{0, grid.size()}}});
    } else {
        h.items.push_back({2, 0, {{h.mdat.size(), grid.size()}}});
        append(h.mdat, grid);
    }
    Bytes item = big_endian(6, 4);
    append(item, test::bytes_of(std::string("Exif\0\0", 6)));
    append(item, exif_tiff(l.both_dates));
    switch (l.exif) {
    case Layout::Exif::none:
        break;
    case Layout::Exif::in_media_data:
        h.items.push_back({3, 0, {{h.mdat.size(), item.size()}}});
        append(h.mdat, item);
        break;
    case Layout::Exif::in_idat:
        h.items.push_back({3, 1, {{h.idat.size(), item.size()}}});
        append(h.idat, item);
        break;
    case Layout::Exif::in_two_extents: {
        // split inside DateTimeOriginal's value, the second part stored first
        const std::size_t split = 10 + original_value_at + 7;
        const std::uint64_t at = h.mdat.size();
        append(h.mdat, Bytes(item.begin() + static_cast<std::ptrdiff_t>(split), item.end()));
        append(h.mdat, Bytes(item.begin(), item.begin() + static_cast<std::ptrdiff_t>(split)));
        h.items.push_back({3, 0, {{at + item.size() - split, split}, {at, item.size() - split}}});
        break;
    }
    }
    if (l.xmp) {
        Bytes content = big_endian(4, 2);
        append(content, big_endian(0, 2));
        append(content, test::bytes_of(std::string("mime\0application/rdf+xml\0", 26)));
        test::add_item_info(h, test::full_box("infe", 2, 0, content));
        const Bytes xmp = test::bytes_of(
            "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
            "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:Rating=\"3\"/>"
            "</rdf:RDF></x:xmpmeta>");
        h.items.push_back({4, 0, {{h.mdat.size(), xmp.size()}}});
        append(h.mdat, xmp);
    }
    using MediaData = Layout::MediaData;
    const Bytes empty_media_data = test::box("mdat", test::bytes_of("NHW_0001"));
    if (l.media_data == MediaData::two_boxes) {
        const std::uint64_t split = h.find(1)->extents.front().length;  // the primary image's end
        for (HeifLayout::Item& item : h.items) {
            for (HeifLayout::Extent& extent : item.extents) {
                if (item.method == 0 && extent.at >= split)
                    extent.at += 8;  // the second box's header
            }
        }
        h.more_media_data = test::box("mdat", Bytes(h.mdat.begin() + split, h.mdat.end()));
        append(h.more_media_data, empty_media_data);
        h.mdat.resize(split);
    } else if (l.media_data == MediaData::ending_in_an_empty_box) {
        h.more_media_data = empty_media_data;
    } else if (l.media_data == MediaData::to_the_end) {
        h.mdat_size = HeifLayout::MediaDataSize::to_the_end;
    } else if (l.media_data == MediaData::large) {
        h.mdat_size = HeifLayout::MediaDataSize::large;
    }
    Bytes file = test::write_heif(h);
    if (l.video_at_the_end)
        append(file, test::box("mpvd", test::tiny_video()));
    return file;
}

struct HeifCase {
    const char* name;
    Layout layout;
    bool in_place;
};

void PrintTo(const HeifCase& c, std::ostream* out)
{
    *out << c.name;
}

class HeifExifItem : public testing::TestWithParam<HeifCase> {};

TEST_P(HeifExifItem, EveryItemStaysWhereItsLocationSaysAndTheExifHasTheDates)
{
    const Bytes file = heif(GetParam().layout);
    HeifLayout source = test::read_heif_layout(file);
    source.place = GetParam().layout.place;  // not told by the file
    ASSERT_EQ(test::write_heif(source), file) << "the fixture does not read back as made";
    const std::optional<ExifDateEdits> edits = exif_date_edits(file, ImageType::heif, date);
    ASSERT_TRUE(edits.has_value());
    const Bytes copy = apply_edits(file, edits->edits);
    EXPECT_EQ(copy.size() == file.size(), GetParam().in_place);
    EXPECT_NO_THROW(check_edited_copy(
        file, [&] { return std::span<const std::byte>(file); }, ImageType::heif, *edits, date));

    if (GetParam().layout.video_at_the_end) {
        const Bytes video = test::box("mpvd", test::tiny_video());
        ASSERT_GE(copy.size(), video.size());
        EXPECT_TRUE(Bytes(copy.end() - static_cast<std::ptrdiff_t>(video.size()), copy.end()) == video)
            << "the video no longer ends the file";
    }

    const HeifLayout edited = test::read_heif_layout(copy);
    const std::optional<std::uint32_t> exif = test::item_of_type(edited, "Exif");
    ASSERT_TRUE(exif.has_value());
    for (const HeifLayout::Item& item : source.items) {
        if (item.id != *exif) {
            EXPECT_EQ(test::item_bytes(edited, item.id), test::item_bytes(source, item.id)) << "item " << item.id;
        }
    }
    EXPECT_TRUE(test::references(edited, "cdsc", *exif, test::primary_item(edited)));
    if (GetParam().layout.iref) {
        EXPECT_TRUE(test::references(edited, "dimg", 2, 1));
    }

    const Bytes item = test::item_bytes(edited, *exif);
    ASSERT_GE(item.size(), 4u);
    const std::size_t tiff_at = 4 + static_cast<std::size_t>(std::to_integer<unsigned>(item[3]));
    const Bytes tiff(item.begin() + static_cast<std::ptrdiff_t>(tiff_at), item.end());
    EXPECT_EQ(tiff, edits->exif_block);
    const CaptureDates dates = read_capture_dates_from_exif_block(tiff);
    EXPECT_EQ(dates.original, date);
    EXPECT_EQ(dates.digitized, date);

#ifdef EXV_ENABLE_BMFF
    // exiv2 reads the copy's XMP as the source's (finding none where it
    // followed none of the source's item locations), and the new dates
    // wherever it read Exif in the source
    enable_heif_reading();
    const auto reading = [](const Bytes& image) -> std::optional<test::MetadataSnapshot> {
        try {
            return test::read_metadata(image);
        } catch (const std::exception&) {
            return std::nullopt;  // exiv2 cannot open it
        }
    };
    if (const std::optional<test::MetadataSnapshot> before = reading(file)) {
        const std::optional<test::MetadataSnapshot> after = reading(copy);
        ASSERT_TRUE(after.has_value()) << "exiv2 opens the source but not the copy";
        EXPECT_EQ(after->xmp_packet, before->xmp_packet);
        // exiv2 finds an Exif item the editor adds, even where it finds no
        // item of the source (it reads iinf's count in 16 bits)
        if (!before->exif.empty() || GetParam().layout.exif == Layout::Exif::none) {
            const auto original = after->exif.find("Exif.Photo.DateTimeOriginal");
            ASSERT_NE(original, after->exif.end());
            EXPECT_NE(original->second.find(date), std::string::npos) << original->second;
        }
    }
#endif

    // a converted copy converts again, in place and without a change
    const std::optional<ExifDateEdits> again = exif_date_edits(copy, ImageType::heif, date);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(apply_edits(copy, again->edits), copy);
}

using Exif = Layout::Exif;
using MediaData = Layout::MediaData;
using Place = HeifLayout::Place;

INSTANTIATE_TEST_SUITE_P(
    Layouts, HeifExifItem,
    testing::Values(
        HeifCase{"no_exif_beside_an_item_in_idat", {}, false},
        HeifCase{"no_exif_no_iref_iloc_version_0", {.version = 0, .grid_in_idat = false, .iref = false}, false},
        HeifCase{"no_exif_iloc_version_2", {.version = 2}, false},
        HeifCase{"no_exif_8_byte_offsets", {.offset_size = 8, .length_size = 8}, false},
        HeifCase{"no_exif_base_offsets_at_the_media_data",
                 {.base_offset_size = 4, .place = Place::base_at_media_data}, false},
        HeifCase{"no_exif_places_in_8_byte_base_offsets",
                 {.offset_size = 0, .base_offset_size = 8, .place = Place::in_base}, false},
        HeifCase{"both_dates_in_two_extents_split_inside_a_date", {.exif = Exif::in_two_extents}, true},
        HeifCase{"a_date_missing_in_media_data", {.exif = Exif::in_media_data, .both_dates = false}, false},
        HeifCase{"a_date_missing_in_two_extents", {.exif = Exif::in_two_extents, .both_dates = false}, false},
        HeifCase{"no_exif_video_at_the_end", {.video_at_the_end = true}, false},
        HeifCase{"a_date_missing_video_at_the_end",
                 {.exif = Exif::in_media_data, .both_dates = false, .video_at_the_end = true}, false},
        HeifCase{"both_dates_video_at_the_end", {.exif = Exif::in_media_data, .video_at_the_end = true}, true},
        HeifCase{"no_exif_xmp", {.xmp = true}, false},
        HeifCase{"a_date_missing_xmp", {.exif = Exif::in_media_data, .both_dates = false, .xmp = true}, false},
        HeifCase{"a_date_missing_8_byte_base_offsets",
                 {.offset_size = 0, .base_offset_size = 8, .place = Place::in_base, .exif = Exif::in_media_data,
                  .both_dates = false},
                 false},
        // media data boxes of every form the format allows: the new Exif
        // goes before a last box of no item, into a last box that runs to
        // the end, or after one of a 64-bit size
        HeifCase{"no_exif_ending_in_an_empty_media_data_box", {.media_data = MediaData::ending_in_an_empty_box}, false},
        HeifCase{"a_date_missing_ending_in_an_empty_media_data_box",
                 {.exif = Exif::in_media_data, .both_dates = false, .media_data = MediaData::ending_in_an_empty_box},
                 false},
        HeifCase{"no_exif_items_in_two_media_data_boxes",
                 {.grid_in_idat = false, .media_data = MediaData::two_boxes}, false},
        HeifCase{"a_date_missing_items_in_two_media_data_boxes",
                 {.exif = Exif::in_media_data, .both_dates = false, .xmp = true, .media_data = MediaData::two_boxes},
                 false},
        HeifCase{"both_dates_in_two_extents_in_two_media_data_boxes",
                 {.exif = Exif::in_two_extents, .media_data = MediaData::two_boxes}, true},
        HeifCase{"no_exif_media_data_to_the_end", {.media_data = MediaData::to_the_end}, false},
        HeifCase{"a_date_missing_media_data_to_the_end",
                 {.exif = Exif::in_media_data, .both_dates = false, .media_data = MediaData::to_the_end}, false},
        HeifCase{"both_dates_media_data_to_the_end",
                 {.exif = Exif::in_media_data, .media_data = MediaData::to_the_end}, true},
        HeifCase{"no_exif_64_bit_media_data_size", {.media_data = MediaData::large}, false},
        HeifCase{"no_exif_iinf_version_1", {.iinf_version = 1}, false},
        HeifCase{"a_date_missing_iinf_version_1", {.exif = Exif::in_media_data, .both_dates = false, .iinf_version = 1},
                 false},
        HeifCase{"a_date_missing_64_bit_media_data_size",
                 {.exif = Exif::in_media_data, .both_dates = false, .media_data = MediaData::large}, false}),
    [](const testing::TestParamInfo<HeifCase>& info) { return std::string(info.param.name); });

// Where an edit of the Exif item would change what is not the Exif, or an
// added item could not be placed with every other place kept: refused.
TEST(HeifExifItem, RefusesWhatAnEditCouldNotKeepApart)
{
    const auto changed = [](Layout l, std::function<void(HeifLayout&)> change) {
        HeifLayout h = test::read_heif_layout(heif(l));
        change(h);
        return test::write_heif(h);
    };
    const auto exif = [](HeifLayout& h) -> HeifLayout::Item& { return *h.find(3); };
    const auto image_past_the_end = [](HeifLayout& h) { h.find(1)->extents.front().at = h.mdat.size(); };
    const struct {
        const char* what;
        Bytes file;
        FailureCause cause = FailureCause::not_writable_kind;
    } refused[] = {
        // a date written there would change the header of the box after mdat
        {"Exif running past its media data",
         changed({.exif = Exif::in_media_data},
                 [&](HeifLayout& h) {
                     h.more_media_data = test::box("free", Bytes(16));
                     exif(h).extents.front().length += 8;
                 })},
        {"Exif sharing its bytes with the image",
         changed({.exif = Exif::in_media_data}, [&](HeifLayout& h) { exif(h).extents.front().at -= 4; })},
        {"Exif extents overlapping each other",
         changed({.exif = Exif::in_two_extents},
                 [&](HeifLayout& h) { exif(h).extents.back().length += 1; })},
        // exiftool reads no Exif item but an unprotected one in media data:
        // it would not read the new dates, or, once the item moved to media
        // data, read an Exif it never read in the source
        {"both dates in idat", heif({.exif = Exif::in_idat}), FailureCause::metadata_not_kept},
        {"a date missing in idat", heif({.exif = Exif::in_idat, .both_dates = false}), FailureCause::metadata_not_kept},
        {"Exif in idat past its end",
         changed({.exif = Exif::in_idat}, [&](HeifLayout& h) { exif(h).extents.front().length += 1; }),
         FailureCause::metadata_not_kept},
        // exiftool takes the last of two locations, the editor the first
        {"the Exif item located twice, the second in item data",
         changed({.exif = Exif::in_media_data},
                 [&](HeifLayout& h) { h.items.push_back({3, 1, {{0, exif(h).extents.front().length}}}); }),
         FailureCause::metadata_not_kept},
        {"a protected Exif item", changed({}, [&](HeifLayout& h) {
             Bytes content = big_endian(4, 2);
             append(content, big_endian(1, 2));  // the first protection scheme
             append(content, test::bytes_of(std::string("Exif\0", 5)));
             test::add_item_info(h, test::full_box("infe", 2, 0, content));
             Bytes exif = big_endian(0, 4);
             append(exif, exif_tiff(true));
             h.items.push_back({4, 0, {{h.mdat.size(), exif.size()}}});
             append(h.mdat, exif);
         }),
         FailureCause::metadata_not_kept},
        // the reference added at iref's end would lie inside its last one
        {"no Exif, and an iref whose last reference runs past its end", changed({}, [](HeifLayout& h) {
             for (auto& [type, bytes] : h.meta_children) {
                 if (type != "iref")
                     continue;
                 std::size_t last = 12;
                 for (std::size_t at = 12; at + 4 <= bytes.size(); at += std::to_integer<std::size_t>(bytes[at + 3]))
                     last = at;
                 bytes[last + 3] = static_cast<std::byte>(std::to_integer<unsigned>(bytes[last + 3]) + 4);
             }
         })},
        // the offsets of a track are not moved with the meta box's growth
        {"no Exif, and a track", changed({}, [](HeifLayout& h) { h.more_media_data = test::box("moov", Bytes(8)); })},
        {"no Exif, and no primary image",
         changed({}, [](HeifLayout& h) {
             std::erase_if(h.meta_children, [](const auto& child) { return child.first == "pitm"; });
         })},
        // the Exif appended at the end would be read as the missing image
        {"a date missing, and the image past the end of the file",
         changed({.exif = Exif::in_media_data, .both_dates = false}, image_past_the_end), FailureCause::cut_short},
        {"no Exif, and the image past the end of the file", changed({}, image_past_the_end), FailureCause::cut_short},
        // exiv2 takes its Exif and XMP by rules of its own: where it would
        // read the copy otherwise than the editor made it
        {"a second Exif item, the one exiv2 reads", changed({.exif = Exif::in_media_data}, [&](HeifLayout& h) {
             test::add_item_info(h, infe(4, "Exif"));
             h.items.push_back({4, 0, {{h.mdat.size(), test::item_bytes(h, 3).size()}}});
             append(h.mdat, test::item_bytes(h, 3));
         })},
        {"an Exif item info of a version only exiv2 reads", changed({}, [&](HeifLayout& h) {
             Bytes content = big_endian(4, 2);
             append(content, big_endian(0, 2));
             append(content, test::bytes_of(std::string("Exif\0", 5)));
             test::add_item_info(h, test::full_box("infe", 99, 0, content));
             Bytes exif = big_endian(0, 4);
             append(exif, exif_tiff(true));
             h.items.push_back({4, 0, {{h.mdat.size(), exif.size()}}});
             append(h.mdat, exif);
         })},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        try {
            exif_date_edits(c.file, ImageType::heif, date);
            ADD_FAILURE() << "edited";
        } catch (const ConversionFailure& failure) {
            EXPECT_EQ(failure.cause(), c.cause);
        }
    }
    // Base offsets that exiv2 does not follow, then the plainest ones it
    // does: it finds the XMP item only in the copy, which the photo held all
    // along, so no reader loses anything
    EXPECT_NO_THROW(exif_date_edits(heif({.base_offset_size = 4, .place = Place::base_at_media_data, .xmp = true}),
                                    ImageType::heif, date));
}

}  // namespace
}  // namespace quorvel
