#pragma once

// The editor's own reading of a copy, the judge where exiv2 cannot read the
// source (some files other readers take: a PNG eXIf behind "Exif\0\0", a
// PSB) and so is no judge of the copy either.
#include "byte_edits.h"
#include "exif_date_edits.h"
#include "exiv2_reading.h"
#include "fuzz_outcome.h"
#include "image_type.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quorvel::fuzz {

// Run on the copy, the editor must find in it an Exif block holding both
// dates as `date`, and nothing left to change; where `written` is given, the
// block it finds is that one.
inline void check_copy_by_own_reading(ImageType type, std::span<const std::byte> copy, const std::string& date,
                                      const std::vector<std::byte>* written = nullptr)
{
    std::optional<ExifDateEdits> again;
    if (editor_refused(Stage::edit_again, type, [&] { again = exif_date_edits(copy, type, date); }) || !again)
        broken("the editor cannot read its own copy");
    check(apply_edits(copy, again->edits) == std::vector<std::byte>(copy.begin(), copy.end()),
          "the editor would change its own copy again");
    check(!written || again->exif_block == *written, "the editor finds another Exif block in its copy");
    CaptureDates dates;
    if (refused(Stage::read_block, type, [&] { dates = read_capture_dates_from_exif_block(again->exif_block); }))
        broken("the Exif block of the copy cannot be read");
    check(dates.original == date && dates.digitized == date, "copy does not carry the new dates");
}

}  // namespace quorvel::fuzz
