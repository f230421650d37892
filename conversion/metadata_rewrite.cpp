#include "metadata_rewrite.h"

#include "conversion_failure.h"
#include "exiv2_compat.h"

#include <set>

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
    auto img = open_exiv2_image(reinterpret_cast<const Exiv2::byte*>(bytes.data()), bytes.size());
    if (!img)
        throw ConversionFailure(FailureCause::not_writable_kind, "not an image exiv2 can open");
    return img;
}

// exiv2 updates some formats (TIFF) in place inside the bytes it was opened
// on before it writes the result elsewhere: the image it rewrites works on
// its own copy, never on the caller's bytes.
std::unique_ptr<Exiv2::Image> open_own_copy(std::span<const std::byte> bytes)
{
    silence_exiv2();
    auto io = std::make_unique<Exiv2::MemIo>();
    const auto size = static_cast<Exiv2Size>(bytes.size());
    if (io->write(reinterpret_cast<const Exiv2::byte*>(bytes.data()), size) != size)
        throw ConversionFailure(FailureCause::general, "no memory for the image");
    auto img = open_exiv2_image(std::move(io));
    if (!img)
        throw ConversionFailure(FailureCause::not_writable_kind, "not an image exiv2 can open");
    return img;
}

// What exiv2 never writes into the Exif block of a JPEG, PNG or WebP: the
// IFD0 entries that describe a TIFF's own pixels, and the IFDs of a TIFF's
// other images.
bool left_out_by_design(const Exiv2::Exifdatum& entry)
{
    static const std::set<std::string> keys = {
        "Exif.Image.PhotometricInterpretation", "Exif.Image.StripOffsets",
        "Exif.Image.RowsPerStrip",              "Exif.Image.StripByteCounts",
        "Exif.Image.JPEGInterchangeFormat",     "Exif.Image.JPEGInterchangeFormatLength",
        "Exif.Image.SubIFDs",
    };
    static const std::set<std::string> groups = {
        "SubImage1", "SubImage2", "SubImage3", "SubImage4", "SubImage5", "SubImage6", "SubImage7",
        "SubImage8", "SubImage9", "SubThumb1", "PanasonicRaw", "Image2", "Image3",
    };
    return keys.count(entry.key()) > 0 || groups.count(entry.groupName()) > 0;
}

// An Exif block that outgrows the 64 kB of a JPEG segment is squeezed by
// exiv2, which quietly leaves out large entries, previews and the thumbnail
// (in PNG and WebP too). A copy without them is refused.
void check_nothing_left_out(const Exiv2::ExifData& meant, const Exiv2::ExifData& written)
{
    std::set<std::string> written_keys;
    for (const auto& entry : written)
        written_keys.insert(entry.key());
    for (const auto& entry : meant) {
        if (!left_out_by_design(entry) && written_keys.count(entry.key()) == 0)
            throw ConversionFailure(FailureCause::metadata_too_large,
                                    "the metadata does not fit in the image's Exif block");
    }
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

namespace {

RewrittenImage rewrite_opened(std::unique_ptr<Exiv2::Image> img, const std::string& taimudatakeisiki)
{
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
    const auto written = open_in_memory(rewritten.bytes());
    written->readMetadata();
    const Exiv2::ExifData& written_metadata = written->exifData();
    if (entry_text(written_metadata, date_time_original) != taimudatakeisiki ||
        entry_text(written_metadata, date_time_digitized) != taimudatakeisiki)
        throw ConversionFailure(FailureCause::metadata_not_kept, "the dates did not reach the written image");
    check_nothing_left_out(metadata, written_metadata);
    return rewritten;
}

}  // namespace

RewrittenImage rewrite_capture_dates(std::span<const std::byte> original, const std::string& taimudatakeisiki)
{
    return rewrite_opened(open_own_copy(original), taimudatakeisiki);
}

RewrittenImage rewrite_capture_dates(std::vector<std::byte>&& original, const std::string& taimudatakeisiki)
{
    auto img = open_own_copy(original);
    // exiv2 holds its own copy now: let this one go before the rewrite
    // allocates the result, so a whole file is held at most twice
    std::vector<std::byte>().swap(original);
    return rewrite_opened(std::move(img), taimudatakeisiki);
}

}  // namespace quorvel
