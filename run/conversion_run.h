#pragma once

#include "run_failure.h"

#include <QString>
#include <QStringList>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quorvel {

// What a run needs from the user: the file choice, progress while it works,
// and the closing message. The window supplies dialogs; tests supply fakes.
class ConversionUi {
public:
    virtual ~ConversionUi() = default;

    // The chosen files, in any order (the run puts them in name order);
    // empty on cancel.
    virtual std::vector<std::filesystem::path> choose_files() = 0;

    // Called before each file, and once more with index == total when the
    // last one is done, before the closing message.
    virtual void progress(std::size_t index, std::size_t total, const std::filesystem::path& current)
    {
        (void)index, (void)total, (void)current;
    }

    // Hands over how the user stops the run: `stop` may be called at any
    // moment while files are converted, also from within a conversion that
    // waits. An empty function takes it back, before the run ends.
    virtual void offer_stop(std::function<void()> stop) { (void)stop; }

    virtual void show_finished(const QString& title, const QString& text) = 0;

    // The failure pop-up, showing its texts one under the other, then what
    // `failure` tells the user.
    virtual void show_failed(const QStringList& texts, const RunFailure& failure) = 0;
};

using ConvertOne = std::function<void(const std::filesystem::path&)>;

// What converts the files of one run. It is made as the run starts, before
// the files are chosen, so that what it needs (a worker process) gets ready
// while the user chooses; whatever it holds ends when it is destroyed.
class RunConversion {
public:
    virtual ~RunConversion() = default;

    // Told the files the run will convert, in order, once they are chosen.
    virtual void ask_for(const std::vector<std::filesystem::path>& files) { (void)files; }

    // Returns once the copy of `file`, the next of those asked for, is
    // complete; throws when it fails.
    virtual void convert(const std::filesystem::path& file) = 0;

    // Asks that no file be started after the one in hand. May come at any
    // moment, also while convert() waits, which then still returns as usual.
    virtual void stop_after_file_in_hand() {}

    // After a stop, once convert() has returned for the last time: waits
    // until nothing is in hand and returns how many files after that one
    // were converted meanwhile (one that was started before the stop
    // reached it).
    virtual std::size_t finish_stopped() { return 0; }
};

// Makes the conversion of each run.
using ConversionForRun = std::function<std::unique_ptr<RunConversion>()>;

// Every run converts in this process, one file after another with `convert`.
ConversionForRun same_for_every_run(ConvertOne convert);

// One run: choose files, convert each in turn in name order, and close with the finished
// message, or at the first failure stop and show the failure pop-up with the
// photo it stopped at, its cause and how many photos were converted. When
// the user stops it, the file in hand is finished, no other is started, and
// the closing message says how many were converted.
void run_conversion(ConversionUi& ui, const ConversionForRun& conversion_for_run);

inline void run_conversion(ConversionUi& ui, const ConvertOne& convert)
{
    run_conversion(ui, same_for_every_run(convert));
}

}  // namespace quorvel
