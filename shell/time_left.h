#pragma once

#include <QString>
#include <chrono>
#include <optional>

namespace quorvel {

// The time left of a run, as the progress window shows it: from the average
// pace so far, not shown before the run has gone on for a few seconds and a
// few files, and held steady: while the estimate stays near what is shown,
// what is shown simply counts down, so it does not jump from file to file.
class TimeLeftEstimate {
public:
    // `done` of `total` files are finished, `elapsed` after the first one
    // started. Returns the text to show; empty while it is too early to tell.
    QString after_file(std::chrono::milliseconds elapsed, int done, int total);

private:
    struct Shown {
        std::chrono::milliseconds left;
        std::chrono::milliseconds at;  // the elapsed time when it was taken
    };
    std::optional<Shown> shown_;
};

// "残り約 N 分" from a minute and a half up, "残り約 N 秒" below it, the
// seconds rounded up to five.
QString time_left_text(std::chrono::milliseconds left);

}  // namespace quorvel
