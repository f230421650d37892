/*
 * Runs exiftool through the shell and turns what it prints into lines for each file. The readers
 * take its output through a pipe and ignore its exit status, while the check for its presence and
 * the writer go by that status alone. A reading of many files is matched back to them by heading
 * lines, which must come in the order the files were given.
 */
#include "exiftool_reading.h"

#include "temp_dir.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace quorvel::test {
namespace {

// Single quotes keep everything literal except a single quote, so each one closes the string, adds
// an escaped quote and reopens it: a'b becomes 'a'\''b'.
std::string quoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string output_of(const std::string& command)
{
    // The deleter closes the pipe and waits for the command on every way out, a throw included.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe)
        throw std::runtime_error("cannot run " + command);
    std::string output;
    std::array<char, 4096> buffer{};
    // A line longer than 4095 characters arrives in pieces, which join up again here.
    while (fgets(buffer.data(), buffer.size(), pipe.get()))
        output += buffer.data();
    return output;
}

}  // namespace

bool exiftool_available()
{
    // The shell gives a nonzero status when it finds no such program, so a missing exiftool means
    // false, not an exception.
    return std::system("exiftool -ver >/dev/null 2>&1") == 0;
}

std::vector<std::string> exiftool_lines(const std::filesystem::path& file)
{
    const std::string output = output_of("exiftool -a -G1 -s -n -e -x System:all -x File:all "
                                         "-x ExifTool:ExifToolVersion " +
                                         quoted(file.string()) + " 2>&1");
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(output.substr(start, end - start));
    return lines;
}

std::vector<std::vector<std::string>> exiftool_lines_of_files(const std::vector<std::filesystem::path>& files)
{
    std::vector<std::vector<std::string>> readings(files.size());
    if (files.empty())
        return readings;
    // the names go in a file of arguments, one a line, past the shell
    const TempDir dir;
    const std::filesystem::path arguments = dir / "files.args";
    {
        // The inner scope closes the stream, so the names are written out before exiftool opens
        // the file.
        std::ofstream out(arguments, std::ios::binary);
        for (const std::filesystem::path& file : files)
            out << file.string() << '\n';
        if (!out)
            throw std::runtime_error("cannot write " + arguments.string());
    }
    const std::string output = output_of("exiftool -a -G1 -s -n -e -x System:all -x ExifTool:ExifToolVersion -@ " +
                                         quoted(arguments.string()) + " 2>/dev/null");
    // each file's lines follow a "======== name" line, where there are
    // several files; a count of the files read ends the output
    const std::string heading = "======== ";
    std::size_t file = 0;
    bool started = files.size() == 1;
    size_t start = 0;
    for (size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = output.substr(start, end - start);
        if (line.rfind(heading, 0) == 0) {
            // The first of several headings leaves the index at 0 and later ones advance it; with
            // a single file, any heading takes it to 1 and throws below.
            if (started || files.size() == 1)
                ++file;
            started = true;
            if (file >= files.size() || line.substr(heading.size()) != files[file].string())
                throw std::runtime_error("exiftool read an unexpected file: " + line);
        } else if (started && !line.empty() && line[0] != ' ') {
            readings[file].push_back(line);
        }
    }
    // For three files the index must end at 2, so a missing heading throws instead of leaving an
    // empty reading.
    if (!started || file + 1 != files.size())
        throw std::runtime_error("exiftool did not read every file");
    return readings;
}

void exiftool_write(const std::filesystem::path& file, const std::vector<std::string>& assignments)
{
    std::string command = "exiftool -q -q -overwrite_original";
    for (const std::string& assignment : assignments)
        command += " " + quoted(assignment);
    command += " " + quoted(file.string()) + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("exiftool could not write " + file.string());
}

}  // namespace quorvel::test
