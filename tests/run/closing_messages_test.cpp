#include "closing_messages.h"
#include "failure_of.h"

#include <gtest/gtest.h>

#include <set>

namespace quorvel {
namespace {

// A reason for each cause, none shared, so the user can tell every kind of
// failure apart.
TEST(FailureMessage, EachCauseHasAReasonOfItsOwn)
{
    std::set<QString> reasons;
    for (int value = 0; value <= static_cast<int>(last_failure_cause); ++value) {
        const auto cause = static_cast<FailureCause>(value);
        SCOPED_TRACE(::testing::PrintToString(cause));
        const QString reason = failure_reason(cause, QStringLiteral("IMG_0003.JPG"));
        EXPECT_TRUE(reason.endsWith(QStringLiteral("。"))) << reason.toStdString();
        EXPECT_TRUE(reasons.insert(reason).second) << "shared: " << reason.toStdString();
    }
    // the name that is in the way is the copy's
    EXPECT_TRUE(failure_reason(FailureCause::name_taken, QStringLiteral("IMG_0003.JPG"))
                    .contains(QStringLiteral("「henkanIMG_0003.JPG」")));
}

TEST(FailureMessage, NamesThePhotoGivesTheReasonAndCountsTheConvertedPhotos)
{
    const RunFailure at_third{std::filesystem::path("/p/IMG_0003.JPG"), FailureCause::disk_full, 2, 10};
    EXPECT_EQ(failure_details(at_third, QStringLiteral("IMG_0003.JPG")),
              QStringLiteral("ファイル名：IMG_0003.JPG\n") + failure_reason(FailureCause::disk_full, {}) +
                  QStringLiteral("\n\n10 枚中 2 枚を変換しました。"));

    // the dialog failed: no photo to name, nothing chosen to count
    const RunFailure outside{std::nullopt, FailureCause::general, 0, 0};
    EXPECT_EQ(failure_details(outside, {}), failure_reason(FailureCause::general, {}));
}

}  // namespace
}  // namespace quorvel
