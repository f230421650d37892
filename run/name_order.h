#pragma once

#include <filesystem>
#include <vector>

namespace quorvel {

// Puts the chosen files in the order Explorer lists a folder by name:
// numbers inside names compared as numbers (IMG_9 before IMG_10), letter
// case ignored, Japanese names in the Japanese collation. The same rule on
// every platform, whatever order the file dialog handed them back in.
void sort_in_name_order(std::vector<std::filesystem::path>& files);

}  // namespace quorvel
