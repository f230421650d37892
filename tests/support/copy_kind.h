#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace quorvel::test {

// How the conversion made `copy` of `source`, with `date` as the new dates:
// nothing for the editor to edit means exiv2 rewrote it ("rewritten"); edits
// that only overwrite leave it in place ("in_place"); otherwise the copy has
// a new Exif block ("exif_added") or a grown one ("appended"). A copy that is
// not exactly the source with the editor's edits is described as such.
std::string copy_kind(std::span<const std::byte> source, std::span<const std::byte> copy, const std::string& date);

}  // namespace quorvel::test
