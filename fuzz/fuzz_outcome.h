#pragma once

// What the fuzz targets count as a finding: a crash, a sanitizer report, a
// leak, a hang, or a broken check below. A thrown exiv2 or std exception is
// the conversion refusing the input, which is an expected outcome.
#include <exiv2/error.hpp>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

namespace quorvel::fuzz {

// The capture date written into every input.
inline const std::string test_date = "2021:02:03 04:05:06";

// Runs `work`; true when it threw an expected exception.
template <typename Work>
bool refused(Work&& work)
{
    try {
        work();
        return false;
    } catch (const Exiv2::AnyError&) {
        return true;
    } catch (const std::exception&) {
        return true;
    }
}

[[noreturn]] inline void broken(const char* what)
{
    std::fprintf(stderr, "broken check: %s\n", what);
    std::abort();
}

inline void check(bool holds, const char* what)
{
    if (!holds)
        broken(what);
}

}  // namespace quorvel::fuzz
