#pragma once

#include "conversion_failure.h"
#include "conversion_run.h"

#include <QString>

namespace quorvel {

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
