#pragma once

// The fuzz targets' judge of a copy: the Exif structure as exiv2 and as
// exiftool read it (tiff_reading.h), in the source and in the copy, each
// reader finding the structure where it looks for it (exif_blocks.h). Every
// reader that finds Exif in the copy must read the new dates there, and
// read everything else as it reads the source's: the same IFDs, entries,
// value bytes, links it cannot follow, and the same bytes where strips,
// tiles and thumbnails point, cut off at the end as a reader that clamps
// them takes them. exiv2's own reading of the file is asked besides, as one
// more reader that must find the new dates.
#include "byte_edits.h"
#include "exif_blocks.h"
#include "exif_date_edits.h"
#include "fuzz_outcome.h"
#include "image_type.h"
#include "tiff_reading.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::fuzz {

// How the copy was made: by the editor's edits, or laid out anew by exiv2
// (which moves values, image data and the IFDs behind links).
enum class CopyMade { edited, rewritten };

namespace own_reading_detail {

using Bytes = std::span<const std::byte>;

constexpr std::uint16_t date_time_original = 0x9003, date_time_digitized = 0x9004;
constexpr std::uint16_t exif_link = 0x8769;

inline bool is_exif_ifd(std::string_view ifd)
{
    return ifd.ends_with("/Exif");
}

// The date entries, compared on their own, and the sub-second and
// time-zone entries that qualified the old dates, which the copy drops; in
// IFD0's Exif IFD and in one linked from IFD1, whose dates exiftool reads
// over the first's.
inline bool is_date_or_qualifier(std::string_view ifd, std::uint16_t tag)
{
    return is_exif_ifd(ifd) && (tag == date_time_original || tag == date_time_digitized || tag == 0x9291 ||
                                tag == 0x9292 || tag == 0x9011 || tag == 0x9012);
}

// Entries whose value is a place in the structure. Only the Exif link moves
// in an edited copy; exiv2's rewrite lays out every link, strip, tile and
// thumbnail anew (their bytes are compared instead), and writes the maker
// note it decodes anew.
inline bool is_place(std::uint16_t tag, CopyMade made)
{
    if (tag == exif_link)
        return true;
    if (made == CopyMade::edited)
        return false;
    switch (tag) {
    case 0x0111:  // StripOffsets
    case 0x0144:  // TileOffsets
    case 0x0201:  // JPEGInterchangeFormat
    case 0x014A:  // SubIFDs
    case 0x8825:  // GPS link
    case 0xA005:  // interoperability link
    case 0x927C:  // maker note
        return true;
    default:
        return false;
    }
}

inline bool little_endian(Bytes block)
{
    return block.size() >= 2 && block[0] == std::byte{'I'};
}

// The numbers an entry holds (SHORT or LONG).
inline std::vector<std::uint64_t> numbers_of(Bytes block, const TiffEntryRead& entry)
{
    std::vector<std::uint64_t> numbers;
    const unsigned width = entry.type == 3 ? 2 : entry.type == 4 ? 4 : 0;
    if (width == 0 || entry.value_size == 0)
        return numbers;
    const BoundedBytes bytes(block, little_endian(block));
    for (std::uint64_t i = 0; i < entry.count && (i + 1) * width <= entry.value_size; ++i) {
        const auto value = bytes.uint(entry.value_at + i * width, width);
        if (!value)
            break;
        numbers.push_back(*value);
    }
    return numbers;
}

// The bytes each IFD's strips, tiles and thumbnail cover, cut off at the
// end of the structure: IFD name and offset tag -> bytes.
inline std::map<std::string, std::vector<std::byte>> image_data(Bytes block, const TiffReading& reading)
{
    static const std::pair<std::uint16_t, std::uint16_t> places[] = {{0x0111, 0x0117}, {0x0144, 0x0145}, {0x0201, 0x0202}};
    std::map<std::string, std::vector<std::byte>> data;
    for (const TiffIfdRead& ifd : reading.ifds) {
        if (!ifd.decoded)
            continue;
        for (const auto& [offsets_tag, sizes_tag] : places) {
            const TiffEntryRead* offsets = ifd.find(offsets_tag);
            const TiffEntryRead* sizes = ifd.find(sizes_tag);
            if (!offsets || !sizes)
                continue;
            const std::vector<std::uint64_t> starts = numbers_of(block, *offsets), lengths = numbers_of(block, *sizes);
            std::vector<std::byte>& bytes = data[ifd.name + "/" + std::to_string(offsets_tag)];
            for (std::size_t i = 0; i < starts.size() && i < lengths.size(); ++i) {
                if (starts[i] >= block.size())
                    continue;
                const std::uint64_t length = std::min(lengths[i], block.size() - starts[i]);
                const Bytes piece = block.subspan(static_cast<std::size_t>(starts[i]), static_cast<std::size_t>(length));
                bytes.insert(bytes.end(), piece.begin(), piece.end());
            }
        }
    }
    return data;
}

inline const char* name_of(TiffReader reader)
{
    return reader == TiffReader::exiv2 ? "exiv2" : "exiftool";
}

// The text of an ASCII value up to its first NUL.
inline std::string text_of(Bytes block, const TiffEntryRead& entry)
{
    std::string text;
    for (std::uint64_t i = 0; i < entry.value_size && entry.value_at + i < block.size(); ++i) {
        const char c = static_cast<char>(block[static_cast<std::size_t>(entry.value_at + i)]);
        if (c == '\0')
            break;
        text += c;
    }
    return text;
}

// Whether the reader reads an IFD there at all.
inline bool reads_an_ifd(const TiffReading& reading)
{
    return std::any_of(reading.ifds.begin(), reading.ifds.end(), [](const TiffIfdRead& ifd) { return ifd.decoded; });
}

// Both dates read as `date` in IFD0's Exif IFD, and so does every date
// entry of another Exif IFD the reader decodes.
inline bool reads_date(Bytes block, const TiffReading& reading, const std::string& date)
{
    const auto is_new = [&](const TiffEntryRead& entry) { return entry.type == 2 && text_of(block, entry) == date; };
    const TiffIfdRead* exif = reading.find("IFD0/Exif");
    if (!exif)
        return false;
    for (const std::uint16_t tag : {date_time_original, date_time_digitized}) {
        const TiffEntryRead* entry = exif->find(tag);
        if (!entry || !is_new(*entry))
            return false;
    }
    for (const TiffIfdRead& ifd : reading.ifds) {
        if (!ifd.decoded || !is_exif_ifd(ifd.name))
            continue;
        for (const TiffEntryRead& entry : ifd.entries) {
            if ((entry.tag == date_time_original || entry.tag == date_time_digitized) && !is_new(entry))
                return false;
        }
    }
    return true;
}

// The reading without the Exif IFD and what hangs from it: what the copy
// reads of an Exif IFD the editor added to a source without one.
inline TiffReading without_exif_ifd(TiffReading reading)
{
    const auto under_exif = [](const std::string& name) { return name.rfind("IFD0/Exif", 0) == 0; };
    std::erase_if(reading.ifds, [&](const TiffIfdRead& ifd) { return under_exif(ifd.name); });
    std::erase_if(reading.not_read, [&](const TiffLinkNotRead& link) { return under_exif(link.name); });
    return reading;
}

// The counterpart of `block` among the other file's: the one found in the
// same place, else the first (an eXIf chunk made from a text chunk's Exif,
// or a text chunk exiv2 no longer reads behind the copy's new eXIf).
inline const ExifBlockFound* counterpart(const ExifBlockFound& block, const std::vector<ExifBlockFound>& others)
{
    for (const ExifBlockFound& other : others) {
        if (other.where == block.where)
            return &other;
    }
    return others.empty() ? nullptr : &others.front();
}

// Where a reader's reading of a copy's structure parts from its reading of
// the source's (see check_readings_kept); nothing where it does not.
inline std::optional<std::string> reading_change(const ExifBlockFound& source, const TiffReading& source_reading,
                                                 const ExifBlockFound& copy, const TiffReading& copy_reading,
                                                 CopyMade made)
{
    const auto skipped = [made](std::string_view ifd, const TiffEntryRead& entry) {
        return is_date_or_qualifier(ifd, entry.tag) || is_place(entry.tag, made);
    };
    const TiffReading compared = source_reading.find("IFD0/Exif") ? copy_reading : without_exif_ifd(copy_reading);
    if (std::optional<std::string> difference =
            reading_difference(source.bytes, source_reading, copy.bytes, compared, skipped))
        return difference;
    const auto source_data = image_data(source.bytes, source_reading);
    const auto copy_data = image_data(copy.bytes, compared);
    for (const auto& [where, bytes] : source_data) {
        const auto other = copy_data.find(where);
        if (other == copy_data.end() || other->second != bytes)
            return "the image data of " + where + " differs";
    }
    if (source_data.size() != copy_data.size())
        return std::string("image data is placed in the copy that is not in the source");
    return std::nullopt;
}

}  // namespace own_reading_detail

// Checks, reader by reader and structure by structure, that the copy's Exif
// reads as the source's but for the new dates (see above): every structure
// a reader reads in the source, it reads in the copy alike, and every one
// it reads in the copy holds the new dates. A structure without a TIFF
// header gives that reader nothing to compare.
inline void check_readings_kept(ImageType type, std::span<const std::byte> source, std::span<const std::byte> copy,
                                const std::string& date, CopyMade made)
{
    namespace detail = own_reading_detail;
    if (type == ImageType::jpeg2000 || type == ImageType::unsupported)
        return;  // its Exif is not looked for (exif_blocks.h)
    bool found_in_copy = false;
    for (const TiffReader reader : {TiffReader::exiv2, TiffReader::exiftool}) {
        const char* name = detail::name_of(reader);
        const std::vector<ExifBlockFound> in_source = exif_blocks_as(source, type, reader);
        const std::vector<ExifBlockFound> in_copy = exif_blocks_as(copy, type, reader);
        const auto read = [reader](const ExifBlockFound& block) { return read_tiff_as(block.bytes, reader, block.setting); };
        for (const ExifBlockFound& block : in_source) {
            const std::optional<TiffReading> source_reading = read(block);
            if (!source_reading || !detail::reads_an_ifd(*source_reading))
                continue;
            const ExifBlockFound* other = detail::counterpart(block, in_copy);
            const std::optional<TiffReading> copy_reading = other ? read(*other) : std::nullopt;
            if (!copy_reading || !detail::reads_an_ifd(*copy_reading)) {
                std::fprintf(stderr, "%s reads the source's Exif (%s) but none in the copy\n", name, block.where.c_str());
                broken("a reader finds no Exif in the copy");
            }
        }
        for (const ExifBlockFound& block : in_copy) {
            const std::optional<TiffReading> copy_reading = read(block);
            if (!copy_reading)
                continue;
            // a structure of which the reader reads no IFD gives it no Exif,
            // and needs no dates; it must still read as in the source
            if (detail::reads_an_ifd(*copy_reading)) {
                found_in_copy = true;
                if (!detail::reads_date(block.bytes, *copy_reading, date)) {
                    std::fprintf(stderr, "%s does not read both new dates in the copy's Exif (%s)\n", name,
                                 block.where.c_str());
                    broken("a reader does not read the new dates in the copy");
                }
            }
            const ExifBlockFound* other = detail::counterpart(block, in_source);
            const std::optional<TiffReading> source_reading = other ? read(*other) : std::nullopt;
            if (!source_reading)
                continue;
            if (const std::optional<std::string> change =
                    detail::reading_change(*other, *source_reading, block, *copy_reading, made)) {
                std::fprintf(stderr, "%s, the copy's %s against the source's %s: %s\n", name, block.where.c_str(),
                             other->where.c_str(), change->c_str());
                broken("a reader reads the copy's Exif otherwise than the source's");
            }
        }
    }
    if (!found_in_copy)
        broken("no reader finds Exif in the copy");
}

// Run on the copy, the editor must find in it an Exif block holding both
// dates as `date` to both readers, and nothing left to change; where
// `written` is given, the block it finds is that one.
inline void check_copy_by_own_reading(ImageType type, std::span<const std::byte> copy, const std::string& date,
                                      const std::vector<std::byte>* written = nullptr)
{
    std::optional<ExifDateEdits> again;
    if (editor_refused(Stage::edit_again, type, [&] { again = exif_date_edits(copy, type, date); }) || !again)
        broken("the editor cannot read its own copy");
    check(apply_edits(copy, again->edits) == std::vector<std::byte>(copy.begin(), copy.end()),
          "the editor would change its own copy again");
    check(!written || again->exif_block == *written, "the editor finds another Exif block in its copy");
    const std::optional<TiffReadings> readings = read_tiff_structure(
        again->exif_block, type == ImageType::tiff ? TiffSetting::whole_file : TiffSetting::embedded_block);
    if (!readings)
        broken("the Exif block of the copy cannot be read");
    check(own_reading_detail::reads_date(again->exif_block, readings->exiv2, date) &&
              own_reading_detail::reads_date(again->exif_block, readings->exiftool, date),
          "copy does not carry the new dates");
}

}  // namespace quorvel::fuzz
