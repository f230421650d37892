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

// Names prepared copies one at a time, on a thread of their own, so that the
// next photo can be converted while the disk takes the last one's copy.
// `named` is told, on that thread, the outcome of each copy (nothing when it
// is named, the failure's cause when not) once nothing of a failed copy is
// left; a wait() returns only after that. One copy may wait behind the one
// being named, so that the namer goes on to it without waiting for the
// thread that handed it over.
class CopyNamer {
public:
    CopyNamer(NameCopy name, std::function<void(std::optional<FailureCause> failure)> named);
    // Waits for the copies in hand, if any.
    ~CopyNamer();
    CopyNamer(const CopyNamer&) = delete;
    CopyNamer& operator=(const CopyNamer&) = delete;

    // Whether a copy is being named or waits to be.
    bool busy();

    // Waits until no copy is being named or waits to be. False once one has
    // failed, or one was dropped at its start.
    bool wait();

    // Decides, on the namer's thread, once the copy before is named and
    // that was told, whether a copy handed over is flushed and named (true)
    // or dropped, which ends the naming as a failure does.
    using Start = std::function<bool()>;

    // Starts naming `copy`, the copy of `file`, once the copy in hand (if
    // any) is named and `start` says so; waits while another copy waits
    // behind the one in hand. False, with `copy` dropped, once a copy has
    // failed or was dropped at its start.
    bool hand(const std::filesystem::path& file, PreparedCopy copy, Start start = [] { return true; });

private:
    struct Handed {
        std::filesystem::path file;
        PreparedCopy copy;
        Start start;
    };

    void serve();

    NameCopy name_;
    std::function<void(std::optional<FailureCause>)> named_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<Handed> in_hand_;
    std::optional<Handed> next_;
    bool failed_ = false;
    bool ending_ = false;
    std::thread thread_;
};

}  // namespace quorvel
