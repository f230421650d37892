#pragma once

#include <cstddef>
#include <filesystem>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

namespace quorvel::test {

using Bytes = std::vector<std::byte>;

Bytes read_bytes(const std::filesystem::path& file);
void write_bytes(const std::filesystem::path& file, const Bytes& bytes);
Bytes bytes_of(const std::string& text);
Bytes bytes_of(std::initializer_list<int> values);

// The folder of real camera photos, or "" where it is missing.
std::filesystem::path fixtures_dir();
std::vector<std::string> fixture_names();

// Copies a fixture photo into `folder` (fixtures are read-only) and returns
// the copy's path.
std::filesystem::path place_fixture(const std::string& name, const std::filesystem::path& folder);

// Sets a file's modification time to `seconds` + `nanoseconds` since the epoch.
void set_mtime(const std::filesystem::path& file, long long seconds, long nanoseconds = 0);
// A file's modification time in nanoseconds since the epoch.
long long mtime_ns(const std::filesystem::path& file);

// The names in a folder, in UTF-8.
std::set<std::string> names_in(const std::filesystem::path& folder);

// Paths and UTF-8 text. Windows' narrow paths are in the ANSI code page, so
// a name in a plain string literal turns into something else there.
std::filesystem::path path_from_utf8(const std::string& text);
std::string utf8_of(const std::filesystem::path& path);

// Puts this process under the time zone `tz` (an IANA name) and returns
// true. On Windows the zone is the machine's and cannot be changed by a test:
// returns whether it is `tz`.
bool use_time_zone(const char* tz);

}  // namespace quorvel::test

#define QUORVEL_REQUIRE_FIXTURES()                                                                       \
    do {                                                                                                 \
        if (::quorvel::test::fixtures_dir().empty())                                                     \
            GTEST_SKIP() << "camera photos not found at " QUORVEL_FIXTURES_DIR " (shared fixtures absent)"; \
    } while (0)

// Skips the test where its time zone cannot be put in force (on Windows, a
// machine set to another zone).
#define QUORVEL_REQUIRE_TIME_ZONE(tz)                                                               \
    do {                                                                                            \
        if (!::quorvel::test::use_time_zone(tz))                                                    \
            GTEST_SKIP() << "the machine's time zone is not " << (tz) << " (Windows: set it, or run " \
                            "under wine with TZ=" << (tz) << ")";                                     \
    } while (0)
