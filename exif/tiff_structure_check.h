#pragma once

#include "tiff_reading.h"

#include <cstddef>
#include <span>
#include <string>

namespace quorvel {

// The checks of a copy's Exif (TIFF) structure against its source's, reader
// by reader (see tiff_reading). Each throws ConversionFailure (metadata not
// kept) where the copy reads otherwise.

// An edited TIFF file: every reader reads the copy as the source, IFD by
// IFD, entry by entry, the same loops and the same links that lead nowhere,
// but for the link to the Exif IFD, the dates and what qualified the old
// ones; an Exif IFD the copy gained holds the dates alone.
void check_edited_tiff(std::span<const std::byte> source, std::span<const std::byte> copy);

// A structure exiv2 rewrote whole: every IFD entry of the source but the
// dates and what qualified them, in its table's order, every linked IFD,
// every strip, tile and thumbnail the same bytes wherever they now lie, and
// a maker note exiv2 does not decode (`maker_note_decoded` false) unmoved.
// A source that readers read differently (an IFD cut short, a value past the
// end, an entry of unknown type, image data without its sizes or past the
// end, JPEG tables of no given size) is refused, never repaired.
void check_rewritten_tiff(std::span<const std::byte> source, std::span<const std::byte> copy, bool maker_note_decoded,
                          TiffSetting setting);

// Checks that exiv2 and exiftool both read the dates of the Exif structure
// `exif_block` (a copy's) as `date`, in the Exif IFD and in any second one
// exiftool takes over it.
void check_dates_read(std::span<const std::byte> exif_block, TiffSetting setting, const std::string& date);

}  // namespace quorvel
