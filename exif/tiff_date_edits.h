#pragma once

#include "byte_edits.h"
#include "tiff_reading.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quorvel {

// What it takes to give a TIFF structure (a JPEG's Exif block, or a whole
// TIFF file) the two capture dates. Offsets are within the structure; an
// insertion at its end is new data appended to it.
struct TiffDateEdits {
    ByteEdits edits;
    // Whether a new IFD is appended; otherwise every edit is in place.
    bool appends = false;
};

// Edits that set Exif DateTimeOriginal and DateTimeDigitized to `date` (19
// characters, "YYYY:MM:DD HH:MM:SS") and drop SubSecTimeOriginal/Digitized
// and OffsetTimeOriginal/Digitized, changing as few bytes as possible:
// - both dates present as 20 ASCII bytes: overwritten where they are, and
//   the stale entries taken out of the Exif IFD in place;
// - a date missing (or stored some other way): the Exif IFD is written anew
//   at the end and IFD0's link pointed at it;
// - no Exif IFD: IFD0 is written anew at the end, with the link (an IFD0
//   whose next link points at itself keeps that loop, at its new place).
// A second Exif IFD linked from IFD1, whose dates exiftool reads over the
// first's, has its dates overwritten too. Nothing before the end moves, so
// every offset in the structure (maker notes included) stays valid.
// What it may touch is decided by how exiv2 and exiftool read the structure
// (see tiff_reading.h, `setting` telling whether it is a whole file): parts
// no reader reads, such as an IFD behind a garbage next link, or an IFD1
// that cannot be read, are no reason to decline, and are carried over byte
// for byte. Returns nothing for a structure it will not touch: a bad
// header, an IFD0 or Exif IFD that cannot be read whole or shares bytes
// with another table, values being overwritten that another table or value
// (image data included, clamped to the end) shares, and where it would
// append, anything in the IFDs or the maker note that the new bytes would
// give readers to read, an entry of unknown type, or a table it replaces
// that is linked twice. Throws ConversionFailure (metadata not kept) where
// exiv2 and exiftool read differently what the edits change: the link to
// the Exif IFD (exiftool gives up on IFD0 at an entry of unknown type first,
// or, in a whole file, at a value past the end), the dates, or a table laid
// out anew; where the Exif IFD has no entries (libtiff cannot read it, and
// would read the copy's); and where a second Exif IFD's dates cannot be
// overwritten in place.
std::optional<TiffDateEdits> tiff_date_edits(std::span<const std::byte> tiff, const std::string& date,
                                             TiffSetting setting = TiffSetting::embedded_block);

// Whether the Exif IFD of a TIFF structure holds a maker note that readers
// may read otherwise than the editor (see MakerNoteReach::is_regular): its
// values may then share bytes with the dates where the editor does not see
// them.
bool has_irregular_maker_note(std::span<const std::byte> tiff);

// A whole Exif TIFF structure holding only the two dates: IFD0 with its link
// to an Exif IFD that has DateTimeOriginal and DateTimeDigitized.
std::vector<std::byte> minimal_exif_block(const std::string& date);

}  // namespace quorvel
