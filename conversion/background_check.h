#pragma once

#include <chrono>
#include <functional>
#include <future>

namespace quorvel {

// A check that runs on a thread of its own while the caller goes on with
// the work it checks (writing and flushing a copy), and is waited for before
// that work is made final. What the check reads it must own.
class BackgroundCheck {
public:
    // Starts `check` at once; it passes by returning and fails by throwing.
    explicit BackgroundCheck(std::function<void()> check);

    // Returns once the check has passed, and rethrows its failure. One still
    // running after `limit` fails with the cause too_long, and is left to
    // end with the process.
    void wait(std::chrono::milliseconds limit);

private:
    std::future<void> done_;
};

}  // namespace quorvel
