/*
 * Compares a JPEG copy with its source segment by segment and throws where they differ in more
 * than a date edit may change, then judges the copy by itself. Each check walks the bytes afresh
 * with find_start_of_scan and keeps no state, so none depends on another having run. The two
 * comparing checks split a file into Exif segments, other segments and stray bytes, and pair the
 * last two kinds by position. The two checks of the copy alone look at its Exif segment and at
 * whether its image table fits its images.
 */
#include "jpeg_format.h"

#include "bounded_bytes.h"
#include "byte_comparison.h"
#include "conversion_failure.h"
#include "jpeg_exif_header.h"
#include "jpeg_layout.h"
#include "multi_picture_index.h"
#include "tiff_structure_check.h"

#include <algorithm>
#include <vector>

namespace quorvel {

using namespace byte_comparison;

namespace {

// JPEG: the segments before the scan; the Exif segment, and the sizes and
// offsets of a multi-picture table, may differ.

std::vector<std::byte> without_image_places(Bytes file, const JpegSegment& segment)
{
    // Works on a copy of the segment's bytes in which each image's size and offset are zeroed, so
    // two tables that differ there alone compare equal. With an entry at 100, bytes 104 to 111
    // become 0, while the attributes before them and the dependent images after them still count.
    // The loop also stops at the segment's end, since `masked` is no longer than the segment. A
    // segment whose index cannot be read stays unmasked and has to match in full.
    const Bytes bytes = part(file, segment.offset, segment.size);
    std::vector<std::byte> masked(bytes.begin(), bytes.end());
    if (const std::optional<MultiPictureIndex> index = read_multi_picture_index(file, segment)) {
        for (const MultiPictureEntry& image : index->images) {
            // an entry: attributes, size, offset, two dependent images
            for (std::uint64_t i = image.at + 4; i < image.at + 12 && i < segment.end(); ++i)
                masked[static_cast<size_t>(i - segment.offset)] = std::byte{0};
        }
    }
    return masked;
}

std::vector<JpegSegment> segments_but_exif(Bytes file, const StartOfScan& scan)
{
    const std::vector<JpegSegment> exif = exif_segments(file, scan.segments);
    std::vector<JpegSegment> kept;
    for (const JpegSegment& segment : scan.segments) {
        // The offset identifies a segment within one file, as no two start at the same place.
        if (std::none_of(exif.begin(), exif.end(), [&](const JpegSegment& e) { return e.offset == segment.offset; }))
            kept.push_back(segment);
    }
    return kept;
}

// The bytes between one segment and the next, and before the scan, in
// order: stray bytes readers skip.
std::vector<Bytes> stray_bytes(Bytes file, const StartOfScan& scan)
{
    std::vector<Bytes> stray;
    // The walk starts after the two-byte start of image marker. Empty gaps leave no entry, so a
    // new Exif segment written flush against its neighbours does not alter the list. A segment
    // ending at 20 with the next at 23 gives one three-byte piece.
    std::uint64_t at = 2;
    const auto gap_to = [&](std::uint64_t next) {
        if (next > at)
            stray.push_back(part(file, at, next - at));
    };
    for (const JpegSegment& segment : scan.segments) {
        gap_to(segment.offset);
        at = segment.end();
    }
    gap_to(scan.offset);
    return stray;
}

}  // namespace

void check_edited_jpeg_head(Bytes source, Bytes copy)
{
    const JpegScan before = find_start_of_scan(source);
    const JpegScan after = find_start_of_scan(copy);
    const auto* source_scan = std::get_if<StartOfScan>(&before);
    const auto* copy_scan = std::get_if<StartOfScan>(&after);
    if (!source_scan || !copy_scan)
        differs("its segments cannot be read");
    const std::vector<JpegSegment> a = segments_but_exif(source, *source_scan);
    const std::vector<JpegSegment> b = segments_but_exif(copy, *copy_scan);
    const std::vector<JpegSegment> tables = multi_picture_segments(source, source_scan->segments);
    if (a.size() != b.size())
        differs("another number of segments");
    // an Exif segment stays where it was
    const std::vector<JpegSegment> exif_a = exif_segments(source, source_scan->segments);
    const std::vector<JpegSegment> exif_b = exif_segments(copy, copy_scan->segments);
    // A segment's place is its index among the file's segments, not its offset. The lists `a` and
    // `b` have the Exif segment taken out, so they would still match if it had moved.
    const auto index_of = [](const std::vector<JpegSegment>& all, const JpegSegment& one) {
        return std::find_if(all.begin(), all.end(), [&](const JpegSegment& s) { return s.offset == one.offset; }) -
               all.begin();
    };
    if (exif_a.size() == 1 && exif_b.size() == 1 &&
        index_of(source_scan->segments, exif_a.front()) != index_of(copy_scan->segments, exif_b.front()))
        differs("the Exif segment moved");
    for (size_t i = 0; i < a.size(); ++i) {
        // The source decides which segments are tables. Sizes have to agree for tables too, since
        // masking hides values and not a change of length.
        const bool table = std::any_of(tables.begin(), tables.end(),
                                       [&](const JpegSegment& t) { return t.offset == a[i].offset; });
        if (a[i].marker != b[i].marker || a[i].size != b[i].size ||
            (table ? without_image_places(source, a[i]) != without_image_places(copy, b[i])
                   : !same(part(source, a[i].offset, a[i].size), part(copy, b[i].offset, b[i].size))))
            differs("a segment other than the Exif segment changed");
    }
    const std::vector<Bytes> stray_a = stray_bytes(source, *source_scan);
    const std::vector<Bytes> stray_b = stray_bytes(copy, *copy_scan);
    if (!std::equal(stray_a.begin(), stray_a.end(), stray_b.begin(), stray_b.end(),
                    [](Bytes x, Bytes y) { return same(x, y); }))
        differs("the bytes between its segments changed");
}

void check_rewritten_jpeg_layout(Bytes source, Bytes copy, bool maker_note_decoded)
{
    // the image data from the scan on comes through unchanged
    {
        // The copy's bytes from its scan on are held against the same number of bytes at the
        // source's end, because a resized Exif segment shifts the scan. A copy of 1000 bytes with
        // its scan at 300 has a tail of 700, compared with a 900-byte source from 200. The size
        // test comes first so that the subtraction cannot reach before the source's start.
        const JpegScan scan = find_start_of_scan(copy);
        const auto* found = std::get_if<StartOfScan>(&scan);
        const auto tail = found ? copy.subspan(static_cast<size_t>(found->offset)) : Bytes{};
        if (!found || tail.size() > source.size() ||
            !std::equal(tail.begin(), tail.end(), source.end() - static_cast<std::ptrdiff_t>(tail.size())))
            throw ConversionFailure(FailureCause::metadata_not_kept, "exiv2 changed the image data");
    }
    const JpegScan before = find_start_of_scan(source);
    const JpegScan after = find_start_of_scan(copy);
    const auto* scan_a = std::get_if<StartOfScan>(&before);
    const auto* scan_b = std::get_if<StartOfScan>(&after);
    if (!scan_a || !scan_b)
        differs("its segments cannot be read");
    const std::vector<JpegSegment> exif_a = exif_segments(source, scan_a->segments);
    const std::vector<JpegSegment> exif_b = exif_segments(copy, scan_b->segments);
    if (exif_b.size() != 1)
        differs("not one Exif segment");
    if (exif_a.size() > 1)
        differs("two Exif segments in the source");
    const auto block = [](Bytes file, const JpegSegment& segment) {
        return part(file, segment.payload() + exif_header_size, segment.end() - segment.payload() - exif_header_size);
    };
    // A source without Exif has no TIFF structure to compare, so the copy's new block passes here
    // unread.
    if (exif_a.size() == 1)
        check_rewritten_tiff(block(source, exif_a.front()), block(copy, exif_b.front()), maker_note_decoded,
                             TiffSetting::embedded_block);
    // every other segment the source's, in its order
    const std::vector<JpegSegment> others_a = segments_but_exif(source, *scan_a);
    const std::vector<JpegSegment> others_b = segments_but_exif(copy, *scan_b);
    // Multi-picture tables are not masked here, unlike in check_edited_jpeg_head: they must match
    // byte for byte. Given both end iterators, std::equal also fails on a missing or extra
    // segment.
    if (!std::equal(others_a.begin(), others_a.end(), others_b.begin(), others_b.end(),
                    [&](const JpegSegment& x, const JpegSegment& y) {
                        return x.marker == y.marker && same(part(source, x.offset, x.size), part(copy, y.offset, y.size));
                    }))
        differs("a segment other than the Exif segment changed");
    // exiv2 writes its segments back to back: stray bytes that readers
    // skipped, and warned of, would be gone
    const std::vector<Bytes> stray_a = stray_bytes(source, *scan_a);
    const std::vector<Bytes> stray_b = stray_bytes(copy, *scan_b);
    if (!std::equal(stray_a.begin(), stray_a.end(), stray_b.begin(), stray_b.end(),
                    [](Bytes x, Bytes y) { return same(x, y); }))
        differs("the bytes between its segments changed");
}

void check_jpeg_copy_segments(Bytes head)
{
    const JpegScan scan = find_start_of_scan(head);
    const auto* layout = std::get_if<StartOfScan>(&scan);
    // The head must end two bytes past the scan's offset, just after its marker: a scan at 600
    // needs a head of 602 bytes. Otherwise the walk stopped at a different place from where the
    // head was cut.
    if (!layout || layout->offset + 2 != head.size() || !layout->plain)
        throw ConversionFailure(FailureCause::metadata_not_kept, "readers would find other segments in the copy");
    const std::vector<JpegSegment> exif = exif_segments(head, layout->segments);
    // exif_segments also counts the odd and loose forms, so a standard segment beside a loose one
    // makes two and fails. A lone segment with an odd pad byte fails the second test.
    if (exif.size() != 1 || exif_header_of(head, exif.front()) != ExifHeader::standard)
        throw ConversionFailure(FailureCause::metadata_not_kept, "the copy does not have exactly one Exif segment");
}

void check_jpeg_copy_image_table(Bytes head, const CopyBytesAt& copy_at)
{
    const JpegScan scan = find_start_of_scan(head);
    const auto* layout = std::get_if<StartOfScan>(&scan);
    if (!layout)
        throw ConversionFailure(FailureCause::metadata_not_kept, "readers would find other segments in the copy");
    // A copy without a table passes, as the loop has nothing to visit. The sizes and offsets that
    // check_edited_jpeg_head masks are tested here against the copy's images, and a table that
    // cannot be read is refused.
    for (const JpegSegment& table : multi_picture_segments(head, layout->segments)) {
        const std::optional<MultiPictureIndex> index = read_multi_picture_index(head, table);
        if (!index || !matches_images(*index, copy_at))
            throw ConversionFailure(FailureCause::metadata_not_kept,
                                    "the image table of the multi-picture copy does not match its images");
    }
}

}  // namespace quorvel
