#pragma once

#include "conversion_failure.h"
#include "run_failure.h"

#include <QString>
#include <cstddef>

namespace quorvel {

// What the user is told when a run ends: finished, stopped or failed, and
// why a photo failed.

inline const QString finished_title = QStringLiteral("メッセージ");
inline const QString finished_text = QStringLiteral("変換処理が終了しました");
inline const QString failed_heading = QStringLiteral("変換エラー");
inline const QString failed_text = QStringLiteral("変換処理が行えませんでした");

// The closing message of a run the user stopped, under finished_title.
QString stopped_text(std::size_t converted, std::size_t total);

// What comes before the photo's name in the failure pop-up.
inline const QString file_name_label = QStringLiteral("ファイル名：");

// Why a photo could not be converted, in plain Japanese, with what the user
// can do about it where there is something. `file_name` is the photo's name.
QString failure_reason(FailureCause cause, const QString& file_name);

// What the failure pop-up tells below its two fixed lines, one item a line:
// the photo's name (`shown_name`, the name as it fits the pop-up), the
// reason, and how many of the run's photos were converted.
QString failure_details(const RunFailure& failure, const QString& shown_name);

}  // namespace quorvel
