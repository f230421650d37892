#pragma once

#include "conversion_failure.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// What every check of a copy's layout compares with: bytes against bytes.
namespace quorvel::byte_comparison {

using Bytes = std::span<const std::byte>;

// A copy whose layout is not its source's is not written.
[[noreturn]] inline void differs(const std::string& what)
{
    throw ConversionFailure(FailureCause::metadata_not_kept, "the copy's layout differs from the source's: " + what);
}

inline bool same(Bytes a, Bytes b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// `length` bytes of `file` from `offset`, which the caller has bounded.
inline Bytes part(Bytes file, std::uint64_t offset, std::uint64_t length)
{
    return file.subspan(static_cast<size_t>(offset), static_cast<size_t>(length));
}

}  // namespace quorvel::byte_comparison
