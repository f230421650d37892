#include "metadata_comparison.h"

#include "conversion_failure.h"
#include "exiv2_compat.h"
#include "exiv2_reading.h"

#include <set>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel {
namespace {

// The IFDs of a TIFF's other images: pages, previews, sub-images, raw data.
bool is_other_image_group(const std::string& group)
{
    static const std::set<std::string> groups = {
        "SubImage1", "SubImage2", "SubImage3", "SubImage4", "SubImage5", "SubImage6", "SubImage7",
        "SubImage8", "SubImage9", "SubThumb1", "PanasonicRaw", "Image2", "Image3",
    };
    return groups.count(group) > 0;
}

// Entries whose values are places in the file, which a new layout changes:
// links to sub-blocks, the maker note as a whole (its entries are compared
// one by one), strip, tile and thumbnail offsets in any image's IFD (their
// data is compared instead).
bool is_layout_entry(const Exiv2::Exifdatum& entry)
{
    static const std::set<std::string> keys = {
        "Exif.Image.ExifTag", "Exif.Image.GPSTag", "Exif.Photo.InteroperabilityTag", "Exif.Photo.MakerNote",
        "Exif.MakerNote.Offset", "Exif.MakerNote.ByteOrder", "Exif.Thumbnail.JPEGInterchangeFormat",
    };
    static const std::set<std::string> places = {"StripOffsets", "TileOffsets", "JPEGInterchangeFormat", "SubIFDs"};
    if (keys.count(entry.key()) > 0)
        return true;
    return (entry.groupName() == "Image" || is_other_image_group(entry.groupName())) &&
           places.count(entry.tagName()) > 0;
}

// What exiv2 never writes into the Exif block of a JPEG, PNG, WebP or
// Photoshop file: the IFD0 entries that describe a TIFF's own pixels, and
// the IFDs of a TIFF's other images. exiftool reads them all the same, so a
// rewrite that leaves them out is not whole; a copy the editor made keeps
// them byte for byte, where exiv2 reads some only in a TIFF's own IFDs.
bool left_out_by_design(const Exiv2::Exifdatum& entry)
{
    static const std::set<std::string> keys = {
        "Exif.Image.PhotometricInterpretation", "Exif.Image.StripOffsets",
        "Exif.Image.RowsPerStrip",              "Exif.Image.StripByteCounts",
        "Exif.Image.JPEGInterchangeFormat",     "Exif.Image.JPEGInterchangeFormatLength",
        "Exif.Image.SubIFDs",
    };
    return keys.count(entry.key()) > 0 || is_other_image_group(entry.groupName());
}

// An entry's type, count and value bytes (in one byte order, whatever the
// file's): cheaper than exiv2's text of a long value, and exact.
std::string value_text(const Exiv2::Metadatum& entry)
{
    std::string text = std::to_string(entry.typeId()) + " " + std::to_string(entry.count()) + ": ";
    std::vector<Exiv2::byte> bytes(static_cast<size_t>(entry.size()));
    if (!bytes.empty())
        entry.copy(bytes.data(), Exiv2::littleEndian);
    text.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return text;
}

template <typename Entries, typename Entry>
std::multiset<std::pair<std::string, std::string>> values_of(const Entries& entries, bool (*skip)(const Entry&))
{
    std::multiset<std::pair<std::string, std::string>> values;
    for (const auto& entry : entries) {
        if (!skip(entry))
            values.emplace(entry.key(), value_text(entry));
    }
    return values;
}

// What a copy the editor made is compared on, and what one exiv2 rewrote.
bool skip_exif_of_edited_copy(const Exiv2::Exifdatum& entry)
{
    return left_out_by_design(entry) || is_layout_entry(entry);
}

bool skip_exif_of_rewrite(const Exiv2::Exifdatum& entry)
{
    return is_layout_entry(entry);
}

bool skip_none(const Exiv2::Iptcdatum&)
{
    return false;
}

// Whether one of the XMP packets among `file`'s bytes reads as `xmp`.
bool holds_xmp_packet(std::span<const std::byte> file, const Exiv2::XmpData& xmp)
{
    const std::string_view text(reinterpret_cast<const char*>(file.data()), file.size());
    const auto values = [](const Exiv2::XmpData& data) {
        std::multiset<std::pair<std::string, std::string>> out;
        for (const auto& entry : data)
            out.emplace(entry.key(), entry.toString());
        return out;
    };
    const auto wanted = values(xmp);
    for (size_t begin = text.find("<?xpacket begin"); begin != std::string_view::npos;
         begin = text.find("<?xpacket begin", begin + 1)) {
        const size_t end_mark = text.find("<?xpacket end", begin);
        const size_t end = end_mark == std::string_view::npos ? end_mark : text.find("?>", end_mark);
        if (end == std::string_view::npos)
            return false;
        Exiv2::XmpData found;
        if (Exiv2::XmpParser::decode(found, std::string(text.substr(begin, end + 2 - begin))) == 0 &&
            values(found) == wanted)
            return true;
    }
    return false;
}

void check_same_entries(Exiv2::Image& meant, Exiv2::Image& written, bool (*skip_exif)(const Exiv2::Exifdatum&),
                        const char* otherwise)
{
    if (values_of(meant.exifData(), skip_exif) != values_of(written.exifData(), skip_exif) ||
        values_of(meant.iptcData(), skip_none) != values_of(written.iptcData(), skip_none) ||
        meant.xmpPacket() != written.xmpPacket())
        throw ConversionFailure(FailureCause::metadata_not_kept, otherwise);
}

// Whether Exif entries this large outgrow a JPEG segment, where exiv2
// drops what does not fit.
bool outgrows_a_segment(const Exiv2::ExifData& entries)
{
    constexpr size_t largest_exif_block = 65533 - 6;  // the segment's payload less "Exif\0\0"
    Exiv2::Blob block;
    encode_exif(block, Exiv2::littleEndian, entries);
    return block.size() > largest_exif_block;
}

}  // namespace

void check_kept_whole(Exiv2::Image& meant, Exiv2::Image& written)
{
    std::set<std::string> written_keys;
    for (const auto& entry : written.exifData())
        written_keys.insert(entry.key());
    for (const auto& entry : meant.exifData()) {
        if (written_keys.count(entry.key()) > 0)
            continue;
        // only an Exif block too large for its segment tells the user so
        if (written.imageType() == Exiv2::ImageType::jpeg && outgrows_a_segment(meant.exifData()))
            throw ConversionFailure(FailureCause::metadata_too_large,
                                    "the metadata does not fit in the image's Exif block");
        throw ConversionFailure(FailureCause::metadata_not_kept, "exiv2 dropped an entry of the source");
    }
    check_same_entries(meant, written, skip_exif_of_rewrite, "exiv2 did not keep every entry as read");
}

EditedCopyReading read_edited_copy(std::span<const std::byte> copy, const std::span<const std::byte>* source,
                                   std::span<const std::byte> exif_block, const std::string& date,
                                   Exiv2::Image* read)
{
    std::unique_ptr<Exiv2::Image> opened;
    if (!read) {
        try {
            opened = open_in_memory(copy);
            opened->readMetadata();
        } catch (const std::exception&) {
            return {};
        }
    }
    Exiv2::Image* const img = read ? read : opened.get();
    const Exiv2::ExifData& exif = img->exifData();
    EditedCopyReading reading{Exiv2Reads::exif,
                              {entry_text(exif, date_time_original), entry_text(exif, date_time_digitized)}};
    // a copy without Exif to exiv2 is left to the caller
    if (exif.empty()) {
        reading.what = Exiv2Reads::no_exif;
        return reading;
    }
    if (reading.dates.original != date || reading.dates.digitized != date)
        throw ConversionFailure(FailureCause::metadata_not_kept, "exiv2 does not read the new dates from the copy");
    if (source) {
        std::unique_ptr<Exiv2::Image> meant;
        try {
            meant = open_in_memory(*source);
            meant->readMetadata();
        } catch (const std::exception&) {
            throw ConversionFailure(FailureCause::metadata_not_kept, "exiv2 cannot read the source");
        }
        if (meant->exifData().empty()) {
            // exiv2 reads no Exif in the source (a header only other readers
            // take): the copy's is the edited block as exiv2 decodes it alone
            Exiv2::ExifData block;
            decode_exif(block, reinterpret_cast<const Exiv2::byte*>(exif_block.data()), exif_block.size());
            meant->setExifData(block);
        }
        set_new_dates(meant->exifData(), date);
        // exiv2 may find in a HEIF copy the XMP item it missed in the
        // source; that packet was in the photo all along
        if (meant->xmpPacket().empty() && !img->xmpPacket().empty() && holds_xmp_packet(*source, img->xmpData()))
            meant->setXmpPacket(img->xmpPacket());
        // the copy is the source's bytes, so nothing may be missing or added
        check_same_entries(*meant, *img, skip_exif_of_edited_copy, "exiv2 reads other entries in the copy");
    }
    return reading;
}

}  // namespace quorvel
