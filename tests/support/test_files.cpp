/*
 * File helpers for the tests: whole-file reading and writing, copies of the fixture photos,
 * modification times, UTF-8 names and the time zone. Times and zones have one version for Windows
 * and one for POSIX, with the same signatures. The time functions go straight to the system calls,
 * and mtime_ns reads back what set_mtime set, as finely as the file system stores it.
 */
#include "test_files.h"

#include "path_text.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace quorvel::test {

Bytes read_bytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + file.string());
    // The stream buffer iterators take the bytes as they are, white space included; an empty file
    // gives an empty vector.
    std::vector<char> chars((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Bytes bytes(chars.size());
    std::transform(chars.begin(), chars.end(), bytes.begin(), [](char c) { return std::byte(c); });
    return bytes;
}

void write_bytes(const std::filesystem::path& file, const Bytes& bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

Bytes bytes_of(const std::string& text)
{
    Bytes bytes(text.size());
    std::transform(text.begin(), text.end(), bytes.begin(), [](char c) { return std::byte(c); });
    return bytes;
}

Bytes bytes_of(std::initializer_list<int> values)
{
    Bytes bytes;
    for (int v : values)
        bytes.push_back(std::byte(v));
    return bytes;
}

std::filesystem::path fixtures_dir()
{
    const std::filesystem::path dir = QUORVEL_FIXTURES_DIR;
    std::error_code ec;
    // With the error code a missing folder gives an empty path instead of an exception, which
    // fixture_names and QUORVEL_REQUIRE_FIXTURES test for.
    return std::filesystem::is_directory(dir, ec) ? dir : std::filesystem::path();
}

std::vector<std::string> fixture_names()
{
    std::vector<std::string> names;
    if (fixtures_dir().empty())
        return names;
    for (const auto& entry : std::filesystem::directory_iterator(fixtures_dir()))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no set order; sorting gives the same list on each run.
    std::sort(names.begin(), names.end());
    return names;
}

std::filesystem::path place_fixture(const std::string& name, const std::filesystem::path& folder)
{
    const auto target = folder / name;
    std::filesystem::copy_file(fixtures_dir() / name, target, std::filesystem::copy_options::overwrite_existing);
    // copy_file carries the source's permissions over, so the copy of a read-only photo would be
    // read-only too. This replaces them with 0644.
    std::filesystem::permissions(target, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                             std::filesystem::perms::group_read | std::filesystem::perms::others_read);
    return target;
}

#ifdef _WIN32

namespace {

// FILETIME counts 100 ns from 1601, the file system's own clock; the tests
// set and read it past the C and C++ libraries under test.
constexpr long long seconds_from_1601_to_1970 = 11644473600LL;

// Holds a Windows handle for one scope. When the constructor throws, the destructor does not run,
// so only a valid handle is closed. FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open
// folders as well as files.
struct OpenFile {
    explicit OpenFile(const std::filesystem::path& file, DWORD access)
        : handle(CreateFileW(long_path_form(file).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr))
    {
        if (handle == INVALID_HANDLE_VALUE)
            throw std::runtime_error("cannot open " + file.string());
    }
    ~OpenFile() { CloseHandle(handle); }
    HANDLE handle;
};

}  // namespace

void set_mtime(const std::filesystem::path& file, long long seconds, long nanoseconds)
{
    // Anything under 100 ns is dropped: 1 s and 250 ns become 116444736010000002 ticks, which
    // mtime_ns reads back as 1000000200.
    const long long ticks = (seconds + seconds_from_1601_to_1970) * 10'000'000LL + nanoseconds / 100;
    const FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(static_cast<unsigned long long>(ticks) >> 32)};
    const OpenFile opened(file, FILE_WRITE_ATTRIBUTES);
    // The null pointer leaves the creation time alone; last access and last write both get the new
    // time.
    if (!SetFileTime(opened.handle, nullptr, &time, &time))
        throw std::runtime_error("cannot set the time of " + file.string());
}

long long mtime_ns(const std::filesystem::path& file)
{
    FILETIME time{};
    const OpenFile opened(file, FILE_READ_ATTRIBUTES);
    if (!GetFileTime(opened.handle, nullptr, nullptr, &time))
        throw std::runtime_error("cannot read the time of " + file.string());
    // The high half is widened to 64 bits before the shift, which would otherwise lose it.
    const auto ticks = static_cast<long long>((static_cast<unsigned long long>(time.dwHighDateTime) << 32) |
                                              time.dwLowDateTime);
    return (ticks - seconds_from_1601_to_1970 * 10'000'000LL) * 100;
}

#else

void set_mtime(const std::filesystem::path& file, long long seconds, long nanoseconds)
{
    // The first entry is the access time and the second the modification time; both are set alike.
    // `nanoseconds` has to be from 0 to 999999999, or the call fails.
    struct timespec times[2];
    times[0].tv_sec = static_cast<time_t>(seconds);
    times[0].tv_nsec = nanoseconds;
    times[1] = times[0];
    if (utimensat(AT_FDCWD, file.c_str(), times, 0) != 0)
        throw std::runtime_error("cannot set the time of " + file.string());
}

long long mtime_ns(const std::filesystem::path& file)
{
    struct stat st {};
    if (stat(file.c_str(), &st) != 0)
        throw std::runtime_error("cannot stat " + file.string());
    return static_cast<long long>(st.st_mtim.tv_sec) * 1'000'000'000LL + st.st_mtim.tv_nsec;
}

#endif

std::set<std::string> names_in(const std::filesystem::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(utf8_of(entry.path().filename()));
    return names;
}

std::filesystem::path path_from_utf8(const std::string& text)
{
    // The char8_t string tells the path that the text is UTF-8, whatever the platform's narrow
    // encoding is.
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string utf8_of(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

#ifdef _WIN32

bool use_time_zone(const char* tz)
{
    // The Windows names of the zones the tests use.
    static const std::map<std::string, std::set<std::wstring>> windows_names = {
        {"UTC", {L"UTC", L"Coordinated Universal Time", L"Greenwich Standard Time"}},
        {"Asia/Tokyo", {L"Tokyo Standard Time"}},
        {"America/New_York", {L"Eastern Standard Time"}},
    };
    // TimeZoneKeyName is the zone's registry key, which stays the same in each display language,
    // unlike the standard name. A `tz` without an entry in the table gives false.
    DYNAMIC_TIME_ZONE_INFORMATION zone{};
    if (GetDynamicTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID)
        return false;
    const auto names = windows_names.find(tz);
    return names != windows_names.end() && names->second.count(zone.TimeZoneKeyName) > 0;
}

#else

bool use_time_zone(const char* tz)
{
    setenv("TZ", tz, 1);
    // tzset makes the C library take up the new TZ at once. The setting stays for the rest of the
    // process, so a later test inherits it.
    tzset();
    return true;
}

#endif

}  // namespace quorvel::test
