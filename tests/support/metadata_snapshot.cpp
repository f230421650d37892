/*
 * Turns an image's metadata into text through exiv2 and compares two such readings, one kind of
 * entry at a time. It also takes a JPEG apart by walking its marker segments, without exiv2, and
 * changes Exif entries in a file on disk. Errors from exiv2 reach the caller as exceptions.
 */
#include "metadata_snapshot.h"

#include "exiv2_compat.h"

#include <stdexcept>

namespace quorvel::test {

MetadataSnapshot read_metadata(const Bytes& image)
{
    ImagePtr img = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(image.data()),
                                             static_cast<Exiv2Size>(image.size()));
    img->readMetadata();
    MetadataSnapshot snapshot;
    // A key can occur more than once in an image; the multimap keeps each occurrence, in exiv2's
    // order.
    for (const auto& entry : img->exifData())
        snapshot.exif.emplace(entry.key(), std::string(entry.typeName() ? entry.typeName() : "?") + " " +
                                               std::to_string(entry.count()) + ": " + entry.toString());
    for (const auto& entry : img->iptcData())
        snapshot.iptc.emplace(entry.key(), entry.toString());
    snapshot.xmp_packet = img->xmpPacket();
    snapshot.comment = img->comment();
    return snapshot;
}

std::vector<std::string> differences(const std::multimap<std::string, std::string>& before,
                                     const std::multimap<std::string, std::string>& after)
{
    auto shorten = [](const std::string& value) { return value.size() > 60 ? value.substr(0, 60) + "..." : value; };
    auto values_of = [](const std::multimap<std::string, std::string>& entries, const std::string& key) {
        std::vector<std::string> values;
        const auto [first, last] = entries.equal_range(key);
        for (auto it = first; it != last; ++it)
            values.push_back(it->second);
        return values;
    };
    std::vector<std::string> lines;
    // Jumping to the upper bound visits each key once, so a repeated key gives one line. Its
    // values are compared as a list, order included: 1, 2 against 2, 1 counts as changed, and the
    // line shows the first value of each side.
    for (auto it = before.begin(); it != before.end(); it = before.upper_bound(it->first)) {
        const auto old_values = values_of(before, it->first);
        const auto new_values = values_of(after, it->first);
        if (new_values.empty())
            lines.push_back("- " + it->first);
        else if (new_values != old_values)
            lines.push_back("~ " + it->first + ": " + shorten(old_values.front()) + " -> " + shorten(new_values.front()));
    }
    for (auto it = after.begin(); it != after.end(); it = after.upper_bound(it->first)) {
        if (before.find(it->first) == before.end())
            lines.push_back("+ " + it->first);
    }
    return lines;
}

// `pos` stays on the 0xFF before a marker, starting past the two-byte start-of-image marker. A
// stored segment begins with its length field, which counts itself: with length 16 at `pos` 2,
// bytes 4 to 19 are kept and the next marker is at 20.
JpegParts split_jpeg_parts(const Bytes& jpeg)
{
    auto at = [&](size_t i) { return std::to_integer<int>(jpeg.at(i)); };
    JpegParts parts;
    size_t pos = 2;
    while (pos + 4 <= jpeg.size()) {
        // Extra 0xFF bytes may pad the space before a marker; this stops at the last one.
        while (at(pos + 1) == 0xFF)
            ++pos;
        const int marker = at(pos + 1);
        if (marker == 0xDA) {
            parts.image_data.assign(jpeg.begin() + static_cast<long>(pos), jpeg.end());
            return parts;
        }
        const size_t length = static_cast<size_t>((at(pos + 2) << 8) | at(pos + 3));
        parts.segments.emplace_back(marker, Bytes(jpeg.begin() + static_cast<long>(pos) + 2,
                                                  jpeg.begin() + static_cast<long>(pos + 2 + length)));
        pos += 2 + length;
    }
    throw std::runtime_error("no start of scan");
}

void add_exif_entries(const std::filesystem::path& file, const std::map<std::string, std::string>& entries)
{
    ImagePtr img = Exiv2::ImageFactory::open(file.string());
    // Reading first keeps the metadata already in the file, since writeMetadata writes back what
    // the image object holds.
    img->readMetadata();
    for (const auto& [key, value] : entries)
        img->exifData()[key] = value;
    img->writeMetadata();
}

}  // namespace quorvel::test
