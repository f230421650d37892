#pragma once

#include <filesystem>
#include <string>

namespace quorvel::bench {

// Whether the folder's file system keeps files in memory (tmpfs, ramfs).
bool is_in_memory(const std::filesystem::path& folder);

// "disk (ext4)", "memory (tmpfs)" and the like, for the report.
std::string describe_storage(const std::filesystem::path& folder);

}  // namespace quorvel::bench
