/*
 * Turns whatever a piece of work throws into a FailureCause that tests can compare, and prints
 * such causes by name instead of by number.
 */
#include "failure_of.h"

#include "failure_cause_of.h"

namespace quorvel {

void PrintTo(FailureCause cause, std::ostream* out)
{
    static const char* const names[] = {
        "general",   "not_writable_kind",  "cut_short",         "unreadable", "folder_not_writable", "disk_full",
        "name_taken", "metadata_too_large", "metadata_not_kept", "too_long",   "library_stopped",     "name_too_long",
    };
    // The cause's value is the index into names, so a new cause needs its name at the matching
    // position.
    static_assert(std::size(names) == static_cast<std::size_t>(last_failure_cause) + 1);
    *out << names[static_cast<std::size_t>(cause)];
}

namespace test {

std::optional<FailureCause> failure_of(const std::function<void()>& work)
{
    try {
        work();
        return std::nullopt;
    } catch (...) {
        return cause_of_current_exception();
    }
}

}  // namespace test
}  // namespace quorvel
