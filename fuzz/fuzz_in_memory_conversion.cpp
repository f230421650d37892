// The conversion of one photo as convert_file does it, minus the disk: the
// type check, the JPEG split into the segments exiv2 rewrites and the image
// data it leaves alone, the end-of-image check, and exiv2's rewrite.
#include "fuzz_outcome.h"
#include "image_type.h"
#include "jpeg_layout.h"
#include "metadata_rewrite.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace {

using namespace quorvel;
using namespace quorvel::fuzz;
using Bytes = std::span<const std::byte>;

constexpr size_t first_read = 64 * 1024;

bool same_scan(const JpegScan& a, const JpegScan& b)
{
    if (a.index() != b.index())
        return false;
    const auto* sa = std::get_if<StartOfScan>(&a);
    const auto* sb = std::get_if<StartOfScan>(&b);
    return sa == nullptr || sa->offset == sb->offset;
}

// The head exiv2 gets: every segment up to and including the scan marker,
// found on a growing prefix as convert_file reads it. Nothing for a layout
// left to exiv2's reading of the whole file.
std::optional<Bytes> jpeg_head(Bytes image)
{
    size_t have = std::min(image.size(), first_read);
    JpegScan scan;
    for (;;) {
        scan = find_start_of_scan(image.first(have));
        if (!std::holds_alternative<NeedMoreBytes>(scan) || have >= image.size())
            break;
        have += std::min(have, image.size() - have);
    }
    // A prefix either needs more bytes or already says what the whole does.
    check(same_scan(scan, find_start_of_scan(image)), "prefix and whole file disagree on the scan");
    const auto* found = std::get_if<StartOfScan>(&scan);
    if (found == nullptr)
        return std::nullopt;
    const size_t marker_end = static_cast<size_t>(found->offset) + 2;
    check(marker_end <= have, "scan marker beyond the bytes searched");
    check(image[marker_end - 2] == std::byte{0xFF} && image[marker_end - 1] == std::byte{0xDA},
          "scan offset does not point at FF DA");
    return image.first(marker_end);
}

bool ends_with_scan_marker(Bytes bytes)
{
    return bytes.size() >= 2 && bytes[bytes.size() - 2] == std::byte{0xFF} && bytes.back() == std::byte{0xDA};
}

bool naive_end_of_image(Bytes tail)
{
    for (size_t i = 0; i + 1 < tail.size(); ++i)
        if (tail[i] == std::byte{0xFF} && tail[i + 1] == std::byte{0xD9})
            return true;
    return false;
}

void rewrite_whole(ImageType type, Bytes image)
{
    refused(Stage::rewrite_whole, type, [&] { rewrite_capture_dates(image, test_date); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const Bytes image{reinterpret_cast<const std::byte*>(data), size};
    const ImageType type = sniff_image_type(image.first(std::min(size, first_read)));
    if (type == ImageType::unsupported)
        return 0;  // refused before exiv2 sees a byte

    refused(Stage::read_input, type, [&] { read_capture_dates(image); });

    if (type != ImageType::jpeg) {
        rewrite_whole(type, image);
        return 0;
    }

    const std::optional<Bytes> head = jpeg_head(image);
    if (!head) {
        rewrite_whole(type, image);
        return 0;
    }
    const Bytes image_data = image.subspan(head->size());
    const bool complete = holds_end_of_image(image_data);
    check(complete == naive_end_of_image(image_data), "end-of-image search misses or invents a marker");
    if (!complete)
        return 0;  // cut short: convert_file refuses it

    std::optional<RewrittenImage> rewritten;
    if (refused(Stage::rewrite_head, type, [&] { rewritten.emplace(rewrite_capture_dates(*head, test_date)); }))
        return 0;
    if (!ends_with_scan_marker(rewritten->bytes())) {
        // exiv2 read the segments differently: convert_file rewrites the whole file
        rewrite_whole(type, image);
        return 0;
    }
    // The copy convert_file writes: the new segments, then the untouched image
    // data. exiv2 has read the new segments back already; it must still read
    // the same dates with the image data behind them.
    std::vector<std::byte> copy(rewritten->bytes().begin(), rewritten->bytes().end());
    copy.insert(copy.end(), image_data.begin(), image_data.end());
    CaptureDates dates;
    if (refused(Stage::read_copy, type, [&] { dates = read_capture_dates(copy); }))
        broken("exiv2 cannot read the copy it wrote");
    check(dates.original == test_date && dates.digitized == test_date, "copy does not carry the new dates");
    return 0;
}
