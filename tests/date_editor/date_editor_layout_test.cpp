// The date editor changes or grows an Exif structure only where it knows
// what every reader will read from the bytes it touches. Each case is a small
// structure that once made the copy read differently from the source.
#include "byte_edits.h"
#include "conversion_failure.h"
#include "exif_date_edits.h"
#include "heif_layout.h"
#include "test_files.h"
#include "tiff_date_edits.h"
#include "tiny_images.h"
#include "tiny_png_webp_tiff.h"
#include "tiff_structures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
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

// The pages of a TIFF, the last linking to `offset` instead of ending the chain.
Bytes pages_linking_back(int pages, std::function<std::uint32_t(const Tiff&)> offset)
{
    Tiff t{test::tiny_tiff_pages(pages, false)};
    std::size_t ifd = t.get(4);
    for (int page = 1; page < pages; ++page)
        ifd = t.get(Tiff::entry_at(ifd, 8));
    t.put(Tiff::entry_at(ifd, 8), offset(t), 4);
    return t.bytes;
}

enum class Outcome { in_place, appended, declined, refused };

const char* name_of(Outcome outcome)
{
    switch (outcome) {
    case Outcome::in_place:
        return "in place";
    case Outcome::appended:
        return "appended";
    case Outcome::refused:
        return "refused";
    default:
        return "declined";
    }
}

Outcome outcome_of(const Bytes& structure)
{
    std::optional<TiffDateEdits> edits;
    try {
        edits = tiff_date_edits(structure, date);
    } catch (const ConversionFailure& failure) {
        EXPECT_EQ(failure.cause(), FailureCause::metadata_not_kept);
        return Outcome::refused;
    }
    if (!edits)
        return Outcome::declined;
    return edits->appends ? Outcome::appended : Outcome::in_place;
}

struct LayoutCase {
    const char* name;
    std::function<Bytes()> structure;
    Outcome expected;
};

void PrintTo(const LayoutCase& c, std::ostream* out)
{
    *out << c.name;
}

class DateEditorLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(DateEditorLayout, ChangesOnlyWhatItKnowsReadersRead)
{
    const Bytes structure = GetParam().structure();
    EXPECT_STREQ(name_of(outcome_of(structure)), name_of(GetParam().expected));
    // an overwrite in place leaves no old date text behind
    if (GetParam().expected == Outcome::in_place) {
        std::optional<TiffDateEdits> edits = tiff_date_edits(structure, date);
        ASSERT_TRUE(edits && put_in_order(edits->edits, structure.size()));
        const Bytes copy = apply_edits(structure, edits->edits);
        const auto old_text = reinterpret_cast<const std::byte*>(old_date.data());
        EXPECT_EQ(std::search(copy.begin(), copy.end(), old_text, old_text + old_date.size()), copy.end());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DateEditorLayout,
    testing::Values(
        LayoutCase{"both_dates", [] { return tiff({ascii(0x010F, "Maker")}, both_dates()).bytes; },
                   Outcome::in_place},
        LayoutCase{"a_date_missing", [] { return tiff({ascii(0x010F, "Maker")}, {{ascii(0x9003, old_date)}}).bytes; },
                   Outcome::appended},
        // Readers cut a value short at the end of the block; appended bytes
        // would lengthen it in the copy
        LayoutCase{"a_value_past_the_end_when_appending",
                   [] {
                       Tiff t = tiff({ascii(0x010F, "Maker")}, {{ascii(0x9003, old_date)}});
                       t.put(Tiff::entry_at(8, 0) + 4, 64, 4);
                       return t.bytes;
                   },
                   Outcome::declined},
        LayoutCase{"next_ifd_past_the_end_when_appending",
                   [] {
                       Tiff t = tiff({ascii(0x010F, "Maker")}, std::nullopt);
                       t.put(Tiff::entry_at(8, 1), static_cast<std::uint32_t>(t.bytes.size() - 4), 4);
                       return t.bytes;
                   },
                   Outcome::declined},
        // The header's link to IFD0 changes when IFD0 is written anew; and
        // exiftool skips a value in the header ("Suspicious offset") that
        // exiv2 reads: the readers part ways over the IFD0 laid out anew
        LayoutCase{"a_value_over_the_header",
                   [] {
                       Tiff t = tiff({ascii(0x010F, "Maker")}, std::nullopt);
                       t.put(Tiff::entry_at(8, 0) + 8, 2, 4);
                       return t.bytes;
                   },
                   Outcome::refused},
        // IFD0's DateTime shares its 20 bytes with DateTimeOriginal: an
        // overwrite would change it too, so the Exif IFD is written anew
        LayoutCase{"another_entry_sharing_a_date",
                   [] {
                       Tiff t = tiff({{0x0132, 2, 20, 0}}, both_dates());
                       const std::uint32_t original = t.get(Tiff::entry_at(t.exif_offset, 0) + 8);
                       t.put(Tiff::entry_at(8, 0) + 8, original, 4);
                       return t.bytes;
                   },
                   Outcome::appended},
        LayoutCase{"a_date_twice",
                   [] { return tiff({ascii(0x010F, "Maker")}, {{ascii(0x9003, old_date), ascii(0x9003, old_date),
                                                                ascii(0x9004, old_date)}}).bytes; },
                   Outcome::appended},
        // The stale entries' table is read as the GPS IFD too
        LayoutCase{"the_exif_ifd_read_twice",
                   [] {
                       std::vector<Entry> exif = both_dates();
                       exif.push_back(ascii(0x9291, "12"));
                       Tiff t = tiff({{0x8825, 4, 1, 0}}, exif);
                       t.put(Tiff::entry_at(8, 0) + 8, t.exif_offset, 4);
                       return t.bytes;
                   },
                   Outcome::declined},
        // A maker-note entry whose value lies past the end reads nothing in
        // the source; in a grown copy it would read the appended IFD
        LayoutCase{"a_maker_note_value_past_the_end_when_appending",
                   [] {
                       Tiff t = tiff({ascii(0x010F, "Canon")}, {{ascii(0x9003, old_date), canon_maker_note(0)}});
                       const std::uint32_t note = t.get(Tiff::entry_at(t.exif_offset, 1) + 8);
                       put_le(t, note + 2 + 8, static_cast<std::uint32_t>(t.bytes.size() + 8));
                       return t.bytes;
                   },
                   Outcome::declined},
        // ... nor where it runs on far past it (a Minolta note read as an
        // IFD of garbage), which no reader reads in either
        LayoutCase{"a_maker_note_value_running_gigabytes_past_the_end_when_appending",
                   [] {
                       Tiff t = tiff({ascii(0x010F, "Minolta")}, {{ascii(0x9003, old_date), canon_maker_note(0)}});
                       const std::uint32_t note = t.get(Tiff::entry_at(t.exif_offset, 1) + 8);
                       put_le(t, note + 2 + 4, 1700000000);
                       put_le(t, note + 2 + 8, note);
                       return t.bytes;
                   },
                   Outcome::appended},
        // ... nor where it lies beyond all the copy adds
        LayoutCase{"a_maker_note_value_far_past_the_end_when_appending",
                   [] { return tiff({ascii(0x010F, "Canon")}, {{ascii(0x9003, old_date), canon_maker_note(4096)}}).bytes; },
                   Outcome::appended},
        LayoutCase{"a_maker_note_table_past_the_end_when_appending",
                   [] {
                       return tiff({ascii(0x010F, "Canon")}, {{ascii(0x9003, old_date), canon_maker_note(8, 40)}}).bytes;
                   },
                   Outcome::declined},
        LayoutCase{"a_maker_note_value_past_the_end_with_both_dates_in_place",
                   [] {
                       std::vector<Entry> exif = both_dates();
                       exif.push_back(canon_maker_note(4096));
                       return tiff({ascii(0x010F, "Canon")}, exif).bytes;
                   },
                   Outcome::in_place},
        // A maker-note value over DateTimeOriginal: an overwrite would
        // change it, so the dates go to a new Exif IFD and the value stays
        LayoutCase{"a_maker_note_value_over_a_date",
                   [] {
                       std::vector<Entry> exif = both_dates();
                       exif.push_back(canon_maker_note(8));
                       Tiff t = tiff({ascii(0x010F, "Canon")}, exif);
                       const std::uint32_t original = t.get(Tiff::entry_at(t.exif_offset, 0) + 8);
                       const std::uint32_t note = t.get(Tiff::entry_at(t.exif_offset, 2) + 8);
                       t.put(note + 10, original, 4);
                       return t.bytes;
                   },
                   Outcome::appended},
        LayoutCase{"a_maker_note_inside_the_structure_when_appending",
                   [] { return tiff({ascii(0x010F, "Canon")}, {{ascii(0x9003, old_date), canon_maker_note(8)}}).bytes; },
                   Outcome::appended},
        // Scans of many pages: the chain is followed to its end
        LayoutCase{"seventy_pages", [] { return test::tiny_tiff_pages(70, false); }, Outcome::appended},
        LayoutCase{"seventy_pages_big_endian", [] { return test::tiny_tiff_pages(70, true); }, Outcome::appended},
        // exiv2 parses IFDs after IFD3 without decoding them, exiftool
        // decodes them: a strip there that runs past the end would take in
        // the appended bytes
        LayoutCase{"a_strip_past_the_end_in_the_seventh_page",
                   [] {
                       Tiff t{test::tiny_tiff_pages(8, false)};
                       std::size_t ifd = t.get(4);
                       for (int page = 1; page < 7; ++page)
                           ifd = t.get(Tiff::entry_at(ifd, 8));
                       t.put(Tiff::entry_at(ifd, 7) + 8, 1u << 16, 4);
                       return t.bytes;
                   },
                   Outcome::declined},
        // ... and so does exiftool read an IFD1 of more than 256 entries,
        // which exiv2 does not read: its strip, past the end, spans the dates
        LayoutCase{"a_strip_past_the_end_over_the_dates_in_an_ifd1_only_exiftool_reads",
                   [] {
                       std::vector<Entry> entries = {{0x0111, 4, 1, 8}, {0x0117, 4, 1, 1u << 20}};
                       entries.resize(257, Entry{0x0131, 3, 1, 0});
                       return with_ifd1(tiff({ascii(0x010F, "Maker")}, both_dates()), entries, 0);
                   },
                   Outcome::declined},
        LayoutCase{"pages_whose_chain_loops_back",
                   [] { return pages_linking_back(70, [](const Tiff& t) { return t.get(4); }); }, Outcome::declined},
        LayoutCase{"pages_whose_last_ifd_is_inside_the_first",
                   [] { return pages_linking_back(3, [](const Tiff& t) { return t.get(4) + 12; }); },
                   Outcome::declined},
        // Read in the structure's byte order, the note's table is 512
        // entries long, which exiv2 does not read, and its second entry an
        // ASCII value over DateTimeOriginal; exiftool reads the two entries
        // in the note's own order, the second of an unknown type
        LayoutCase{"a_canon_note_in_the_other_byte_order",
                   [] {
                       std::string over_the_date = std::string("\0\x02\0\x02\0\0\0\x14", 8) + "DATE";
                       Bytes bytes = big_endian_with_little_endian_note(
                           over_the_date, [](const Tiff&, std::uint32_t note) { return note + 30; });
                       Tiff t{bytes, true, static_cast<std::uint32_t>(8 + 2 + 12 * 2 + 4)};
                       const std::uint32_t note = t.get(Tiff::entry_at(t.exif_offset, 2) + 8);
                       t.put(note + 2 + 12 + 8, original_date_at(t), 4);
                       return t.bytes;
                   },
                   Outcome::in_place},
        // The note's first value, where the note says it is, lies over
        // DateTimeOriginal; moved by what the footer says, exiftool reads it
        // inside the note
        LayoutCase{"a_canon_note_moved_since_the_camera_wrote_it",
                   [] {
                       return big_endian_with_little_endian_note(
                           le_bytes(2, 2) + le_bytes(3, 2) + le_bytes(1, 4) + le_bytes(0, 4),
                           [](const Tiff& t, std::uint32_t) { return original_date_at(t); },
                           [](const Tiff& t, std::uint32_t note) { return note - (note + 30 - original_date_at(t)); });
                   },
                   Outcome::in_place},
        LayoutCase{"a_canon_note_moved_without_its_footer",
                   [] {
                       return big_endian_with_little_endian_note(
                           le_bytes(2, 2) + le_bytes(3, 2) + le_bytes(1, 4) + le_bytes(0, 4),
                           [](const Tiff& t, std::uint32_t) { return original_date_at(t); });
                   },
                   Outcome::appended},
        // No reader decodes a type it does not know, nor a value of 2 GB
        LayoutCase{"a_maker_note_entry_of_unknown_type_and_size",
                   [] {
                       std::vector<Entry> exif = both_dates();
                       exif.push_back(canon_maker_note(8));
                       Tiff t = tiff({ascii(0x010F, "Canon")}, exif);
                       const std::uint32_t note = t.get(Tiff::entry_at(t.exif_offset, 2) + 8);
                       t.put(note + 2 + 2, 1032, 2);
                       t.put(note + 2 + 4, 0x7FFFFFFF, 4);
                       return t.bytes;
                   },
                   Outcome::in_place},
        // The interoperability link points back at IFD0: an overwrite of the
        // dates touches no table, but taking a stale entry out of a table in
        // place is left to where nothing is reached twice; the Exif IFD,
        // reached once, is written anew instead
        LayoutCase{"an_ifd_linked_twice",
                   [] {
                       std::vector<Entry> exif = both_dates();
                       exif.push_back({0xA005, 4, 1, 8});
                       return tiff({ascii(0x010F, "Kodak")}, exif).bytes;
                   },
                   Outcome::in_place},
        LayoutCase{"an_ifd_linked_twice_with_a_stale_entry",
                   [] {
                       std::vector<Entry> exif = both_dates();
                       exif.push_back(ascii(0x9291, "12"));
                       exif.push_back({0xA005, 4, 1, 8});
                       return tiff({ascii(0x010F, "Kodak")}, exif).bytes;
                   },
                   Outcome::appended},
        // Parts no reader reads, or that readers read alike and no edit
        // touches, go over as they are. An IFD1 of no entries whose next
        // link is garbage: exiftool warns "Bad IFD2 directory", exiv2 that
        // the next pointer is out of bounds, and both read on
        LayoutCase{"an_empty_ifd1_with_a_garbage_next_link",
                   [] { return with_ifd1(tiff({ascii(0x010F, "motorola")}, both_dates()), {}, 0x48000000); },
                   Outcome::in_place},
        // ... an Exif IFD that ends with the block, without its next link,
        // or two bytes short of it; readers take its entries all the same
        LayoutCase{"an_exif_ifd_ending_the_block_without_its_next_link",
                   [] {
                       const Tiff t = tiff({ascii(0x010F, "Kodak")}, both_dates());
                       return with_ifd_moved_to_end(t, t.exif_offset, Tiff::entry_at(8, 1) + 8, 0);
                   },
                   Outcome::in_place},
        LayoutCase{"an_exif_ifd_ending_the_block_without_its_next_link_and_a_date",
                   [] {
                       const Tiff t = tiff({ascii(0x010F, "Kodak")}, {{ascii(0x9003, old_date)}});
                       return with_ifd_moved_to_end(t, t.exif_offset, Tiff::entry_at(8, 1) + 8, 2);
                   },
                   Outcome::appended},
        // ... but one byte after it exiftool takes the table for one of an
        // illegal size and reads none of it, dates included
        LayoutCase{"an_exif_ifd_ending_a_byte_into_its_next_link",
                   [] {
                       const Tiff t = tiff({ascii(0x010F, "Kodak")}, both_dates());
                       return with_ifd_moved_to_end(t, t.exif_offset, Tiff::entry_at(8, 1) + 8, 1);
                   },
                   Outcome::refused},
        LayoutCase{"an_interoperability_link_past_the_block",
                   [] {
                       std::vector<Entry> exif = both_dates();
                       exif.push_back({0xA005, 4, 1, 0x10000});
                       return tiff({ascii(0x010F, "Canon")}, exif).bytes;
                   },
                   Outcome::in_place},
        // In an Exif block exiftool skips an IFD0 value past the end
        // ("Bad offset") and reads on to the Exif IFD, as exiv2 does
        LayoutCase{"an_ifd0_value_past_the_end_before_the_exif_link",
                   [] {
                       Tiff t = tiff({{0x0132, 2, 20, 0x10000}}, both_dates());
                       return t.bytes;
                   },
                   Outcome::in_place},
        // exiftool gives up on an IFD whose first entry is of an unknown
        // type, and never finds the Exif IFD that exiv2 reads
        LayoutCase{"an_ifd0_whose_first_entry_is_of_unknown_type",
                   [] { return tiff({{0x010F, 0xF202, 4, 0}}, both_dates()).bytes; }, Outcome::refused},
        // An IFD0 that its own next link reaches again (readers warn and
        // stop) is written anew with that loop pointed at itself...
        LayoutCase{"an_ifd0_looping_to_itself",
                   [] {
                       Tiff t = tiff({ascii(0x010F, "Maker")}, std::nullopt);
                       t.put(ifd0_next_link_at(t), 8, 4);
                       return t.bytes;
                   },
                   Outcome::appended},
        // ... but one that IFD1 links back to would be read again, as IFD2
        LayoutCase{"an_ifd0_that_ifd1_links_back_to",
                   [] { return with_ifd1(tiff({ascii(0x010F, "Maker")}, std::nullopt), {{0x0100, 3, 1, 1}}, 8); },
                   Outcome::declined},
        // exiftool skips an IFD0 value that overlaps IFD0's own table
        // ("Suspicious offset") and would read it once IFD0 is written anew
        LayoutCase{"an_ifd0_value_over_its_own_table",
                   [] {
                       Tiff t = tiff({ascii(0x010F, "Maker"), {0x0101, 3, 4, 8}}, std::nullopt);
                       return t.bytes;
                   },
                   Outcome::refused},
        // An old-style JPEG stream placed without its length ends at its
        // end-of-image marker: in the editor's own copy, IFD0 and the Exif
        // IFD written anew after it are no part of it
        LayoutCase{"the_copy_of_an_old_style_jpeg_stream_without_its_length",
                   [] {
                       Tiff t = tiff({{0x0103, 3, 1, 6}, {0x0201, 4, 1, 0}}, std::nullopt);
                       t.put(Tiff::entry_at(8, 1) + 8, static_cast<std::uint32_t>(t.bytes.size()), 4);
                       const Bytes jpeg = tiny_jpeg();
                       t.bytes.insert(t.bytes.end(), jpeg.begin(), jpeg.end());
                       std::optional<TiffDateEdits> edits = tiff_date_edits(t.bytes, date);
                       return edits && put_in_order(edits->edits, t.bytes.size()) ? apply_edits(t.bytes, edits->edits)
                                                                                 : Bytes{};
                   },
                   Outcome::in_place},
        // ... and one without that marker runs to the end, where appended
        // bytes would join it
        LayoutCase{"an_old_style_jpeg_stream_without_its_end",
                   [] {
                       Tiff t = tiff({{0x0103, 3, 1, 6}, {0x0201, 4, 1, 0}}, std::nullopt);
                       t.put(Tiff::entry_at(8, 1) + 8, static_cast<std::uint32_t>(t.bytes.size()), 4);
                       const Bytes jpeg = tiny_jpeg();
                       t.bytes.insert(t.bytes.end(), jpeg.begin(), jpeg.end() - 2);
                       return t.bytes;
                   },
                   Outcome::declined},
        // libtiff cannot read an Exif IFD of no entries (nor ImageMagick the
        // file); any Exif IFD written anew would make the copy readable
        LayoutCase{"an_exif_ifd_of_no_entries",
                   [] { return tiff({ascii(0x010F, "Maker")}, std::vector<Entry>{}).bytes; }, Outcome::refused},
        // A strip that runs past the end covers the dates: readers that take
        // it up to the end take the dates' bytes as image data
        LayoutCase{"a_strip_past_the_end_over_the_dates",
                   [] {
                       Tiff t = tiff({{0x0111, 4, 1, 0}, {0x0117, 4, 1, 0x10000}}, both_dates());
                       t.put(Tiff::entry_at(8, 0) + 8, original_date_at(t) - 4, 4);
                       return t.bytes;
                   },
                   Outcome::declined},
        // IFD1 with an Exif IFD of its own, whose dates exiftool reads over
        // the first's: both are overwritten, or the photo is refused
        LayoutCase{"a_second_exif_ifd_linked_from_ifd1",
                   [] { return with_second_exif_ifd(tiff({ascii(0x010F, "OLYMPUS")}, both_dates()), 2); },
                   Outcome::in_place},
        LayoutCase{"a_second_exif_ifd_linked_from_ifd1_big_endian",
                   [] { return with_second_exif_ifd(tiff({ascii(0x010F, "OLYMPUS")}, both_dates(), true), 2); },
                   Outcome::in_place},
        LayoutCase{"a_second_exif_ifd_whose_dates_are_not_text",
                   [] { return with_second_exif_ifd(tiff({ascii(0x010F, "OLYMPUS")}, both_dates()), 7); },
                   Outcome::refused},
        LayoutCase{"a_second_exif_ifd_and_a_first_without_dates",
                   [] {
                       return with_second_exif_ifd(tiff({ascii(0x010F, "OLYMPUS")}, {{ascii(0x9003, old_date)}}), 2);
                   },
                   Outcome::refused}),
    [](const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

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
TEST(DateEditorPhotoshop, RefusesResourcesThatReadersWalkDifferently)
{
    const std::filesystem::path found =
        std::filesystem::path(QUORVEL_REGRESSIONS_DIR) / "psd_exif_added_behind_a_block_exiv2_stops_at.psd";
    try {
        exif_date_edits(test::read_bytes(found), ImageType::photoshop, date);
        ADD_FAILURE() << "edited or left to exiv2";
    } catch (const ConversionFailure& failure) {
        EXPECT_EQ(failure.cause(), FailureCause::metadata_not_kept);
    }
}

}  // namespace
}  // namespace quorvel
