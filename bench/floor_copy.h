#pragma once

#include <filesystem>

namespace quorvel::bench {

// The floor the conversion is measured against: copies `file` whole to its
// converted copy's name the way the conversion writes (QSaveFile, the
// source's permissions, append_file_range, commit with its flush to disk and
// rename), minus all metadata work.
void copy_to_converted_name(const std::filesystem::path& file);

}  // namespace quorvel::bench
