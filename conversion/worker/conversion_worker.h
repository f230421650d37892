#pragma once

#include "copy_namer.h"

namespace quorvel {

// The worker process's loop: reads the paths of files to convert from
// standard input, makes each one's converted copy in turn, and answers each
// on standard output, in order. While one copy is flushed and named, the
// next file is converted ahead; its copy is named, and the file answered
// for, only after the one before. Returns the process's exit status when the
// input ends (after finishing the file in hand: one converted ahead when the
// input ended is dropped), or after the first file that fails: no copy of a
// file after it is named.
int serve_conversions();

// The same loop, with each copy named by `name_copy`.
int serve_conversions(const NameCopy& name_copy);

}  // namespace quorvel
