/*
 * Runs ImageMagick's identify through a pipe and returns what it prints, or an empty string; the
 * path must hold no single quote.
 */
#include "pixel_signature.h"

#include <cstdio>
#include <memory>

namespace quorvel::test {

std::string pixel_signature(const std::filesystem::path& file)
{
    const std::string command = "identify -quiet -format '%#' '" + file.string() + "' 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    char buffer[256];
    while (pipe && fgets(buffer, sizeof buffer, pipe.get()))
        out += buffer;
    return out;
}

}  // namespace quorvel::test
