#pragma once

// The TIFF tags that the reading of the structure, the date editor and the
// checks of a copy know by name.
#include <cstdint>

namespace quorvel::tiff_tags {

inline constexpr std::uint16_t make = 0x010F;
inline constexpr std::uint16_t maker_note = 0x927C;
inline constexpr std::uint16_t date_time_original = 0x9003;
inline constexpr std::uint16_t date_time_digitized = 0x9004;
// the entries that qualified the old dates: a fraction of a second, a time zone
inline constexpr std::uint16_t date_qualifiers[] = {0x9291, 0x9292, 0x9011, 0x9012};

// the links to further IFDs: Exif, GPS, interoperability, sub-images
inline constexpr std::uint16_t exif_link = 0x8769;
inline constexpr std::uint16_t gps_link = 0x8825;
inline constexpr std::uint16_t interop_link = 0xA005;
inline constexpr std::uint16_t sub_ifd_link = 0x014A;
inline constexpr std::uint16_t ifd_links[] = {exif_link, gps_link, interop_link, sub_ifd_link};

}  // namespace quorvel::tiff_tags
