#pragma once

#include <filesystem>
#include <string>

namespace quorvel::test {

// ImageMagick's signature of the pixels it decodes from a file; empty where
// it decodes none (or is not installed).
std::string pixel_signature(const std::filesystem::path& file);

}  // namespace quorvel::test
