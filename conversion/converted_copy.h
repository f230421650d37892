#pragma once

#include <filesystem>
#include <functional>

namespace quorvel {

// The prefix that names a converted copy.
inline constexpr const char* copy_prefix = "henkan";

// "henkan" + the file's name, in the file's own folder.
std::filesystem::path converted_copy_path(const std::filesystem::path& file);

// Writes the converted copy of `file`: the same image, whose two Exif capture
// dates hold the file's last-modification time in local time. The copy is
// built in a temporary file beside it and takes the copy's name only once it
// is complete, so a failure (thrown) leaves no new file and leaves an earlier
// copy untouched. The source is only read. `on_writing`, where given, is
// called once the new metadata is ready and checked, when what is left is
// writing the copy to the disk and naming it (the copy may already be
// partly written).
void convert_file(const std::filesystem::path& file, const std::function<void()>& on_writing = {});

}  // namespace quorvel
