#include "time_left.h"

#include <cmath>

namespace quorvel {
namespace {

using std::chrono::milliseconds;

// Before this, the pace of the first files (a cold cache, a disk waking up)
// says little about the rest.
constexpr milliseconds earliest{3000};
constexpr int fewest_files = 3;

// How far a new estimate may stray from the countdown before it replaces it.
constexpr double tolerated_share = 0.2;
constexpr milliseconds tolerated_at_least{5000};

}  // namespace

QString TimeLeftEstimate::after_file(milliseconds elapsed, int done, int total)
{
    if (elapsed < earliest || done < fewest_files || done >= total)
        return {};
    const milliseconds estimate{elapsed.count() * (total - done) / done};
    if (shown_) {
        const milliseconds countdown = shown_->left - (elapsed - shown_->at);
        const auto tolerated = std::max(tolerated_at_least, milliseconds(static_cast<long long>(
                                                                countdown.count() * tolerated_share)));
        if (countdown > milliseconds::zero() && std::chrono::abs(estimate - countdown) <= tolerated)
            return time_left_text(countdown);
    }
    shown_ = Shown{estimate, elapsed};
    return time_left_text(estimate);
}

QString time_left_text(milliseconds left)
{
    const double seconds = static_cast<double>(left.count()) / 1000.0;
    if (seconds >= 90)
        return QStringLiteral("残り約 %1 分").arg(std::lround(seconds / 60));
    const long rounded_up = std::max(5L, static_cast<long>(std::ceil(seconds / 5)) * 5);
    return QStringLiteral("残り約 %1 秒").arg(rounded_up);
}

}  // namespace quorvel
