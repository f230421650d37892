#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace quorvel {

// Why a photo could not be converted, in terms the user can act on. The
// values cross the worker's pipe as one byte each: keep them stable.
enum class FailureCause : std::uint8_t {
    general = 0,              // anything not listed below
    not_writable_kind = 1,    // not an image, or a kind whose metadata cannot be written
    cut_short = 2,            // the image ends before its data does
    unreadable = 3,           // the photo cannot be read
    folder_not_writable = 4,  // no permission to write in its folder
    disk_full = 5,
    name_taken = 6,           // a folder, a link or a read-only file holds the copy's name
    metadata_too_large = 7,   // the Exif block would outgrow a JPEG segment
    metadata_not_kept = 8,    // the metadata could not be written back whole
    too_long = 9,             // the photo took longer than its time limit
    library_stopped = 10,     // the metadata library crashed
    name_too_long = 11,       // "henkan" + the photo's name is longer than a name may be
};

// The largest value a cause has.
inline constexpr FailureCause last_failure_cause = FailureCause::name_too_long;

// A conversion failure that knows its cause.
class ConversionFailure : public std::runtime_error {
public:
    ConversionFailure(FailureCause cause, const std::string& what) : std::runtime_error(what), cause_(cause) {}

    FailureCause cause() const noexcept { return cause_; }

private:
    FailureCause cause_;
};

}  // namespace quorvel
