#pragma once

namespace quorvel {

// The worker process's loop: reads the paths of files to convert from
// standard input, makes each one's converted copy, and answers each on
// standard output. Returns the process's exit status when the input ends.
int serve_conversions();

}  // namespace quorvel
