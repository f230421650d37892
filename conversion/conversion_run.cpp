#include "conversion_run.h"

#include "failure/failure_cause_of.h"

namespace quorvel {

void run_conversion(ConversionUi& ui, const ConversionForRun& conversion_for_run)
{
    RunFailure failure;
    try {
        const std::vector<std::filesystem::path> files = ui.choose_files();
        failure.total = files.size();
        {
            // what the conversion holds (a worker process) ends before the
            // closing message, not after it is dismissed
            const ConvertOne convert = conversion_for_run(files);
            for (std::size_t i = 0; i < files.size(); ++i) {
                ui.progress(i, files.size(), files[i]);
                failure.file = files[i];
                convert(files[i]);
                failure.file.reset();
                ++failure.converted;
            }
        }
        ui.progress(files.size(), files.size(), {});
        ui.show_finished(finished_title, finished_text);
    } catch (...) {
        // Every failure of the run ends here, whatever its cause; one outside
        // the file work (a dialog) has nothing to tell the user.
        failure.cause = failure.file ? cause_of_current_exception() : FailureCause::general;
        const QString error_massage = failed_text;
        ui.show_failed({failed_heading, error_massage}, failure);
    }
}

}  // namespace quorvel
