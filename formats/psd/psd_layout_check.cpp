#include "psd_format.h"

#include "byte_comparison.h"
#include "psd_resources.h"
#include "tiff_structure_check.h"

#include <vector>

namespace quorvel {

using namespace byte_comparison;

// A Photoshop file as exiv2 rewrote it: the TIFF structure of its Exif
// resource holds what the source's held.
void check_rewritten_psd(Bytes source, Bytes copy, bool maker_note_decoded)
{
    constexpr std::uint16_t exif_resource = 0x0422;
    const std::vector<Bytes> exif_a = psd_resource_data(source, exif_resource);
    const std::vector<Bytes> exif_b = psd_resource_data(copy, exif_resource);
    if (exif_b.size() != 1)
        differs("not one Exif resource");
    if (exif_a.size() > 1)
        differs("two Exif resources in the source");
    if (exif_a.size() == 1)
        check_rewritten_tiff(exif_a.front(), exif_b.front(), maker_note_decoded, TiffSetting::embedded_block);
}

std::vector<std::span<const std::byte>> psd_iptc_blocks(std::span<const std::byte> file)
{
    constexpr std::uint16_t iptc_resource = 0x0404;
    return psd_resource_data(file, iptc_resource);
}

}  // namespace quorvel
