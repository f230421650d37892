#include "test_files.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <stdexcept>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorvel::test {

Bytes read_bytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + file.string());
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
    return std::filesystem::is_directory(dir, ec) ? dir : std::filesystem::path();
}

std::vector<std::string> fixture_names()
{
    std::vector<std::string> names;
    if (fixtures_dir().empty())
        return names;
    for (const auto& entry : std::filesystem::directory_iterator(fixtures_dir()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::filesystem::path place_fixture(const std::string& name, const std::filesystem::path& folder)
{
    const auto target = folder / name;
    std::filesystem::copy_file(fixtures_dir() / name, target, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(target, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                             std::filesystem::perms::group_read | std::filesystem::perms::others_read);
    return target;
}

void set_mtime(const std::filesystem::path& file, long long seconds, long nanoseconds)
{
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

std::set<std::string> names_in(const std::filesystem::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

void use_time_zone(const char* tz)
{
    setenv("TZ", tz, 1);
    tzset();
}

}  // namespace quorvel::test
