#include "copy_check.h"

#include "conversion_failure.h"
#include "exiv2_compat.h"
#include "exiv2_reading.h"
#include "image_data_check.h"
#include "image_formats.h"
#include "iptc_check.h"
#include "jpeg_copy_check.h"
#include "jpeg_layout.h"
#include "metadata_comparison.h"
#include "tiff_date_edits.h"
#include "tiff_structure_check.h"

#include <algorithm>

namespace quorvel {
namespace {

// Whether the edits only overwrite the two dates where they are, which
// cannot change any other standard entry: nothing moves, and every other
// overwrite is a flag or a checksum of a few bytes, which the layout check
// rules on.
bool only_dates_overwritten(const ByteEdits& edits, const std::string& date)
{
    int dates = 0;
    for (const ByteEdit& edit : edits) {
        if (edit.inserted.size() != edit.removed)
            return false;
        if (edit.removed <= 4)
            continue;
        const bool is_date = edit.removed == date.size() + 1 && edit.inserted.back() == std::byte{0} &&
                             std::equal(date.begin(), date.end(), edit.inserted.begin(),
                                        [](char c, std::byte b) { return std::byte(c) == b; });
        if (!is_date)
            return false;
        ++dates;
    }
    return dates == 2;
}

void expect_new_dates(const CaptureDates& dates, const std::string& date, const char* where)
{
    if (dates.original != date || dates.digitized != date)
        throw ConversionFailure(FailureCause::metadata_not_kept, where);
}

// The copy's metadata, through its start-of-scan marker: all that exiv2
// reads of a JPEG, and all the editor changes.
void check_jpeg(std::span<const std::byte> edited, const std::function<std::span<const std::byte>()>& whole_source,
                const ExifDateEdits& edits, const std::string& date)
{
    const JpegScan scan = find_start_of_scan(edited);
    const auto* layout = std::get_if<StartOfScan>(&scan);
    ByteEdits ordered = edits.edits;
    const auto through_scan = layout ? edited.first(static_cast<size_t>(layout->offset + 2)) : edited.first(0);
    if (!layout || !put_in_order(ordered, through_scan.size()))
        throw ConversionFailure(FailureCause::general, "the edits lie outside the JPEG's metadata");
    const std::vector<std::byte> head = apply_edits(through_scan, ordered);
    const std::uint64_t growth = head.size() - through_scan.size();
    const auto copy_at = [&](std::uint64_t at, std::uint64_t length) -> std::optional<std::span<const std::byte>> {
        if (at <= head.size() && length <= head.size() - at)
            return std::span<const std::byte>(head).subspan(static_cast<size_t>(at), static_cast<size_t>(length));
        // past the head the copy is the source, moved by the growth
        const std::span<const std::byte> whole = whole_source();
        if (at < head.size() || at - growth > whole.size() || length > whole.size() - (at - growth))
            return std::nullopt;
        return whole.subspan(static_cast<size_t>(at - growth), static_cast<size_t>(length));
    };
    check_edited_jpeg_head(through_scan, head);
    check_dates_read(edits.exif_block, TiffSetting::embedded_block, date);
    const std::unique_ptr<Exiv2::Image> reading = check_jpeg_copy(head, growth != 0, copy_at, date);
    if (!only_dates_overwritten(ordered, date) || has_irregular_maker_note(edits.exif_block))
        read_edited_copy(head, &through_scan, edits.exif_block, date, reading.get());
}

}  // namespace

void check_edited_copy(std::span<const std::byte> edited, const std::function<std::span<const std::byte>()>& whole_source,
                       ImageType type, const ExifDateEdits& edits, const std::string& date)
{
    if (type == ImageType::jpeg) {
        check_jpeg(edited, whole_source, edits, date);
        return;
    }
    ByteEdits ordered = edits.edits;
    if (!put_in_order(ordered, edited.size()))
        throw ConversionFailure(FailureCause::general, "the edits lie outside the file");
    const std::vector<std::byte> copy = apply_edits(edited, ordered);
    const ImageFormat& format = image_format(type);
    if (format.check_edited)
        format.check_edited(edited, copy);
    check_dates_read(edits.exif_block, format.exif_setting, date);
    // an irregular maker note's entries may share bytes with the dates where
    // the editor does not see them: exiv2 then reads every entry of the copy
    // as the source's
    const bool moves = !only_dates_overwritten(ordered, date) || has_irregular_maker_note(edits.exif_block);
    const EditedCopyReading reading = read_edited_copy(copy, moves ? &edited : nullptr, edits.exif_block, date);
    if (reading.what == Exiv2Reads::exif)
        return;
    // Layouts exiv2 reads no Exif from, in the source as in the copy, while
    // other readers do: a PNG eXIf chunk behind "Exif\0\0" (exiv2 cannot
    // read the file), HEIF item locations beyond the simplest (exiv2 finds
    // no Exif item). There the edited Exif structure is read on its own.
    const Exiv2Reads source_reading = what_exiv2_reads(edited);
    if (source_reading == Exiv2Reads::nothing || (format.exiv2_may_miss_exif && source_reading == Exiv2Reads::no_exif)) {
        expect_new_dates(read_capture_dates_from_exif_block(edits.exif_block), date,
                         "the dates did not reach the edited Exif block");
        return;
    }
    throw ConversionFailure(FailureCause::metadata_not_kept, reading.what == Exiv2Reads::nothing
                                                                 ? "exiv2 cannot read the copy"
                                                                 : "exiv2 finds no Exif in the copy");
}

void check_rewritten_copy(std::span<const std::byte> original, std::span<const std::byte> written,
                          const std::string& date)
{
    check_iptc_read_alike(sniff_image_type(original), original);
    // Some types open fine but ignore the write; never report those as done.
    const auto copy = open_in_memory(written);
    copy->readMetadata();
    const Exiv2::ExifData& copy_metadata = copy->exifData();
    if (entry_text(copy_metadata, date_time_original) != date || entry_text(copy_metadata, date_time_digitized) != date)
        throw ConversionFailure(FailureCause::metadata_not_kept, "the dates did not reach the written image");
    // a fresh reading of the source, the dates set as above, is what the copy must hold
    auto meant = open_in_memory(original);
    meant->readMetadata();
    set_new_dates(meant->exifData(), date);
    check_kept_whole(*meant, *copy);
    check_image_data_kept(original, *meant, written, *copy);
    const bool maker_note_decoded = meant->exifData().findKey(Exiv2::ExifKey("Exif.MakerNote.Offset")) != meant->exifData().end();
    if (const auto check = image_format(sniff_image_type(original)).check_rewritten)
        check(original, written, maker_note_decoded);
    if (sniff_image_type(original) == ImageType::jpeg)
        check_rewritten_jpeg(original, written, date);
}

}  // namespace quorvel
