#pragma once

#include "conversion_failure.h"

namespace quorvel {

// The cause of the exception being handled: its own where it carries one,
// exiv2's errors by their code, general for anything else. Call it only
// inside a catch block.
FailureCause cause_of_current_exception();

// The system's error code of this thread (errno; GetLastError() on Windows),
// and its reset. Qt's file classes report a failure without its code, but
// leave the code of the call that failed in place: reset it before a step,
// read it as soon as the step has failed.
int last_system_error();
void clear_system_error();

// What a failure to create, write or name the copy means to the user: the
// disk is full, the folder may not be written, the name is too long, or
// (for any other code) general.
FailureCause cause_of_write_error(int system_error);

// A failure of the step of writing the copy that has just failed.
ConversionFailure write_failure(const char* what);

}  // namespace quorvel
