#include "conversion_run.h"
#include "failure_of.h"
#include "test_files.h"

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
        events.push_back("choose");
        if (dialog_fails_)
            throw std::runtime_error("dialog cannot be shown");
        return chosen_;
    }
    void progress(size_t index, size_t total, const fs::path& current) override
    {
        events.push_back("progress " + std::to_string(index) + "/" + std::to_string(total) + " " +
                         test::utf8_of(current.filename()));
    }
    void show_finished(const QString& title, const QString& text) override
    {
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
    std::optional<RunFailure> failure;

private:
    std::vector<fs::path> chosen_;
    bool dialog_fails_;
    bool finished_box_fails_;
};

// A user who stops the run when told to (stop()), with the stop the run
// offers.
class StoppingUi : public RecordingUi {
public:
    using RecordingUi::RecordingUi;

    void offer_stop(std::function<void()> stop) override { stop_ = std::move(stop); }
    bool stop_offered() const { return static_cast<bool>(stop_); }
    // The progress window handles events while it shows a photo, before
    // that photo is started: a stop can come then too.
    void progress(size_t index, size_t total, const fs::path& current) override
    {
        RecordingUi::progress(index, total, current);
        if (stop_at_progress && *stop_at_progress == index)
            stop();
    }
    std::optional<size_t> stop_at_progress;
    void stop()
    {
        ASSERT_TRUE(stop_) << "no stop offered";
        stop_();
        stop_();  // a second press changes nothing
    }

private:
    std::function<void()> stop_;
};

// What the pop-up is told, in one line.
std::string told(const std::optional<RunFailure>& failure)
{
    if (!failure)
        return "no failure pop-up";
    std::ostringstream text;
    text << (failure->file ? failure->file->string() : "no file") << ", ";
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
    EXPECT_EQ(ui.events, (std::vector<std::string>{"choose", "progress 0/3 a.jpg", "convert a.jpg",
                                                   "progress 1/3 b.jpg", "convert b.jpg", "progress 2/3 c.jpg",
                                                   "convert c.jpg", "progress 3/3 ",
                                                   "finished メッセージ 変換処理が終了しました"}));
}

// Whatever order the dialog hands the files back in, they are converted in
// the order Explorer lists them by name, and the progress counts that way.
TEST(ConversionRun, ConvertsInTheOrderNamesAreListedIn)
{
    // names in UTF-8, as on every platform's disk they are these characters
    struct Case {
        const char* name;
        std::vector<std::string> chosen;
        std::vector<std::string> converted;
    };
    const auto paths_of = [](const std::vector<std::string>& names) {
        std::vector<fs::path> paths;
        for (const std::string& name : names)
            paths.push_back(test::path_from_utf8(name));
        return paths;
    };
    const Case cases[] = {
        {"numbers inside names as numbers",
         {"/p/IMG_100.jpg", "/p/IMG_10.jpg", "/p/IMG_9.jpg", "/p/IMG_0011.jpg"},
         {"/p/IMG_9.jpg", "/p/IMG_10.jpg", "/p/IMG_0011.jpg", "/p/IMG_100.jpg"}},
        {"letter case ignored", {"/p/b.JPG", "/p/a2.jpg", "/p/A1.jpg", "/p/C.jpg"},
         {"/p/A1.jpg", "/p/a2.jpg", "/p/b.JPG", "/p/C.jpg"}},
        {"the photo and the text file in the order the folder shows them",
         {"/p/c.jpg", "/p/b.txt", "/p/a.jpg"}, {"/p/a.jpg", "/p/b.txt", "/p/c.jpg"}},
        // digits, then Latin letters, then kana in the order of the syllabary
        // whether hiragana or katakana, then kanji by their Japanese reading
        // (海, kai, before 山, san, though its code point comes after)
        {"kana and kanji in the Japanese order",
         {"/p/山.jpg", "/p/カメラ.jpg", "/p/海.jpg", "/p/photo.jpg", "/p/かき.jpg", "/p/あめ.jpg", "/p/1.jpg"},
         {"/p/1.jpg", "/p/photo.jpg", "/p/あめ.jpg", "/p/かき.jpg", "/p/カメラ.jpg", "/p/海.jpg", "/p/山.jpg"}},
        {"names that collate alike in one fixed order", {"/q/a.jpg", "/p/a.jpg", "/p/A.jpg"},
         {"/p/A.jpg", "/p/a.jpg", "/q/a.jpg"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingUi ui(paths_of(c.chosen));
        std::vector<std::string> converted;
        run_conversion(ui, [&](const fs::path& file) { converted.push_back(test::utf8_of(file)); });
        EXPECT_EQ(converted, c.converted);
        EXPECT_EQ(ui.events.at(1), "progress 0/" + std::to_string(c.chosen.size()) + " " +
                                       test::utf8_of(paths_of(c.converted).front().filename()));
    }
}

TEST(ConversionRun, StopsAtTheFirstFailureAndShowsTheFailurePopUp)
{
    RecordingUi ui({"/p/a.jpg", "/p/b.jpg", "/p/notes.txt", "/p/x.jpg"});
    std::vector<std::string> converted;
    run_conversion(ui, [&](const fs::path& file) {
        converted.push_back(file.filename().string());
        if (file.extension() == ".txt")
            throw ConversionFailure(FailureCause::not_writable_kind, "not an image");
    });

    EXPECT_EQ(converted, (std::vector<std::string>{"a.jpg", "b.jpg", "notes.txt"}));
    EXPECT_EQ(ui.events.back(), "failed 変換エラー|変換処理が行えませんでした");
    EXPECT_EQ(told(ui.failure), "/p/notes.txt, not_writable_kind, 2 of 4 converted");
    for (const auto& event : ui.events)
        EXPECT_EQ(event.find("finished"), std::string::npos);
}

// A conversion that records what the run asks of it in the UI's events.
class RecordingConversion : public RunConversion {
public:
    RecordingConversion(std::vector<std::string>& events, std::size_t converted_after_stop = 0)
        : events_(events), converted_after_stop_(converted_after_stop)
    {
        events_.push_back("conversion made");
    }
    ~RecordingConversion() override { events_.push_back("conversion ends"); }

    void ask_for(const std::vector<fs::path>& files) override
    {
        events_.push_back("asked for " + std::to_string(files.size()));
    }
    void convert(const fs::path& file) override
    {
        events_.push_back("convert " + file.filename().string());
        if (on_convert)
            on_convert(file);
    }
    void stop_after_file_in_hand() override { events_.push_back("stop"); }
    std::size_t finish_stopped() override
    {
        events_.push_back("finish stopped");
        return converted_after_stop_;
    }

    std::function<void(const fs::path&)> on_convert;

private:
    std::vector<std::string>& events_;
    std::size_t converted_after_stop_;
};

// A run's conversion (in the program, a worker process) is made before the
// dialog opens, told the chosen files, and ends before the closing message,
// whichever it is; after a cancelled dialog it ends without a file.
TEST(ConversionRun, MakesItsConversionBeforeTheDialogAndEndsItBeforeTheClosingMessage)
{
    struct Case {
        const char* what;
        std::vector<fs::path> chosen;
        bool fails;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"finished",
         {"/p/a.jpg", "/p/b.jpg"},
         false,
         {"conversion made", "choose", "asked for 2", "progress 0/2 a.jpg", "convert a.jpg", "progress 1/2 b.jpg",
          "convert b.jpg", "conversion ends", "progress 2/2 ", "finished メッセージ 変換処理が終了しました"}},
        {"failed",
         {"/p/a.jpg", "/p/b.jpg"},
         true,
         {"conversion made", "choose", "asked for 2", "progress 0/2 a.jpg", "convert a.jpg", "conversion ends",
          "failed 変換エラー|変換処理が行えませんでした"}},
        {"cancelled",
         {},
         false,
         {"conversion made", "choose", "conversion ends", "progress 0/0 ", "finished メッセージ 変換処理が終了しました"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingUi ui(c.chosen);
        run_conversion(ui, ConversionForRun([&] {
                           auto conversion = std::make_unique<RecordingConversion>(ui.events);
                           if (c.fails)
                               conversion->on_convert = [](const fs::path&) {
                                   throw std::runtime_error("cannot convert");
                               };
                           return conversion;
                       }));
        EXPECT_EQ(ui.events, c.events);
    }
}

// The user stops a run of five photos: the photo in hand is finished, none
// is started after it (but one the conversion had already taken), and the
// closing message says how many were converted.
TEST(ConversionRun, AStoppedRunFinishesThePhotoInHandAndSaysHowManyWereConverted)
{
    struct Case {
        const char* what;
        std::size_t stop_during;  // index of the photo in hand
        std::size_t converted_after_stop;
        std::vector<std::string> converted;
        std::string message;
        // the stop comes while the progress shows that photo, before the run
        // starts it (the worker may already have taken it)
        bool before_it_starts = false;
    };
    const Case cases[] = {
        {"during the 2nd", 1, 0, {"0.jpg", "1.jpg"}, "5 枚中 2 枚を変換したところで中止しました。"},
        {"during the last", 4, 0, {"0.jpg", "1.jpg", "2.jpg", "3.jpg", "4.jpg"},
         "5 枚中 5 枚を変換したところで中止しました。"},
        {"during the 2nd, the 3rd already taken", 1, 1, {"0.jpg", "1.jpg"},
         "5 枚中 3 枚を変換したところで中止しました。"},
        {"between the 1st and the 2nd", 1, 0, {"0.jpg"}, "5 枚中 1 枚を変換したところで中止しました。", true},
        {"between the 1st and the 2nd, the 2nd already taken", 1, 1, {"0.jpg"},
         "5 枚中 2 枚を変換したところで中止しました。", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<fs::path> chosen;
        for (int i = 0; i < 5; ++i)
            chosen.push_back("/p/" + std::to_string(i) + ".jpg");
        StoppingUi ui(chosen);
        if (c.before_it_starts)
            ui.stop_at_progress = c.stop_during;
        std::vector<std::string> converted;
        run_conversion(ui, ConversionForRun([&] {
                           auto conversion = std::make_unique<RecordingConversion>(ui.events, c.converted_after_stop);
                           conversion->on_convert = [&](const fs::path& file) {
                               if (!c.before_it_starts && file == chosen[c.stop_during])
                                   ui.stop();
                               converted.push_back(file.filename().string());
                           };
                           return conversion;
                       }));
        EXPECT_EQ(converted, c.converted);
        EXPECT_EQ(ui.events.back(), "finished メッセージ " + c.message);
        const auto at = [&](const std::string& event) {
            return std::find(ui.events.begin(), ui.events.end(), event) - ui.events.begin();
        };
        EXPECT_LT(at("stop"), at("conversion ends"));
        const bool more_after = c.stop_during + 1 < chosen.size();
        EXPECT_EQ(at("finish stopped") < at("conversion ends"), more_after);
        EXPECT_FALSE(ui.stop_offered()) << "the stop outlives the run";
    }
}

// Stopping does not hide a failure of the photo in hand.
TEST(ConversionRun, APhotoInHandThatFailsAfterAStopStillShowsTheFailurePopUp)
{
    StoppingUi ui({"/p/a.jpg", "/p/b.jpg", "/p/c.jpg"});
    run_conversion(ui, [&](const fs::path& file) {
        if (file.filename() == "b.jpg") {
            ui.stop();
            throw ConversionFailure(FailureCause::disk_full, "disk full");
        }
    });
    EXPECT_EQ(ui.events.back(), "failed 変換エラー|変換処理が行えませんでした");
    EXPECT_EQ(told(ui.failure), "/p/b.jpg, disk_full, 1 of 3 converted");
}

TEST(ConversionRun, ACancelledDialogConvertsNothingAndStillFinishes)
{
    RecordingUi ui({});
    bool converted = false;
    run_conversion(ui, [&](const fs::path&) { converted = true; });
    EXPECT_FALSE(converted);
    EXPECT_EQ(ui.events.back(), "finished メッセージ 変換処理が終了しました");
}

TEST(ConversionRun, EveryKindOfFailureEndsInThePopUp)
{
    RecordingUi dialog_fails({}, true);
    run_conversion(dialog_fails, [](const fs::path&) {});
    EXPECT_EQ(dialog_fails.events.back(), "failed 変換エラー|変換処理が行えませんでした");
    EXPECT_EQ(told(dialog_fails.failure), "no file, general, 0 of 0 converted");

    RecordingUi odd_throw({"/p/a.jpg"});
    run_conversion(odd_throw, [](const fs::path&) { throw 42; });
    EXPECT_EQ(odd_throw.events.back(), "failed 変換エラー|変換処理が行えませんでした");
    EXPECT_EQ(told(odd_throw.failure), "/p/a.jpg, general, 0 of 1 converted");

    RecordingUi finished_box_fails({"/p/a.jpg", "/p/b.jpg"}, false, true);
    run_conversion(finished_box_fails, [](const fs::path&) {});
    EXPECT_EQ(finished_box_fails.events.back(), "failed 変換エラー|変換処理が行えませんでした");
    EXPECT_EQ(told(finished_box_fails.failure), "no file, general, 2 of 2 converted");

    // a run whose conversion cannot start (its worker) fails before the dialog
    RecordingUi no_conversion({"/p/a.jpg"});
    run_conversion(no_conversion, ConversionForRun([]() -> std::unique_ptr<RunConversion> {
                       throw ConversionFailure(FailureCause::library_stopped, "no worker");
                   }));
    EXPECT_EQ(no_conversion.events, std::vector<std::string>{"failed 変換エラー|変換処理が行えませんでした"});
    EXPECT_EQ(told(no_conversion.failure), "no file, general, 0 of 0 converted");
}

}  // namespace
}  // namespace quorvel
