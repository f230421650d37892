#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quorvel::bench {

// The photos of one set and their sizes, in name order.
struct PhotoSet {
    std::string name;
    std::filesystem::path folder;
    std::vector<std::filesystem::path> files;
    std::uint64_t total_bytes = 0;
    std::uint64_t largest_bytes = 0;
};

// The still images in `folder` (by extension), leaving out converted copies.
PhotoSet list_photo_set(const std::filesystem::path& folder, const std::string& name);

// The sets under `folder`: its subfolders photos/, small/ and chat/ where present,
// otherwise the folder itself as one set named after it.
std::vector<PhotoSet> find_photo_sets(const std::filesystem::path& folder);

// Clears the way for the next run over the set: empties every converted copy
// in the set's folder and moves it, its name prefixed with `tag`, into a
// subfolder. The emptied files keep their inodes until
// remove_converted_copies, because ext4 makes creating files slower while
// many inodes were freed in the last minute, which no user would see.
void set_aside_converted_copies(const PhotoSet& set, const std::string& tag);

// Removes the converted copies in the set's folder and those set aside.
void remove_converted_copies(const PhotoSet& set);

}  // namespace quorvel::bench
