#include "metadata_rewrite.h"

#include "exiv2_compat.h"

#include <stdexcept>

namespace quorvel {
namespace {

constexpr const char* date_time_original = "Exif.Photo.DateTimeOriginal";
constexpr const char* date_time_digitized = "Exif.Photo.DateTimeDigitized";

// Entries that qualify the two dates; kept beside new dates they would pair
// them with a stale fraction of a second or another time zone.
constexpr const char* entries_of_old_dates[] = {
    "Exif.Photo.SubSecTimeOriginal",
    "Exif.Photo.SubSecTimeDigitized",
    "Exif.Photo.OffsetTimeOriginal",
    "Exif.Photo.OffsetTimeDigitized",
};

std::unique_ptr<Exiv2::Image> open_in_memory(std::span<const std::byte> bytes)
{
    silence_exiv2();
    ImagePtr img = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(bytes.data()),
                                             static_cast<Exiv2Size>(bytes.size()));
    if (img.get() == nullptr)
        throw std::runtime_error("not an image exiv2 can open");
    return std::unique_ptr<Exiv2::Image>(img.release());
}

std::string entry_text(const Exiv2::ExifData& metadata, const char* key)
{
    const auto entry = metadata.findKey(Exiv2::ExifKey(key));
    return entry == metadata.end() ? std::string() : entry->toString();
}

}  // namespace

void silence_exiv2()
{
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    Exiv2::LogMsg::setHandler(nullptr);
}

RewrittenImage::RewrittenImage(std::unique_ptr<Exiv2::Image> img) : img_(std::move(img)) {}
RewrittenImage::RewrittenImage(RewrittenImage&&) noexcept = default;
RewrittenImage& RewrittenImage::operator=(RewrittenImage&&) noexcept = default;
RewrittenImage::~RewrittenImage() = default;

std::span<const std::byte> RewrittenImage::bytes() const
{
    Exiv2::BasicIo& io = img_->io();
    const auto size = static_cast<size_t>(io.size());
    if (size == 0)
        return {};
    return {reinterpret_cast<const std::byte*>(io.mmap()), size};
}

CaptureDates read_capture_dates(std::span<const std::byte> image_bytes)
{
    auto img = open_in_memory(image_bytes);
    img->readMetadata();
    const Exiv2::ExifData& metadata = img->exifData();
    return {entry_text(metadata, date_time_original), entry_text(metadata, date_time_digitized)};
}

RewrittenImage rewrite_capture_dates(std::span<const std::byte> original, const std::string& taimudatakeisiki)
{
    auto img = open_in_memory(original);
    img->readMetadata();

    Exiv2::ExifData& metadata = img->exifData();
    metadata[date_time_original] = taimudatakeisiki;
    metadata[date_time_digitized] = taimudatakeisiki;
    for (const char* key : entries_of_old_dates) {
        const auto entry = metadata.findKey(Exiv2::ExifKey(key));
        if (entry != metadata.end())
            metadata.erase(entry);
    }

    // Nothing here touches XMP: hand back the packet exactly as read instead
    // of letting exiv2 re-encode (or drop) it.
    img->writeXmpFromPacket(true);
    img->writeMetadata();

    RewrittenImage rewritten(std::move(img));
    // Some types open fine but ignore the write; never report those as done.
    const CaptureDates written = read_capture_dates(rewritten.bytes());
    if (written.original != taimudatakeisiki || written.digitized != taimudatakeisiki)
        throw std::runtime_error("the dates did not reach the written image");
    return rewritten;
}

}  // namespace quorvel
