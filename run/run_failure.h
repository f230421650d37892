#pragma once

#include "conversion_failure.h"

#include <cstddef>
#include <filesystem>
#include <optional>

namespace quorvel {

// Where and why a run stopped, for the failure pop-up.
struct RunFailure {
    // the photo it stopped at, as the dialog gave it; none for a failure
    // outside the file work (a dialog, a message box)
    std::optional<std::filesystem::path> file;
    FailureCause cause = FailureCause::general;
    std::size_t converted = 0;  // photos converted before it
    std::size_t total = 0;      // photos chosen for the run
};

}  // namespace quorvel
