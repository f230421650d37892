#include "conversion_run.h"

#include "closing_messages.h"
#include "failure_cause_of.h"
#include "name_order.h"

namespace quorvel {
namespace {

class InThisProcess : public RunConversion {
public:
    explicit InThisProcess(ConvertOne convert) : convert_(std::move(convert)) {}
    void convert(const std::filesystem::path& file) override { convert_(file); }

private:
    ConvertOne convert_;
};

// The user's way to stop the run, offered for as long as the run's
// conversion lives.
class StopOffer {
public:
    StopOffer(ConversionUi& ui, RunConversion& conversion) : ui_(ui)
    {
        ui_.offer_stop([this, &conversion] {
            if (asked_)
                return;
            asked_ = true;
            conversion.stop_after_file_in_hand();
        });
    }
    ~StopOffer() { ui_.offer_stop({}); }
    StopOffer(const StopOffer&) = delete;
    StopOffer& operator=(const StopOffer&) = delete;

    bool asked() const { return asked_; }

private:
    ConversionUi& ui_;
    bool asked_ = false;
};

}  // namespace

ConversionForRun same_for_every_run(ConvertOne convert)
{
    return [convert = std::move(convert)] { return std::make_unique<InThisProcess>(convert); };
}

void run_conversion(ConversionUi& ui, const ConversionForRun& conversion_for_run)
{
    RunFailure failure;
    try {
        bool stopped = false;
        {
            // what the conversion holds (a worker process) ends before the
            // closing message, not after it is dismissed
            const std::unique_ptr<RunConversion> conversion = conversion_for_run();
            std::vector<std::filesystem::path> files = ui.choose_files();
            // the order the user sees in the folder, so that a count of
            // converted photos means the first ones they see
            sort_in_name_order(files);
            failure.total = files.size();
            if (!files.empty())
                conversion->ask_for(files);
            const StopOffer stop(ui, *conversion);
            for (std::size_t i = 0; i < files.size() && !stop.asked(); ++i) {
                ui.progress(i, files.size(), files[i]);
                // Showing the progress handles the user's events: a stop
                // pressed then comes before this photo is started, which the
                // conversion may already have taken (finish_stopped tells).
                if (stop.asked())
                    break;
                failure.file = files[i];
                conversion->convert(files[i]);
                failure.file.reset();
                ++failure.converted;
            }
            stopped = stop.asked();
            if (stopped && failure.converted < files.size()) {
                failure.file = files[failure.converted];
                failure.converted += conversion->finish_stopped();
                failure.file.reset();
            }
        }
        ui.progress(failure.total, failure.total, {});
        ui.show_finished(finished_title,
                         stopped ? stopped_text(failure.converted, failure.total) : finished_text);
    } catch (...) {
        // Every failure of the run ends here, whatever its cause; one outside
        // the file work (a dialog) has nothing to tell the user.
        failure.cause = failure.file ? cause_of_current_exception() : FailureCause::general;
        const QString error_massage = failed_text;
        ui.show_failed({failed_heading, error_massage}, failure);
    }
}

}  // namespace quorvel
