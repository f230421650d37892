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

// The names in a folder.
std::set<std::string> names_in(const std::filesystem::path& folder);

// Sets TZ for this process (and re-reads it).
void use_time_zone(const char* tz);

}  // namespace quorvel::test

#define QUORVEL_REQUIRE_FIXTURES()                                                                       \
    do {                                                                                                 \
        if (::quorvel::test::fixtures_dir().empty())                                                     \
            GTEST_SKIP() << "camera photos not found at " QUORVEL_FIXTURES_DIR " (shared fixtures absent)"; \
    } while (0)
