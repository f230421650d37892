#include "time_left.h"

#include <gtest/gtest.h>

#include <vector>

namespace quorvel {
namespace {

using std::chrono::milliseconds;
using namespace std::chrono_literals;

TEST(TimeLeft, IsWrittenInMinutesFromAMinuteAndAHalfAndElseInFiveSecondSteps)
{
    struct Case {
        milliseconds left;
        const char* text;
    };
    const Case cases[] = {
        {0ms, "残り約 5 秒"},       {1ms, "残り約 5 秒"},       {5000ms, "残り約 5 秒"},
        {5001ms, "残り約 10 秒"},   {89'000ms, "残り約 90 秒"}, {90'000ms, "残り約 2 分"},
        {149'000ms, "残り約 2 分"}, {151'000ms, "残り約 3 分"}, {3'600'000ms, "残り約 60 分"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(time_left_text(c.left), QString::fromUtf8(c.text)) << c.left.count() << " ms";
}

// Files finished at a steady second each, 3,000 of them.
TEST(TimeLeft, IsNotShownBeforeAFewSecondsAndAFewFilesNorAtTheEnd)
{
    struct Case {
        milliseconds elapsed;
        int done;
        int total;
        bool shown;
    };
    const Case cases[] = {
        {2900ms, 10, 3000, false},  // a fast start: too early still
        {10s, 2, 3000, false},      // slow files: too few to tell
        {3s, 3, 3000, true},
        {3000s, 3000, 3000, false},  // nothing left
    };
    for (const Case& c : cases) {
        TimeLeftEstimate estimate;
        EXPECT_EQ(!estimate.after_file(c.elapsed, c.done, c.total).isEmpty(), c.shown)
            << c.elapsed.count() << " ms, " << c.done << " of " << c.total;
    }
}

// Photos that take 0.5 s and 1.5 s in turn, 300 of them: what is shown
// counts down, rather than jumping up and down with each file.
TEST(TimeLeft, CountsDownSteadilyWhenFilesTakeUnevenTimes)
{
    TimeLeftEstimate estimate;
    milliseconds elapsed{0};
    std::vector<QString> shown;
    for (int done = 1; done < 300; ++done) {
        elapsed += done % 2 ? 500ms : 1500ms;
        const QString text = estimate.after_file(elapsed, done, 300);
        if (!text.isEmpty() && (shown.empty() || shown.back() != text))
            shown.push_back(text);
    }
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), QStringLiteral("残り約 5 分"));
    const auto amount = [](const QString& text) {
        const int minutes = text.contains(QStringLiteral("分")) ? 60 : 1;
        return text.section(' ', 1, 1).toInt() * minutes;
    };
    for (std::size_t i = 1; i < shown.size(); ++i)
        EXPECT_LT(amount(shown[i]), amount(shown[i - 1])) << shown[i - 1].toStdString() << " then "
                                                          << shown[i].toStdString();
}

// A run that slows down (the photos move from the local disk to a network
// folder) has its estimate corrected, not held at the old pace.
TEST(TimeLeft, FollowsARunThatSlowsDown)
{
    TimeLeftEstimate estimate;
    milliseconds elapsed{0};
    QString text;
    for (int done = 1; done <= 100; ++done) {
        elapsed += 100ms;
        text = estimate.after_file(elapsed, done, 400);
    }
    EXPECT_EQ(text, QStringLiteral("残り約 30 秒"));
    for (int done = 101; done <= 200; ++done) {
        elapsed += 1000ms;
        text = estimate.after_file(elapsed, done, 400);
    }
    // 110 s for 200 files: 0.55 s each for the 200 left
    EXPECT_EQ(text, QStringLiteral("残り約 2 分"));
}

}  // namespace
}  // namespace quorvel
