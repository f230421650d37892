#pragma once

#include "test_files.h"

#include <cstdint>
#include <optional>

namespace quorvel::test {

// A 2 x 2 RGB Photoshop file laid out as Photoshop writes one: header,
// empty colour mode data, image resources (resolution, IPTC, a JPEG
// thumbnail, Exif where given, XMP), a layer and mask section without
// layers, and the merged image, uncompressed.
struct TinyPsd {
    std::optional<Bytes> exif = {};  // the Exif resource's TIFF structure
    bool large = false;         // a large document (PSB, version 2)
    bool exif_twice = false;    // two Exif resources, both holding `exif`
    // the IPTC resource's name written without the byte that pads it (its
    // length byte included) to an even length
    bool unpadded_name = false;
    std::optional<Bytes> iptc = {};  // the IPTC resource's data, where not the usual three datasets
    bool xmp = true;                 // an XMP resource, which exiv2 0.27's rewrite drops
};
Bytes tiny_psd(const TinyPsd& layout = {});

// The data of the first image resource `id` in a Photoshop file, without its
// padding byte; nothing where the file has no such resource.
std::optional<Bytes> psd_resource_data(const Bytes& psd, std::uint16_t id);

}  // namespace quorvel::test
