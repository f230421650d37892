// The date editor changes or grows an Exif structure only where it knows
// what every reader will read from the bytes it touches. Each case is a small
// structure that once made the copy read differently from the source.
#include "byte_edits.h"
#include "conversion_failure.h"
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

}  // namespace
}  // namespace quorvel
