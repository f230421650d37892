#pragma once

#include "conversion_failure.h"

#include <functional>
#include <optional>
#include <ostream>

namespace quorvel {

// Names a cause in test messages.
void PrintTo(FailureCause cause, std::ostream* out);

namespace test {

// Runs `work`: the cause of what it threw, nothing when it returned.
std::optional<FailureCause> failure_of(const std::function<void()>& work);

}  // namespace test
}  // namespace quorvel
