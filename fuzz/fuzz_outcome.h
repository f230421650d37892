#pragma once

// What the fuzz targets count as a finding: a crash, a sanitizer report, a
// leak, a hang, or a broken check below. A thrown exiv2 or std exception is
// the conversion refusing the input, which is an expected outcome.
#include "conversion_failure.h"
#include "image_type.h"

#include <exiv2/error.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

namespace quorvel::fuzz {

// The capture date written into every input.
inline const std::string test_date = "2021:02:03 04:05:06";

// The steps whose outcome is told apart.
enum class Stage {
    read_input,
    rewrite_head,
    rewrite_whole,
    read_copy,
    convert_file,
    edit,        // exif_date_edits on the input
    edit_again,  // exif_date_edits on the edited input
    edit_tiff,   // tiff_date_edits on the raw input
    read_block,  // exiv2 on the edited Exif block alone
    count
};

constexpr int image_types = static_cast<int>(ImageType::heif) + 1;
constexpr int exiv2_codes = 128;
// 0: done, 1: refused by our code (a std exception), 2 + n: exiv2's error n,
// or for the editor's steps the cause n of its ConversionFailure
constexpr int outcomes = 2 + exiv2_codes;

// Debian's exiv2 carries no coverage instrumentation, so libFuzzer would keep
// no input for reaching a new path inside it (and drops seeds that differ
// only there). These counters stand in for it: libFuzzer reads this section
// after every input and keeps inputs that set a counter no earlier one set,
// one per step, image type and outcome.
static std::uint8_t outcome_counters[static_cast<int>(Stage::count)][image_types][outcomes]
    __attribute__((used, section("__libfuzzer_extra_counters")));

inline void count_outcome(Stage stage, ImageType type, int outcome)
{
    outcome_counters[static_cast<int>(stage)][static_cast<int>(type)][outcome] = 1;
}

inline int exiv2_outcome(int code)
{
    return 2 + (code >= 0 && code < exiv2_codes ? code : exiv2_codes - 1);
}

// Runs `work`; true when it threw an expected exception.
template <typename Work>
bool refused(Stage stage, ImageType type, Work&& work)
{
    try {
        work();
        count_outcome(stage, type, 0);
        return false;
    } catch (const Exiv2::Error& e) {
        count_outcome(stage, type, exiv2_outcome(static_cast<int>(e.code())));
        return true;
    } catch (const std::exception&) {
        count_outcome(stage, type, 1);
        return true;
    }
}

[[noreturn]] inline void broken(const char* what);

// Runs the editor; true when it refused the input with a ConversionFailure,
// the one exception it may throw. Anything else it throws is a finding.
template <typename Work>
bool editor_refused(Stage stage, ImageType type, Work&& work)
{
    try {
        work();
        count_outcome(stage, type, 0);
        return false;
    } catch (const ConversionFailure& e) {
        count_outcome(stage, type, 2 + static_cast<int>(e.cause()));
        return true;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "editor threw: %s\n", e.what());
        broken("the editor threw something other than a ConversionFailure");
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
