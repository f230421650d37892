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

// A converted copy that is complete but may still wait for the check that
// runs while the disk takes it (see write_copy). It holds the source open
// and the bytes that check reads; nothing else refers to them, so the check
// may run on another thread. Dropped, it leaves no new file.
class UncheckedCopy {
public:
    struct PendingCheck;
    UncheckedCopy(std::unique_ptr<CopyWriter> writer, std::unique_ptr<PendingCheck> check);
    UncheckedCopy(UncheckedCopy&&) noexcept;
    UncheckedCopy& operator=(UncheckedCopy&&) noexcept;
    ~UncheckedCopy();

    // Runs the check that is left, if any. Throws a ConversionFailure,
    // leaving no new file once this copy is dropped.
    PreparedCopy check() &&;

private:
    std::unique_ptr<CopyWriter> writer_;
    std::unique_ptr<PendingCheck> check_;
};

// All of the conversion of `file` but the last steps: the same image, whose
// two Exif capture dates hold the file's last-modification time in local
// time, written, its check passed or left to check(), waiting for its name.
// Where the disk takes the copy in the background (Linux, whose copy is an
// unnamed file until it is named, so a crash leaves nothing), the check of
// an edited copy is left to check(), which runs while it does; elsewhere
// every check runs before any file is made. The source is only read.
// Throws a ConversionFailure, leaving no new file.
UncheckedCopy write_copy(const std::filesystem::path& file);

// write_copy(), then check(): the copy checked, waiting for its name.
PreparedCopy prepare_copy(const std::filesystem::path& file);

// Writes the converted copy of `file` and names it (prepare_copy, then
// name()), so a failure (thrown) leaves no new file and leaves an earlier
// copy untouched. `on_writing`, where given, is called once the new metadata
// is ready and checked, when what is left is writing the copy to the disk
// and naming it (the copy may already be partly written).
void convert_file(const std::filesystem::path& file, const std::function<void()>& on_writing = {});

}  // namespace quorvel
