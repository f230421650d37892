#pragma once

#include "conversion_failure.h"
#include "converted_copy.h"

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace quorvel {

// How a prepared copy is flushed and named: PreparedCopy::name(), or a
// stand-in that fails or takes its time.
using NameCopy = std::function<void(const std::filesystem::path& file, PreparedCopy& copy)>;

// Names prepared copies one at a time, on a thread of its own, so that the
// next photo can be converted while the disk takes the last one's copy.
// `named` is told, on that thread, the outcome of each copy (nothing when it
// is named, the failure's cause when not) once nothing of a failed copy is
// left; a wait() returns only after that.
class CopyNamer {
public:
    CopyNamer(NameCopy name, std::function<void(std::optional<FailureCause> failure)> named);
    // Waits for the copy in hand, if any.
    ~CopyNamer();
    CopyNamer(const CopyNamer&) = delete;
    CopyNamer& operator=(const CopyNamer&) = delete;

    // Whether a copy is being named.
    bool busy();

    // Waits until no copy is being named. False once one has failed.
    bool wait();

    // Starts naming `copy`, the copy of `file`. Only after a wait() that
    // returned true.
    void hand(const std::filesystem::path& file, PreparedCopy copy);

private:
    void serve();

    NameCopy name_;
    std::function<void(std::optional<FailureCause>)> named_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<std::pair<std::filesystem::path, PreparedCopy>> in_hand_;
    bool failed_ = false;
    bool ending_ = false;
    std::thread thread_;
};

}  // namespace quorvel
