#pragma once

#include <functional>
#include <string>

namespace quorvel::bench {

// Runs `work` in a forked child process, so what it allocates (and its peak
// memory) stays out of this one, and returns the text the child handed
// back. Throws when the child fails. Call it while this process has no
// other threads.
std::string run_in_child(const std::function<std::string()>& work);

}  // namespace quorvel::bench
