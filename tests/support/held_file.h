#pragma once

#include <filesystem>

namespace quorvel::test {

// A file held shut, as a photo on a stalled drive is: whoever opens it
// waits in the kernel until it is let go (or until the kernel's lease break
// time, 45 s by default, has passed). Linux only, through a write lease;
// the test process must own the file and have it open nowhere else.
class HeldFile {
public:
    // Throws std::system_error where the file system takes no leases.
    explicit HeldFile(const std::filesystem::path& file);
    ~HeldFile();
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    // Whether another process has tried to open it since.
    bool opened() const;
    // Lets whoever waits go on; the file is no longer held.
    void let_go();

private:
    int fd_ = -1;
};

}  // namespace quorvel::test
