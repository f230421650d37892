/*
 * Tests run_conversion, which asks for files, converts them in turn and reports the outcome,
 * against a fake user interface that shows no windows. RecordingUi turns the calls it gets into
 * entries of one event list, and some of the tests' conversion callbacks append to that same list,
 * so it shows the order of calls across both sides. A failure also leaves its RunFailure in the
 * fake, which told() flattens into one line to compare. Two constructor flags make the file dialog
 * or the closing message throw, so failures outside the conversion are covered as well.
 */
#include "conversion_run.h"
#include "failure_of.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// Records what a run asks of the user, in order.
class RecordingUi : public ConversionUi {
public:
    explicit RecordingUi(std::vector<fs::path> chosen, bool dialog_fails = false, bool finished_box_fails = false)
        : chosen_(std::move(chosen)), dialog_fails_(dialog_fails), finished_box_fails_(finished_box_fails)
    {
    }

    std::vector<fs::path> choose_files() override
    {
        // Recorded before the throw, so a dialog that fails still leaves its "choose" entry.
        events.push_back("choose");
        if (dialog_fails_)
            throw std::runtime_error("dialog cannot be shown");
        return chosen_;
    }
    void progress(size_t index, size_t total, const fs::path& current) override
    {
        // The index counts the files already done: the first of three gives "progress 0/3 a.jpg".
        // The last call comes with an empty path, which leaves "progress 3/3 " with its trailing
        // space.
        events.push_back("progress " + std::to_string(index) + "/" + std::to_string(total) + " " +
                         current.filename().string());
    }
    void show_finished(const QString& title, const QString& text) override
    {
        // Throws before recording, unlike choose_files: a closing message that could not be shown
        // must not look like a finished run.
        if (finished_box_fails_)
            throw std::runtime_error("message box cannot be shown");
        events.push_back("finished " + title.toStdString() + " " + text.toStdString());
    }
    void show_failed(const QStringList& texts, const RunFailure& what) override
    {
        events.push_back("failed " + texts.join("|").toStdString());
        failure = what;
    }

    std::vector<std::string> events;
    // Stays empty until show_failed is called, which is how told() recognises a run without a
    // failure pop-up.
    std::optional<RunFailure> failure;

private:
    std::vector<fs::path> chosen_;
    bool dialog_fails_;
    bool finished_box_fails_;
};

// What the pop-up is told, in one line.
std::string told(const std::optional<RunFailure>& failure)
{
    if (!failure)
        return "no failure pop-up";
    std::ostringstream text;
    text << (failure->file ? failure->file->string() : "no file") << ", ";
    // Writes the cause by its name, so the expected lines read "not_writable_kind" or "general"
    // instead of a number.
    PrintTo(failure->cause, &text);
    text << ", " << failure->converted << " of " << failure->total << " converted";
    return text.str();
}

TEST(ConversionRun, ConvertsEachChosenFileInOrderThenSaysItFinished)
{
    RecordingUi ui({"/p/a.jpg", "/p/b.jpg", "/p/c.jpg"});
    std::vector<std::string> converted;
    run_conversion(ui, [&](const fs::path& file) {
        converted.push_back(file.string());
        ui.events.push_back("convert " + file.filename().string());
    });

    EXPECT_EQ(converted, (std::vector<std::string>{"/p/a.jpg", "/p/b.jpg", "/p/c.jpg"}));
    // Progress is reported before each conversion and once more after the last, so three files
    // give four progress entries.
    EXPECT_EQ(ui.events, (std::vector<std::string>{"choose", "progress 0/3 a.jpg", "convert a.jpg",
                                                   "progress 1/3 b.jpg", "convert b.jpg", "progress 2/3 c.jpg",
                                                   "convert c.jpg", "progress 3/3 ",
                                                   "finished メッセージ 変換処理が終了しました"}));
}

TEST(ConversionRun, StopsAtTheFirstFailureAndShowsTheFailurePopUp)
{
    RecordingUi ui({"/p/a.jpg", "/p/b.jpg", "/p/notes.txt", "/p/c.jpg"});
    std::vector<std::string> converted;
    run_conversion(ui, [&](const fs::path& file) {
        converted.push_back(file.filename().string());
        // The third of four files fails: the two before it count as converted, and c.jpg is never
        // tried.
        if (file.extension() == ".txt")
            throw ConversionFailure(FailureCause::not_writable_kind, "not an image");
    });

    EXPECT_EQ(converted, (std::vector<std::string>{"a.jpg", "b.jpg", "notes.txt"}));
    EXPECT_EQ(ui.events.back(), "failed 変換エラー|変換処理が行えませんでした");
    EXPECT_EQ(told(ui.failure), "/p/notes.txt, not_writable_kind, 2 of 4 converted");
    // Looks through the whole list, since a closing message shown before the pop-up would not be
    // the last event.
    for (const auto& event : ui.events)
        EXPECT_EQ(event.find("finished"), std::string::npos);
}

// A run's conversion (in the program, a worker process) is made for the
// chosen files and ends before the closing message, whichever it is.
TEST(ConversionRun, MakesItsConversionForTheChosenFilesAndEndsItBeforeTheClosingMessage)
{
    struct Ends {
        std::vector<std::string>& events;
        ~Ends() { events.push_back("conversion ends"); }
    };
    // One round whose conversion succeeds and one whose conversion throws, so both closing
    // messages are covered.
    for (const bool fails : {false, true}) {
        RecordingUi ui({"/p/a.jpg", "/p/b.jpg"});
        // Hides the function told() inside this loop; it takes the list of files the conversion
        // was made for.
        std::vector<fs::path> told;
        run_conversion(ui, ConversionForRun([&](const std::vector<fs::path>& files) {
                           told = files;
                           auto ends = std::make_shared<Ends>(Ends{ui.events});
                           return ConvertOne([ends, fails](const fs::path&) {
                               if (fails)
                                   throw std::runtime_error("cannot convert");
                           });
                       }));
        EXPECT_EQ(told, (std::vector<fs::path>{"/p/a.jpg", "/p/b.jpg"}));
        ASSERT_GE(ui.events.size(), 2u);
        // Compares just the first word, six letters for "failed" and eight for "finished", as the
        // rest of the text is checked in other tests.
        EXPECT_EQ(ui.events.back().substr(0, fails ? 6 : 8), fails ? "failed" : "finished");
        const auto ended = std::find(ui.events.begin(), ui.events.end(), "conversion ends");
        EXPECT_LT(ended - ui.events.begin(), static_cast<long>(ui.events.size()) - 1);
    }
}

TEST(ConversionRun, ACancelledDialogConvertsNothingAndStillFinishes)
{
    // An empty choice stands for the cancelled dialog.
    RecordingUi ui({});
    bool converted = false;
    run_conversion(ui, [&](const fs::path&) { converted = true; });
    EXPECT_FALSE(converted);
    EXPECT_EQ(ui.events.back(), "finished メッセージ 変換処理が終了しました");
}

TEST(ConversionRun, EveryKindOfFailureEndsInThePopUp)
{
    // The dialog fails before any file is known, hence no file and 0 of 0.
    RecordingUi dialog_fails({}, true);
    run_conversion(dialog_fails, [](const fs::path&) {});
    EXPECT_EQ(dialog_fails.events.back(), "failed 変換エラー|変換処理が行えませんでした");
    EXPECT_EQ(told(dialog_fails.failure), "no file, general, 0 of 0 converted");

    RecordingUi odd_throw({"/p/a.jpg"});
    // An int is not a std::exception, so a run that caught only those would let this one escape.
    run_conversion(odd_throw, [](const fs::path&) { throw 42; });
    EXPECT_EQ(odd_throw.events.back(), "failed 変換エラー|変換処理が行えませんでした");
    EXPECT_EQ(told(odd_throw.failure), "/p/a.jpg, general, 0 of 1 converted");

    // Both files are converted by the time the closing message throws, so the failure names no
    // file and counts 2 of 2.
    RecordingUi finished_box_fails({"/p/a.jpg", "/p/b.jpg"}, false, true);
    run_conversion(finished_box_fails, [](const fs::path&) {});
    EXPECT_EQ(finished_box_fails.events.back(), "failed 変換エラー|変換処理が行えませんでした");
    EXPECT_EQ(told(finished_box_fails.failure), "no file, general, 2 of 2 converted");

    // a run whose conversion cannot start (its worker) fails before any photo
    RecordingUi no_conversion({"/p/a.jpg"});
    // The failure comes while the conversion is being made: the total is already 1, but no file is
    // in hand, and the pop-up is told general, not the library_stopped thrown here.
    run_conversion(no_conversion, ConversionForRun([](const std::vector<fs::path>&) -> ConvertOne {
                       throw ConversionFailure(FailureCause::library_stopped, "no worker");
                   }));
    EXPECT_EQ(told(no_conversion.failure), "no file, general, 0 of 1 converted");
}

}  // namespace
}  // namespace quorvel
