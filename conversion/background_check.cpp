#include "background_check.h"

#include "conversion_failure.h"

#include <thread>

namespace quorvel {

BackgroundCheck::BackgroundCheck(std::function<void()> check)
{
    std::packaged_task<void()> task(std::move(check));
    done_ = task.get_future();
    // detached: a check that hangs must not hold up the process's end
    std::thread(std::move(task)).detach();
}

void BackgroundCheck::wait(std::chrono::milliseconds limit)
{
    if (done_.wait_for(limit) != std::future_status::ready)
        throw ConversionFailure(FailureCause::too_long, "the copy's check did not finish in time");
    done_.get();
}

}  // namespace quorvel
