#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace quorvel {

// What exiv2 0.27's reader of ISO box files takes as a HEIF file's Exif and
// XMP. It follows its own rules, not the item boxes as the editor reads
// them: the last item info whose type and name hold "Exif" (or "mime", for
// the XMP), ids always 16 bits wide; item locations only where every entry
// has the same size and 4-byte offsets and lengths, one extent, the
// construction method ignored, the base offset taken for the place in some
// widths; the Exif decoded from the first "II" or "MM" in the item's bytes.
// Exif and XMP boxes outside the items count too.
struct Exiv2MetadataRead {
    enum class Kind { exif, xmp } kind;
    std::vector<std::byte> bytes;  // the TIFF structure exiv2 decodes, or the XMP packet
};

// A file read through a function, so that a copy can be read before it is
// made: `read` gives [at, at + length), fewer bytes where the file ends first.
struct FileReader {
    std::uint64_t size;
    std::function<std::vector<std::byte>(std::uint64_t at, std::uint64_t length)> read;
};

// What exiv2 decodes, in the order it reads it; nothing where exiv2 fails
// to open the file as it stands (a box or an item beyond its container, an
// Exif structure it finds whose TIFF header does not hold).
std::optional<std::vector<Exiv2MetadataRead>> exiv2_heif_reads(const FileReader& file);

}  // namespace quorvel
