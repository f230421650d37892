#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// ImageMagick and older writers keep a PNG's Exif in a text chunk (tEXt,
// zTXt or iTXt) under the keyword "Raw profile type exif" or "Raw profile
// type APP1", as a raw profile: a newline, the profile's name, a newline,
// its length in bytes right-aligned in eight places, then its bytes in
// lower-case hex, a newline before every 36 of them and one after the last.
// exiftool, ImageMagick and libwebp read the Exif there; exiv2 does where
// the bytes open with "Exif\0\0", and only while it has read no eXIf chunk
// before. Photo apps read the eXIf chunk alone.

// How a text chunk's keyword (the start of its data) reads to exiv2, which
// compares the first 21 characters alone, and to exiftool, which compares
// the whole keyword.
enum class PngExifKeyword {
    none,    // another keyword
    exact,   // "Raw profile type exif" or "Raw profile type APP1": every reader's
    longer,  // one of them and more characters: exiv2's alone
};
PngExifKeyword png_exif_keyword(std::span<const std::byte> chunk_data);

// A raw profile as a text chunk holds it.
struct PngTextExif {
    // the chunk's data before its text: the keyword and its NUL, then what
    // the chunk type puts before the text (zTXt's compression method, iTXt's
    // flags, language and translated keyword)
    std::vector<std::byte> head;
    bool compressed = false;  // the text deflated (zTXt, or iTXt flagged so)
    std::string name;         // "exif", "generic profile"
    std::vector<std::byte> profile;
};

// The raw profile of a tEXt, zTXt or iTXt chunk (`type` and its `data`);
// nothing where the chunk holds none in exactly the layout above, which
// every writer uses (readers skip whatever else they find each their own
// way: exiv2 and ImageMagick take no upper-case hex digit, exiftool does).
std::optional<PngTextExif> read_png_text_exif(std::string_view type, std::span<const std::byte> data);

// The chunk's data anew, with `profile` in place of the one it held: the
// same keyword, compression and profile name, in the same layout.
std::vector<std::byte> png_text_exif_data(const PngTextExif& text, std::span<const std::byte> profile);

// Where the Exif (TIFF) structure starts in a raw profile: after
// "Exif\0\0" (how ImageMagick writes it, and what exiv2 looks for), or at
// its start for a profile that opens with a TIFF header (exiftool's, not
// exiv2's); nothing for any other profile.
std::optional<std::uint64_t> tiff_start_in_profile(std::span<const std::byte> profile);

}  // namespace quorvel
