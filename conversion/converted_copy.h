#pragma once

#include <filesystem>
#include <functional>
#include <memory>

namespace quorvel {

// The prefix that names a converted copy.
inline constexpr const char* copy_prefix = "henkan";

// "henkan" + the file's name, in the file's own folder.
std::filesystem::path converted_copy_path(const std::filesystem::path& file);

class CopyWriter;

// A converted copy that is complete and has passed its check, but has no
// name yet: an unnamed file (Linux) or a temporary file beside the copy's
// name, which the disk may still be taking. Dropped before name(), it
// leaves no new file and an earlier copy untouched.
class PreparedCopy {
public:
    explicit PreparedCopy(std::unique_ptr<CopyWriter> writer);
    PreparedCopy(PreparedCopy&&) noexcept;
    PreparedCopy& operator=(PreparedCopy&&) noexcept;
    ~PreparedCopy();

    // Waits until the disk holds the whole copy, then gives it the copy's
    // name, replacing an earlier copy. Throws (a full disk, a failing one)
    // without naming it.
    void name();

private:
    std::unique_ptr<CopyWriter> writer_;
};

// All of the conversion of `file` but the last step: the same image, whose
// two Exif capture dates hold the file's last-modification time in local
// time, written and checked, waiting for its name. The source is only read.
// Throws a ConversionFailure, leaving no new file.
PreparedCopy prepare_copy(const std::filesystem::path& file);

// Writes the converted copy of `file` and names it (prepare_copy, then
// name()), so a failure (thrown) leaves no new file and leaves an earlier
// copy untouched. `on_writing`, where given, is called once the new metadata
// is ready and checked, when what is left is writing the copy to the disk
// and naming it (the copy may already be partly written).
void convert_file(const std::filesystem::path& file, const std::function<void()>& on_writing = {});

}  // namespace quorvel
