#include "exiv2_reading.h"

#include "conversion_failure.h"
#include "exiv2_compat.h"

namespace quorvel {
namespace {

// Entries that qualify the two dates; kept beside new dates they would pair
// them with a stale fraction of a second or another time zone.
constexpr const char* entries_of_old_dates[] = {
    "Exif.Photo.SubSecTimeOriginal",
    "Exif.Photo.SubSecTimeDigitized",
    "Exif.Photo.OffsetTimeOriginal",
    "Exif.Photo.OffsetTimeDigitized",
};

}  // namespace

void silence_exiv2()
{
    // Both settings hold for the whole process, not for one image, and setting them again changes
    // nothing.
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    Exiv2::LogMsg::setHandler(nullptr);
}

std::unique_ptr<Exiv2::Image> open_in_memory(std::span<const std::byte> bytes)
{
    silence_exiv2();
    // HEIF copies are read, never written, by exiv2
    enable_heif_reading();
    // exiv2 reads from this memory without taking a copy, so `bytes` has to outlive the returned
    // image.
    auto img = open_exiv2_image(reinterpret_cast<const Exiv2::byte*>(bytes.data()), bytes.size());
    if (!img)
        throw ConversionFailure(FailureCause::not_writable_kind, "not an image exiv2 can open");
    return img;
}

void set_new_dates(Exiv2::ExifData& metadata, const std::string& date)
{
    for (const char* key : {date_time_original, date_time_digitized}) {
        // a date stored some other way (UNDEFINED bytes, say) would keep its
        // type; the new one is text, as the Exif standard has it
        const auto entry = metadata.findKey(Exiv2::ExifKey(key));
        if (entry != metadata.end() && entry->typeId() != Exiv2::asciiString)
            metadata.erase(entry);
        metadata[key] = date;
    }
    for (const char* key : entries_of_old_dates) {
        const auto entry = metadata.findKey(Exiv2::ExifKey(key));
        if (entry != metadata.end())
            metadata.erase(entry);
    }
}

std::string entry_text(const Exiv2::ExifData& metadata, const char* key)
{
    const auto entry = metadata.findKey(Exiv2::ExifKey(key));
    return entry == metadata.end() ? std::string() : entry->toString();
}

CaptureDates capture_dates_in(const Exiv2::ExifData& metadata)
{
    return {entry_text(metadata, date_time_original), entry_text(metadata, date_time_digitized)};
}

CaptureDates read_capture_dates(std::span<const std::byte> image_bytes)
{
    auto img = open_in_memory(image_bytes);
    img->readMetadata();
    return capture_dates_in(img->exifData());
}

CaptureDates read_capture_dates_from_exif_block(std::span<const std::byte> exif_block)
{
    silence_exiv2();
    Exiv2::ExifData metadata;
    decode_exif(metadata, reinterpret_cast<const Exiv2::byte*>(exif_block.data()), exif_block.size());
    return {entry_text(metadata, date_time_original), entry_text(metadata, date_time_digitized)};
}

Exiv2Reads what_exiv2_reads(std::span<const std::byte> image)
{
    try {
        auto img = open_in_memory(image);
        img->readMetadata();
        // Readable metadata without an Exif entry is a result of its own, distinct from a failure
        // to open or read.
        return img->exifData().empty() ? Exiv2Reads::no_exif : Exiv2Reads::exif;
    } catch (const std::exception&) {
        return Exiv2Reads::nothing;
    }
}

}  // namespace quorvel
