#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quorvel::test {

// exiftool, the independent reader the copies are checked with.
bool exiftool_available();

// Every tag exiftool reads from a file, one "[group] name : value" line each,
// with numbers as stored (-n), duplicates included (-a), its warnings
// included, and without the file system's own tags or composite tags.
std::vector<std::string> exiftool_lines(const std::filesystem::path& file);

// Such readings of many files from one run of exiftool (whose start costs
// more than reading a photo), one list for each file, in order, with the
// File group kept (the image's size and byte order, a JPEG's comment). A
// file exiftool cannot read gets its "[ExifTool] Error" line.
std::vector<std::vector<std::string>> exiftool_lines_of_files(const std::vector<std::filesystem::path>& files);

// Has exiftool write tags into a file in place ("-Tag=value" arguments);
// throws when it fails.
void exiftool_write(const std::filesystem::path& file, const std::vector<std::string>& assignments);

}  // namespace quorvel::test
