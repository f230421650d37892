#pragma once

// Each format Quorvel converts, as the file work sees it: one row a format
// (image_formats.cpp), each row the face of that format's folder under
// formats/. Adding a format is a folder there and a row here.
#include "image_type.h"
#include "photo_edits.h"
#include "tiff_reading.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quorvel {

struct ImageFormat {
    using Bytes = std::span<const std::byte>;

    // The edits that give a photo both dates (see exif_date_edits); null
    // where the editor never touches the format and exiv2 rewrites it.
    std::optional<ExifDateEdits> (*date_edits)(Bytes file, const std::string& date) = nullptr;
    // How readers read the format's Exif structure: a TIFF file is one; the
    // others hold it as a block.
    TiffSetting exif_setting = TiffSetting::embedded_block;
    // Checks an edited copy's layout against its source's (for a JPEG, both
    // through the start of scan); null where nothing but the Exif is checked.
    void (*check_edited)(Bytes source, Bytes copy) = nullptr;
    // Checks the layout of exiv2's rewrite against its source's, image data
    // included; null where the format has no layout of its own to compare.
    void (*check_rewritten)(Bytes source, Bytes copy, bool maker_note_decoded) = nullptr;
    // The IPTC blocks exiv2 writes back where it parsed them, which readers
    // must read alike (see check_iptc_read_alike); null where the layout
    // checks compare the IPTC's bytes whole.
    std::vector<Bytes> (*iptc_blocks)(Bytes file) = nullptr;
    // Whether a photo the editor declines may go to exiv2's rewrite: never
    // for HEIF, whose layouts exiv2 does not write as it reads them.
    bool exiv2_may_rewrite = true;
    // Whether exiv2 misses, in layouts other readers take, the Exif that the
    // format holds (HEIF item locations beyond the simplest); there the
    // edited Exif structure is read on its own.
    bool exiv2_may_miss_exif = false;
};

// The row of `type`; an empty row for types Quorvel does not convert.
const ImageFormat& image_format(ImageType type);

}  // namespace quorvel
