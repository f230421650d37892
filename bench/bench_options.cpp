/*
 * Turns the command line into a BenchOptions and holds the help text. parse_options walks the
 * arguments once, left to right, with count_value checking the numbers; rules that involve several
 * options are checked after the loop, when their order on the command line no longer matters. Bad
 * usage leaves as std::invalid_argument, whose text main prints above usage_text.
 */
#include "bench_options.h"

#include <stdexcept>
#include <string_view>

namespace quorvel::bench {
namespace {

// The minimum is inclusive: --rounds passes 1, so "--rounds 0" is refused, while the three set
// counts pass 0, which skips that set.
int count_value(std::string_view option, const char* text, int minimum)
{
    std::size_t used = 0;
    int value = 0;
    // std::stoi throws on text that starts with no number and on a number too large for int. Both
    // end with used at 0 and so give the same message as a value below the minimum.
    try {
        value = std::stoi(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    // stoi stops at the first character it cannot use, so the text counts only if it stopped at
    // the terminator: "12" and "12x" both leave used at 2, but the second has 'x' there and is
    // refused.
    if (used == 0 || text[used] != '\0' || value < minimum)
        throw std::invalid_argument(std::string(option) + " needs a whole number of at least " +
                                    std::to_string(minimum));
    return value;
}

}  // namespace

BenchOptions parse_options(int argc, char** argv)
{
    BenchOptions options;
    options.camera_photo = QUORVEL_CAMERA_PHOTO;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Takes the next argument by advancing the loop's own i, so the loop does not see it again
        // as an option or folder. It is taken whatever it looks like, even with a leading dash.
        auto value = [&]() -> const char* {
            if (i + 1 >= argc)
                throw std::invalid_argument(std::string(arg) + " needs a value");
            return argv[++i];
        };
        // The dash test has to follow the named options and precede the folder: a folder whose
        // name starts with a dash must be given as ./-name.
        if (arg == "-h" || arg == "--help")
            options.help = true;
        else if (arg == "--generate")
            options.generate_only = true;
        else if (arg == "--photos")
            options.photos = count_value(arg, value(), 0);
        else if (arg == "--small")
            options.small = count_value(arg, value(), 0);
        else if (arg == "--chat")
            options.chat = count_value(arg, value(), 0);
        else if (arg == "--rounds")
            options.rounds = count_value(arg, value(), 1);
        else if (arg == "--tmp")
            options.temporary_parent = value();
        else if (arg == "--keep")
            options.keep_temporary = true;
        else if (arg == "--in-process")
            options.in_process = true;
        else if (arg == "--worker")
            options.worker = value();
        else if (arg == "--exif-from")
            options.camera_photo = value();
        else if (arg.starts_with("-"))
            throw std::invalid_argument("unknown option " + std::string(arg));
        else if (options.folder.empty())
            options.folder = arg;
        else
            throw std::invalid_argument("only one folder can be given");
    }
    if (options.in_process && !options.worker.empty())
        throw std::invalid_argument("--in-process and --worker exclude each other");
    if (options.generate_only && options.folder.empty())
        throw std::invalid_argument("--generate needs the folder to write the sets into");
    // The counts matter only when sets are generated. With a FOLDER to measure, three zeros are
    // accepted.
    if ((options.generate_only || options.folder.empty()) && options.photos == 0 && options.small == 0 &&
        options.chat == 0)
        throw std::invalid_argument("--photos 0, --small 0 and --chat 0 leave nothing to generate");
    return options;
}

std::string usage_text()
{
    // The defaults quoted here are plain text; keep them equal to the initializers in
    // BenchOptions.
    return "usage: quorvel-bench [options] [FOLDER]\n"
           "       quorvel-bench --generate FOLDER [--photos N] [--small N] [--chat N]\n"
           "\n"
           "Converts photo sets as the window does, in a worker process per run, and times\n"
           "it against plain copies with the same flush to disk: the floor, built like the worker (one thread\n"
           "copies each file, a second flushes and names the copy before it), and the serial floor (each copy\n"
           "flushed and named before the next). FOLDER holds the sets as subfolders\n"
           "photos/, small/ and chat/; a folder without them is measured as one set. Without a\n"
           "FOLDER the sets are generated into a temporary folder, removed afterwards.\n"
           "\n"
           "  --generate      only write the sets into FOLDER\n"
           "  --photos N      12-megapixel photos to generate (default 200)\n"
           "  --small N       small photos to generate (default 1000)\n"
           "  --chat N        small pictures without Exif, as saved from chat apps, to\n"
           "                  generate (default 1000)\n"
           "  --rounds N      rounds of the floors and conversion per set (default 5)\n"
           "  --tmp DIR       where the temporary folder goes (default /tmp, on disk)\n"
           "  --keep          keep the temporary folder\n"
           "  --in-process    convert in the bench's own process, without the worker\n"
           "  --worker PROG   convert through another build's worker, PROG --conversion-worker\n"
           "                  (an earlier quorvel or quorvel-bench), to compare builds\n"
           "  --exif-from F   the camera photo whose metadata the generated photos get\n";
}

}  // namespace quorvel::bench
