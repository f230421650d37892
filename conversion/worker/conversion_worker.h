#pragma once

namespace quorvel {

// The worker process's loop: reads the paths of files to convert from
// standard input, makes each one's converted copy in turn, and answers each
// on standard output. Returns the process's exit status when the input ends
// (after finishing the file in hand), or after the first file that fails:
// the files asked for after it are not touched.
int serve_conversions();

}  // namespace quorvel
