#pragma once

#include "test_files.h"

#include <map>
#include <string>
#include <vector>

namespace quorvel::test {

// Everything exiv2 reads from an image, as text, for comparing a source with
// its converted copy.
struct MetadataSnapshot {
    std::multimap<std::string, std::string> exif;  // key -> "type count: value"
    std::multimap<std::string, std::string> iptc;
    std::string xmp_packet;
    std::string comment;
};

MetadataSnapshot read_metadata(const Bytes& image);

// The entries that differ between two readings, one line each
// ("- key" missing, "+ key" added, "~ key" changed), values shortened.
std::vector<std::string> differences(const std::multimap<std::string, std::string>& before,
                                     const std::multimap<std::string, std::string>& after);

// The segments of a JPEG before its image data, marker by marker, and the
// bytes from the start-of-scan marker to the end.
struct JpegParts {
    std::vector<std::pair<int, Bytes>> segments;
    Bytes image_data;
};
JpegParts split_jpeg_parts(const Bytes& jpeg);

// Writes Exif entries (key -> ASCII value) into an image file with exiv2.
void add_exif_entries(const std::filesystem::path& file, const std::map<std::string, std::string>& entries);

}  // namespace quorvel::test
