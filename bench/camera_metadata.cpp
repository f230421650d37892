/*
 * Gives generated JPEGs the metadata load of a camera photo. load fills the Exif, IPTC and XMP
 * blocks once, from a real photo or from built_camera_exif, and stamp then puts the same blocks
 * into one JPEG after another, working in memory. Only the pixel dimensions are set per picture.
 * The built block has Exif alone, so IPTC and XMP stay empty in that case.
 */
#include "camera_metadata.h"

#include "exiv2_compat.h"
#include "path_text.h"

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace quorvel::bench {
namespace {

ImagePtr open_in_memory(const QByteArray& bytes)
{
    ImagePtr img = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(bytes.constData()),
                                             static_cast<Exiv2Size>(bytes.size()));
    if (img.get() == nullptr)
        throw std::runtime_error("exiv2 cannot open a generated picture");
    return img;
}

// A makernote exiv2 does not know how to decode: it is kept as an opaque
// blob, as for many real cameras.
Exiv2::DataValue maker_note_blob()
{
    std::vector<Exiv2::byte> bytes(12 * 1024);
    // The fixed start value makes the blob the same on every run, so file sizes do not shift
    // between runs because of it.
    std::uint32_t state = 0x9e3779b9u;
    for (auto& b : bytes) {
        // The multiplication wraps modulo 2^32, which unsigned arithmetic allows. The byte comes
        // from the top bits, as the low bits of such a generator repeat after short cycles.
        state = state * 1664525u + 1013904223u;
        b = static_cast<Exiv2::byte>(state >> 24);
    }
    Exiv2::DataValue note(Exiv2::undefined);
    note.read(bytes.data(), static_cast<Exiv2Size>(bytes.size()), Exiv2::littleEndian);
    return note;
}

Exiv2::ExifData built_camera_exif()
{
    Exiv2::ExifData exif;
    exif["Exif.Image.Make"] = "Generic";
    exif["Exif.Image.Model"] = "DC-12M";
    // The C++ type picks the stored type: std::uint16_t becomes an Exif SHORT, whereas a plain int
    // would be stored as a signed 32-bit value.
    exif["Exif.Image.Orientation"] = std::uint16_t{1};
    exif["Exif.Image.XResolution"] = Exiv2::URational(300, 1);
    exif["Exif.Image.YResolution"] = Exiv2::URational(300, 1);
    exif["Exif.Image.ResolutionUnit"] = std::uint16_t{2};
    exif["Exif.Image.Software"] = "Firmware 1.02";
    exif["Exif.Image.DateTime"] = "2015:06:14 10:21:33";
    exif["Exif.Photo.ExposureTime"] = Exiv2::URational(1, 125);
    exif["Exif.Photo.FNumber"] = Exiv2::URational(56, 10);
    exif["Exif.Photo.ExposureProgram"] = std::uint16_t{2};
    exif["Exif.Photo.ISOSpeedRatings"] = std::uint16_t{200};
    exif["Exif.Photo.DateTimeOriginal"] = "2015:06:14 10:21:33";
    exif["Exif.Photo.DateTimeDigitized"] = "2015:06:14 10:21:33";
    exif["Exif.Photo.SubSecTimeOriginal"] = "42";
    exif["Exif.Photo.ExposureBiasValue"] = Exiv2::Rational(0, 3);
    exif["Exif.Photo.MeteringMode"] = std::uint16_t{5};
    exif["Exif.Photo.Flash"] = std::uint16_t{16};
    exif["Exif.Photo.FocalLength"] = Exiv2::URational(240, 10);
    exif["Exif.Photo.ColorSpace"] = std::uint16_t{1};
    const Exiv2::DataValue note = maker_note_blob();
    exif.add(Exiv2::ExifKey("Exif.Photo.MakerNote"), &note);
    exif["Exif.GPSInfo.GPSVersionID"] = "2 2 0 0";
    exif["Exif.GPSInfo.GPSLatitudeRef"] = "N";
    // Degrees, minutes and seconds as three fractions: 2910/100 is 29.10, so this reads 35 degrees
    // 39 minutes 29.10 seconds.
    exif["Exif.GPSInfo.GPSLatitude"] = "35/1 39/1 2910/100";
    exif["Exif.GPSInfo.GPSLongitudeRef"] = "E";
    exif["Exif.GPSInfo.GPSLongitude"] = "139/1 44/1 2800/100";
    exif["Exif.GPSInfo.GPSAltitudeRef"] = std::uint16_t{0};
    exif["Exif.GPSInfo.GPSAltitude"] = Exiv2::URational(40, 1);
    exif["Exif.GPSInfo.GPSTimeStamp"] = "1/1 21/1 33/1";
    exif["Exif.GPSInfo.GPSDateStamp"] = "2015:06:14";
    exif["Exif.GPSInfo.GPSMapDatum"] = "WGS-84";
    return exif;
}

}  // namespace

CameraMetadata CameraMetadata::load(const std::filesystem::path& camera_photo)
{
    CameraMetadata metadata;
    std::error_code ec;
    // With the error code, a path that cannot be examined counts as absent and leads to the built
    // block. A file that exists but that exiv2 cannot read throws instead of falling back.
    if (std::filesystem::is_regular_file(camera_photo, ec)) {
        ImagePtr img = Exiv2::ImageFactory::open(camera_photo.string());
        img->readMetadata();
        metadata.exif_ = img->exifData();
        metadata.iptc_ = img->iptcData();
        metadata.xmp_ = img->xmpData();
        metadata.origin_ = QStringLiteral("copied from %1").arg(to_qstring(camera_photo));
    } else {
        metadata.exif_ = built_camera_exif();
        metadata.origin_ = QStringLiteral("built here (%1 not found)").arg(to_qstring(camera_photo));
    }
    return metadata;
}

QByteArray CameraMetadata::stamp(const QByteArray& jpeg, QSize size) const
{
    ImagePtr img = open_in_memory(jpeg);
    img->setExifData(exif_);
    img->setIptcData(iptc_);
    img->setXmpData(xmp_);
    Exiv2::ExifData& exif = img->exifData();
    exif["Exif.Photo.PixelXDimension"] = static_cast<std::uint32_t>(size.width());
    exif["Exif.Photo.PixelYDimension"] = static_cast<std::uint32_t>(size.height());
    img->writeMetadata();
    Exiv2::BasicIo& io = img->io();
    // The bytes belong to img, which goes away on return, so the deep copy made by this QByteArray
    // constructor is needed.
    return QByteArray(reinterpret_cast<const char*>(io.mmap()), static_cast<qsizetype>(io.size()));
}

}  // namespace quorvel::bench
