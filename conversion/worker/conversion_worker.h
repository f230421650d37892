#pragma once

#include "copy_namer.h"

namespace quorvel {

// The worker process's loop: reads the paths of files to convert from
// standard input, makes each one's converted copy in turn, and answers each
// on standard output, in order. While one copy is flushed and named, the
// next one is checked and the file after it is read and written ahead; a
// copy is named, and its file answered for, only after the one before, and
// only once its check has passed. Returns the process's exit status when the
// input ends (after finishing the file in hand: one converted ahead when the
// input ended is dropped), or after the first file that fails: no copy of a
// file after it is named.
int serve_conversions();

// The same loop, with each copy named by `name_copy`.
int serve_conversions(const NameCopy& name_copy);

}  // namespace quorvel
