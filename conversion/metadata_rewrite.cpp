#include "metadata_rewrite.h"

#include "conversion_failure.h"
#include "exiv2_compat.h"
#include "image_type.h"
#include "iso_boxes.h"
#include "jpeg_layout.h"
#include "jpeg_copy_check.h"

#include <algorithm>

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
    // HEIF copies are read, never written, by exiv2
    enable_heif_reading();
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

// Entries whose values are places in the file, which a new layout changes:
// links to sub-blocks, the maker note as a whole (its entries are compared
// one by one), strip and tile offsets (their data is compared instead).
bool is_layout_entry(const std::string& key)
{
    static const std::set<std::string> keys = {
        "Exif.Image.ExifTag",       "Exif.Image.GPSTag",          "Exif.Photo.InteroperabilityTag",
        "Exif.Photo.MakerNote",     "Exif.MakerNote.Offset",      "Exif.MakerNote.ByteOrder",
        "Exif.Image.StripOffsets",  "Exif.Image.TileOffsets",     "Exif.Thumbnail.JPEGInterchangeFormat",
        "Exif.Image.JPEGInterchangeFormat", "Exif.Image.SubIFDs",
    };
    return keys.count(key) > 0;
}

std::string value_text(const Exiv2::Metadatum& entry)
{
    const char* type = entry.typeName();
    return std::string(type ? type : "?") + " " + std::to_string(entry.count()) + ": " + entry.toString();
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

bool skip_exif(const Exiv2::Exifdatum& entry)
{
    return left_out_by_design(entry) || is_layout_entry(entry.key());
}

bool skip_none(const Exiv2::Iptcdatum&)
{
    return false;
}

// Every Exif, IPTC and XMP entry of `written` with the value it has in
// `meant`, and no other, but for layout entries.
void check_same_entries(Exiv2::Image& meant, Exiv2::Image& written, const char* otherwise)
{
    if (values_of(meant.exifData(), skip_exif) != values_of(written.exifData(), skip_exif) ||
        values_of(meant.iptcData(), skip_none) != values_of(written.iptcData(), skip_none) ||
        meant.xmpPacket() != written.xmpPacket())
        throw ConversionFailure(FailureCause::metadata_not_kept, otherwise);
}

// exiv2 reads its own rewrite back as written, yet it quietly leaves out
// what does not fit a JPEG segment (also in PNG and WebP) and re-encodes
// some values: every entry meant to stay must come back with the same value.
void check_kept_whole(Exiv2::Image& meant, Exiv2::Image& written)
{
    // an entry gone is what exiv2 does to a block that outgrows its segment
    std::set<std::string> written_keys;
    for (const auto& entry : written.exifData())
        written_keys.insert(entry.key());
    for (const auto& entry : meant.exifData()) {
        if (!left_out_by_design(entry) && written_keys.count(entry.key()) == 0)
            throw ConversionFailure(FailureCause::metadata_too_large,
                                    "the metadata does not fit in the image's Exif block");
    }
    check_same_entries(meant, written, "exiv2 did not keep every entry as read");
}

// The offsets and sizes of a TIFF's strips or tiles.
std::vector<std::pair<std::int64_t, std::int64_t>> pieces_of(const Exiv2::ExifData& exif, const char* offsets_key,
                                             const char* sizes_key)
{
    std::vector<std::pair<std::int64_t, std::int64_t>> pieces;
    const auto offsets = exif.findKey(Exiv2::ExifKey(offsets_key));
    const auto sizes = exif.findKey(Exiv2::ExifKey(sizes_key));
    if (offsets == exif.end() || sizes == exif.end() || offsets->count() != sizes->count())
        return pieces;
    for (size_t i = 0; i < static_cast<size_t>(offsets->count()); ++i)
        pieces.emplace_back(integer_of(*offsets, i), integer_of(*sizes, i));
    return pieces;
}

std::span<const std::byte> piece(std::span<const std::byte> bytes, std::int64_t offset, std::int64_t size)
{
    if (offset < 0 || size < 0 || static_cast<size_t>(offset) > bytes.size() ||
        static_cast<size_t>(size) > bytes.size() - static_cast<size_t>(offset))
        throw ConversionFailure(FailureCause::metadata_not_kept, "image data outside the file");
    return bytes.subspan(static_cast<size_t>(offset), static_cast<size_t>(size));
}

// The boxes of a JPEG 2000 file but the uuid boxes exiv2 keeps Exif, IPTC
// and XMP in, each as its bytes; nothing for a file whose boxes cannot be read.
std::optional<std::vector<std::span<const std::byte>>> jp2_boxes_but_metadata(std::span<const std::byte> file)
{
    static const unsigned char metadata_uuids[][16] = {
        {'J', 'p', 'g', 'T', 'i', 'f', 'f', 'E', 'x', 'i', 'f', '-', '>', 'J', 'P', '2'},
        {0x33, 0xc7, 0xa4, 0xd2, 0xb8, 0x1d, 0x47, 0x23, 0xa0, 0xba, 0xf1, 0xa3, 0xe0, 0x97, 0xad, 0x38},
        {0xbe, 0x7a, 0xcf, 0xcb, 0x97, 0xa9, 0x42, 0xe8, 0x9c, 0x71, 0x99, 0x94, 0x91, 0xe3, 0xaf, 0xac},
    };
    const auto boxes = read_iso_boxes(file, 0, file.size());
    if (!boxes)
        return std::nullopt;
    std::vector<std::span<const std::byte>> kept;
    for (const IsoBox& box : *boxes) {
        const auto bytes = file.subspan(static_cast<size_t>(box.offset), static_cast<size_t>(box.size));
        const auto is_uuid = [&](const unsigned char(&uuid)[16]) {
            return box.size >= box.header + 16 &&
                   std::equal(uuid, uuid + 16, bytes.begin() + static_cast<std::ptrdiff_t>(box.header),
                              [](unsigned char u, std::byte b) { return std::byte{u} == b; });
        };
        if (box.type != "uuid" || std::none_of(std::begin(metadata_uuids), std::end(metadata_uuids), is_uuid))
            kept.push_back(bytes);
    }
    return kept;
}

// The image data must come through a rewrite untouched: a JPEG's bytes from
// its scan on, a TIFF's strips and tiles, every box of a JPEG 2000 file but
// its metadata (exiv2 lays the header box out anew, and what it does not
// know there, such as the capture resolution, it drops).
void check_image_data_kept(std::span<const std::byte> original, Exiv2::Image& meant,
                           std::span<const std::byte> written, Exiv2::Image& rewritten)
{
    if (sniff_image_type(original) == ImageType::jpeg2000) {
        const auto before = jp2_boxes_but_metadata(original);
        const auto after = jp2_boxes_but_metadata(written);
        const auto same = [](std::span<const std::byte> a, std::span<const std::byte> b) {
            return std::equal(a.begin(), a.end(), b.begin(), b.end());
        };
        if (!before || !after || !std::equal(before->begin(), before->end(), after->begin(), after->end(), same))
            throw ConversionFailure(FailureCause::metadata_not_kept, "exiv2 changed a JPEG 2000 box other than its metadata");
        return;
    }
    if (sniff_image_type(original) == ImageType::jpeg) {
        const JpegScan scan = find_start_of_scan(written);
        const auto* found = std::get_if<StartOfScan>(&scan);
        const auto tail = found ? written.subspan(static_cast<size_t>(found->offset)) : std::span<const std::byte>{};
        if (!found || tail.size() > original.size() ||
            !std::equal(tail.begin(), tail.end(), original.end() - static_cast<std::ptrdiff_t>(tail.size())))
            throw ConversionFailure(FailureCause::metadata_not_kept, "exiv2 changed the image data");
        return;
    }
    if (sniff_image_type(original) != ImageType::tiff)
        return;
    for (const auto& [offsets, sizes] : {std::pair{"Exif.Image.StripOffsets", "Exif.Image.StripByteCounts"},
                                         std::pair{"Exif.Image.TileOffsets", "Exif.Image.TileByteCounts"}}) {
        const auto before = pieces_of(meant.exifData(), offsets, sizes);
        const auto after = pieces_of(rewritten.exifData(), offsets, sizes);
        if (before.size() != after.size())
            throw ConversionFailure(FailureCause::metadata_not_kept, "exiv2 changed the image data");
        for (size_t i = 0; i < before.size(); ++i) {
            const auto a = piece(original, before[i].first, before[i].second);
            const auto b = piece(written, after[i].first, after[i].second);
            if (!std::equal(a.begin(), a.end(), b.begin(), b.end()))
                throw ConversionFailure(FailureCause::metadata_not_kept, "exiv2 changed the image data");
        }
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

// The two dates set, and what qualified the old ones dropped.
void set_new_dates(Exiv2::ExifData& metadata, const std::string& taimudatakeisiki)
{
    metadata[date_time_original] = taimudatakeisiki;
    metadata[date_time_digitized] = taimudatakeisiki;
    for (const char* key : entries_of_old_dates) {
        const auto entry = metadata.findKey(Exiv2::ExifKey(key));
        if (entry != metadata.end())
            metadata.erase(entry);
    }
}

RewrittenImage rewrite_opened(std::span<const std::byte> original, std::unique_ptr<Exiv2::Image> img,
                              const std::string& taimudatakeisiki)
{
    img->readMetadata();

    set_new_dates(img->exifData(), taimudatakeisiki);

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
    // a fresh reading of the source, the dates set as above, is what the copy must hold
    auto meant = open_in_memory(original);
    meant->readMetadata();
    set_new_dates(meant->exifData(), taimudatakeisiki);
    check_kept_whole(*meant, *written);
    check_image_data_kept(original, *meant, rewritten.bytes(), *written);
    if (sniff_image_type(original) == ImageType::jpeg)
        check_rewritten_jpeg(original, rewritten.bytes(), taimudatakeisiki);
    return rewritten;
}

}  // namespace

RewrittenImage rewrite_capture_dates(std::span<const std::byte> original, const std::string& taimudatakeisiki)
{
    return rewrite_opened(original, open_own_copy(original), taimudatakeisiki);
}

EditedCopyReading read_edited_copy(std::span<const std::byte> copy, const std::span<const std::byte>* source,
                                   std::span<const std::byte> exif_block, const std::string& date)
{
    std::unique_ptr<Exiv2::Image> img;
    try {
        img = open_in_memory(copy);
        img->readMetadata();
    } catch (const std::exception&) {
        return {};
    }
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
            Exiv2::ExifParser::decode(block, reinterpret_cast<const Exiv2::byte*>(exif_block.data()),
                                      static_cast<Exiv2Size>(exif_block.size()));
            meant->setExifData(block);
        }
        set_new_dates(meant->exifData(), date);
        // the copy is the source's bytes, so nothing may be missing or added
        check_same_entries(*meant, *img, "exiv2 reads other entries in the copy");
    }
    return reading;
}

Exiv2Reads what_exiv2_reads(std::span<const std::byte> image)
{
    try {
        auto img = open_in_memory(image);
        img->readMetadata();
        return img->exifData().empty() ? Exiv2Reads::no_exif : Exiv2Reads::exif;
    } catch (const std::exception&) {
        return Exiv2Reads::nothing;
    }
}

CaptureDates read_capture_dates_from_exif_block(std::span<const std::byte> exif_block)
{
    silence_exiv2();
    Exiv2::ExifData metadata;
    Exiv2::ExifParser::decode(metadata, reinterpret_cast<const Exiv2::byte*>(exif_block.data()),
                              static_cast<Exiv2Size>(exif_block.size()));
    return {entry_text(metadata, date_time_original), entry_text(metadata, date_time_digitized)};
}

}  // namespace quorvel
