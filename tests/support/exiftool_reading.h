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

// Has exiftool write tags into a file in place ("-Tag=value" arguments);
// throws when it fails.
void exiftool_write(const std::filesystem::path& file, const std::vector<std::string>& assignments);

}  // namespace quorvel::test
