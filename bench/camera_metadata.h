#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>
#include <exiv2/exiv2.hpp>
#include <filesystem>

namespace quorvel::bench {

// The metadata a camera writes into its photos (Exif with maker notes and
// GPS, and whatever IPTC and XMP it carries), to be put into generated
// pictures.
class CameraMetadata {
public:
    // Taken from a real camera's photo where that file can be read,
    // otherwise a comparable block built here.
    static CameraMetadata load(const std::filesystem::path& camera_photo);

    // Where the metadata came from, for the report.
    const QString& origin() const { return origin_; }

    // `jpeg` with this metadata in place of its own, its Exif pixel
    // dimensions set to `size`. Not thread-safe (exiv2's XMP toolkit).
    QByteArray stamp(const QByteArray& jpeg, QSize size) const;

private:
    Exiv2::ExifData exif_;
    Exiv2::IptcData iptc_;
    Exiv2::XmpData xmp_;
    QString origin_;
};

}  // namespace quorvel::bench
