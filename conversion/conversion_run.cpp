#include "conversion_run.h"

namespace quorvel {

void run_conversion(ConversionUi& ui, const ConversionForRun& conversion_for_run)
{
    try {
        const std::vector<std::filesystem::path> files = ui.choose_files();
        {
            // what the conversion holds (a worker process) ends before the
            // closing message, not after it is dismissed
            const ConvertOne convert = conversion_for_run(files);
            for (std::size_t i = 0; i < files.size(); ++i) {
                ui.progress(i, files.size(), files[i]);
                convert(files[i]);
            }
        }
        ui.progress(files.size(), files.size(), {});
        ui.show_finished(finished_title, finished_text);
    } catch (...) {
        // Every failure of the run ends here, whatever its cause.
        const QString error_massage = failed_text;
        ui.show_failed({failed_heading, error_massage});
    }
}

}  // namespace quorvel
