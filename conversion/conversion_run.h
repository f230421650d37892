#pragma once

#include "failure/conversion_failure.h"

#include <QString>
#include <QStringList>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace quorvel {

// The closing messages of a run.
inline const QString finished_title = QStringLiteral("メッセージ");
inline const QString finished_text = QStringLiteral("変換処理が終了しました");
inline const QString failed_heading = QStringLiteral("変換エラー");
inline const QString failed_text = QStringLiteral("変換処理が行えませんでした");

// Where and why a run stopped, for the failure pop-up.
struct RunFailure {
    // the photo it stopped at, as the dialog gave it; none for a failure
    // outside the file work (a dialog, a message box)
    std::optional<std::filesystem::path> file;
    FailureCause cause = FailureCause::general;
    std::size_t converted = 0;  // photos converted before it
    std::size_t total = 0;      // photos chosen for the run
};

// What a run needs from the user: the file choice, progress while it works,
// and the closing message. The window supplies dialogs; tests supply fakes.
class ConversionUi {
public:
    virtual ~ConversionUi() = default;

    // The chosen files in the order the dialog gives them; empty on cancel.
    virtual std::vector<std::filesystem::path> choose_files() = 0;

    // Called before each file, and once more with index == total when the
    // last one is done, before the closing message.
    virtual void progress(std::size_t index, std::size_t total, const std::filesystem::path& current)
    {
        (void)index, (void)total, (void)current;
    }

    virtual void show_finished(const QString& title, const QString& text) = 0;

    // The failure pop-up, showing its texts one under the other, then what
    // `failure` tells the user.
    virtual void show_failed(const QStringList& texts, const RunFailure& failure) = 0;
};

using ConvertOne = std::function<void(const std::filesystem::path&)>;

// Makes the conversion of one run, told the files the run will convert, in
// order; whatever it holds ends with the run.
using ConversionForRun = std::function<ConvertOne(const std::vector<std::filesystem::path>& files)>;

inline ConversionForRun same_for_every_run(ConvertOne convert)
{
    return [convert = std::move(convert)](const std::vector<std::filesystem::path>&) { return convert; };
}

// One run: choose files, convert each in turn, and close with the finished
// message, or at the first failure stop and show the failure pop-up with the
// photo it stopped at, its cause and how many photos were converted.
void run_conversion(ConversionUi& ui, const ConversionForRun& conversion_for_run);

inline void run_conversion(ConversionUi& ui, const ConvertOne& convert)
{
    run_conversion(ui, same_for_every_run(convert));
}

}  // namespace quorvel
