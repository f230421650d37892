#include "background_check.h"

#include "conversion_failure.h"
#include "failure_of.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

namespace quorvel {
namespace {

using namespace std::chrono_literals;

// The check runs while the caller works, and what it finds reaches the
// caller's wait: a pass, its own failure, or a hang cut off by the limit.
TEST(BackgroundCheck, RunsBesideTheCallerAndHandsItsOutcomeToTheWait)
{
    struct Case {
        const char* what;
        std::function<void()> check;
        std::optional<FailureCause> failure;
    };
    auto release = std::make_shared<std::atomic<bool>>(false);
    const Case cases[] = {
        {"passes", [] {}, std::nullopt},
        {"finds the dates missing",
         [] { throw ConversionFailure(FailureCause::metadata_not_kept, "dates missing"); },
         FailureCause::metadata_not_kept},
        {"meets an exception of the library", [] { throw std::runtime_error("corrupt block"); },
         FailureCause::general},
        {"hangs",
         [release] {
             while (!*release)
                 std::this_thread::sleep_for(1ms);
         },
         FailureCause::too_long},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto started = std::chrono::steady_clock::now();
        BackgroundCheck check(c.check);
        EXPECT_EQ(test::failure_of([&] { check.wait(200ms); }), c.failure);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    }
    *release = true;
}

// The caller does not wait for the check to start its own work: both run at
// once.
TEST(BackgroundCheck, RunsWhileTheCallerWorks)
{
    auto caller_working = std::make_shared<std::atomic<bool>>(false);
    auto seen = std::make_shared<std::atomic<bool>>(false);
    BackgroundCheck check([caller_working, seen] {
        for (int i = 0; i < 2000 && !*caller_working; ++i)
            std::this_thread::sleep_for(1ms);
        *seen = caller_working->load();
    });
    *caller_working = true;
    check.wait(5s);
    EXPECT_TRUE(*seen);
}

}  // namespace
}  // namespace quorvel
