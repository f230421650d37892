#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>

namespace Exiv2 {
class ExifData;
class Image;
}  // namespace Exiv2

namespace quorvel {

// Mutes exiv2's own warnings and errors on standard error.
void silence_exiv2();

inline constexpr const char* date_time_original = "Exif.Photo.DateTimeOriginal";
inline constexpr const char* date_time_digitized = "Exif.Photo.DateTimeDigitized";

// The two dates as stored in an image held in memory ("" where missing).
struct CaptureDates {
    std::string original;
    std::string digitized;
};
CaptureDates read_capture_dates(std::span<const std::byte> image_bytes);
// The same, from entries exiv2 has read.
CaptureDates capture_dates_in(const Exiv2::ExifData& metadata);
// The same, read from an Exif (TIFF) structure alone.
CaptureDates read_capture_dates_from_exif_block(std::span<const std::byte> exif_block);

// What exiv2 makes of an image: nothing (it cannot open or read it), no
// Exif, or Exif.
enum class Exiv2Reads { nothing, no_exif, exif };
Exiv2Reads what_exiv2_reads(std::span<const std::byte> image);

// exiv2 opened on an image held in memory as a reader opens the file (HEIF
// included), its metadata not read yet. Throws ConversionFailure where exiv2
// does not know the image.
std::unique_ptr<Exiv2::Image> open_in_memory(std::span<const std::byte> bytes);

// The two dates set to `date` (an Exif date-time text), and the sub-second
// and time-zone entries that qualified the old dates dropped.
void set_new_dates(Exiv2::ExifData& metadata, const std::string& date);

// An Exif entry's value as text, "" where it is missing.
std::string entry_text(const Exiv2::ExifData& metadata, const char* key);

}  // namespace quorvel
