/*
 * Runs whole conversions through the real dialogs: a click on the start button opens the file
 * dialog, then the progress window, then a closing message box. These are modal, so the click does
 * not return until the run is over; a timer in DialogAnswerer, firing in the dialogs' own event
 * loops, finds the one on top and answers it. The tests compare the boxes' texts with what is left
 * in a temporary folder. Some convert within the test process, where the conversion function can
 * act as the user in mid-run, and others use a separate worker process.
 */
#include "closing_messages.h"
#include "converted_copy.h"
#include "dialog_conversion_ui.h"
#include "exiv2_reading.h"
#include "isolated_converter.h"
#include "main_window.h"
#include "path_text.h"
#include "run_progress_dialog.h"
#include "temp_dir.h"
#include "test_files.h"
#include "tiny_images.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#ifdef __linux__
#include <QDir>
#include <csignal>
#include <unistd.h>
#endif

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// Answers the modal dialogs of a run as they appear, the way a user would.
class DialogAnswerer {
public:
    // A handler left empty leaves its kind of dialog open, and the click that opened it waiting,
    // so a test sets one for each kind it expects.
    std::function<void(QFileDialog*)> on_file_dialog;
    std::function<void(QMessageBox*)> on_message_box;

    void start()
    {
        // Polling is needed because the test is blocked inside click() while a dialog is open; the
        // timer still fires, as the dialog's event loop handles it.
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            // Null when no modal dialog is open; both casts then give null and the tick does
            // nothing. The progress window is neither type, so it is left alone too.
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* dialog = qobject_cast<QFileDialog*>(modal); dialog && on_file_dialog)
                on_file_dialog(dialog);
            else if (auto* box = qobject_cast<QMessageBox*>(modal); box && on_message_box)
                on_message_box(box);
        });
        timer_.start();
    }

private:
    QTimer timer_;
};

// Types the names into the file dialog and accepts it. Only file names are typed, and the folder
// is taken from the first path, so `paths` must not be empty and its files must share one folder.
// Each name is quoted because several go into one field, separated by spaces, and a name such as
// "写真 1.jpg" holds a space itself.
void choose(QFileDialog* dialog, const QStringList& paths)
{
    QStringList quoted;
    for (const QString& path : paths)
        quoted << '"' + QFileInfo(path).fileName() + '"';
    dialog->setDirectory(QFileInfo(paths.front()).absolutePath());
    // "fileNameEdit" is the object name of the field in Qt's own widget dialog, so this depends on
    // that dialog being the one shown.
    auto* name_field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    name_field->setText(quoted.join(' '));
    QTest::keyClick(name_field, Qt::Key_Return);
}

// Everything a message box says: its text, the text below it and, after
// "[詳細]", what its 詳細 button shows.
QString whole_text(const QMessageBox* box)
{
    QString text = box->text();
    // Empty parts add neither a line break nor the [詳細] mark, so a plain closing message compares
    // equal to its text alone.
    if (!box->informativeText().isEmpty())
        text += '\n' + box->informativeText();
    if (!box->detailedText().isEmpty())
        text += QStringLiteral("\n[詳細]\n") + box->detailedText();
    return text;
}

// Presses 変換開始, chooses `paths` in the file dialog and acknowledges every
// message box; returns the whole texts of those boxes.
QStringList run_choosing(MainWindow& window, const QStringList& paths)
{
    QStringList texts;
    DialogAnswerer answerer;
    answerer.on_file_dialog = [&](QFileDialog* dialog) { choose(dialog, paths); };
    answerer.on_message_box = [&](QMessageBox* box) {
        texts << whole_text(box);
        box->button(QMessageBox::Ok)->click();
    };
    // Has to run before the click, which does not return until the dialogs have been answered.
    answerer.start();
    window.start_button()->click();
    return texts;
}

TEST(RealDialogs, AChosenPhotoIsConvertedAndTheFinishedMessageShown)
{
    QUORVEL_REQUIRE_TIME_ZONE("UTC");
    test::TempDir dir;
    const fs::path photo = dir / u8"写真 1.jpg";
    test::write_bytes(photo, test::tiny_jpeg());
    // The expected capture dates come from this modification time: 1563075296 seconds is
    // 2019-07-14 03:34:56 in UTC, hence the time zone required above.
    test::set_mtime(photo, 1563075296);

    DialogConversionUi ui;
    MainWindow window(ui, same_for_every_run([](const fs::path& file) { convert_file(file); }));
    ui.set_parent(&window);
    window.show();

    QString shown_filter, shown_title, shown_text;
    bool multiple = false;
    bool platforms_own_dialog = false;
    DialogAnswerer answerer;
    answerer.on_file_dialog = [&](QFileDialog* dialog) {
        shown_filter = dialog->nameFilters().join(";;");
        // ExistingFiles is the mode that lets the user pick more than one file.
        multiple = dialog->fileMode() == QFileDialog::ExistingFiles;
        // Explorer's on Windows; Qt's stands in only where the platform has none
        platforms_own_dialog = !dialog->testOption(QFileDialog::DontUseNativeDialog);
        choose(dialog, {to_qstring(photo)});
    };
    answerer.on_message_box = [&](QMessageBox* box) {
        shown_title = box->windowTitle();
        shown_text = box->text();
        box->button(QMessageBox::Ok)->click();
    };
    answerer.start();
    window.start_button()->click();

    EXPECT_EQ(shown_filter, "*");
    EXPECT_TRUE(multiple);
    EXPECT_TRUE(platforms_own_dialog);
    EXPECT_EQ(shown_title, "メッセージ");
    EXPECT_EQ(shown_text, "変換処理が終了しました");
    const CaptureDates dates = read_capture_dates(test::read_bytes(dir / u8"henkan写真 1.jpg"));
    EXPECT_EQ(dates.original, "2019:07:14 03:34:56");
    EXPECT_EQ(dates.digitized, "2019:07:14 03:34:56");
}

TEST(RealDialogs, ThreeFilesWithANonImageSecondEndInTheFailurePopUp)
{
    test::TempDir dir;
    test::write_bytes(dir / "a.jpg", test::tiny_jpeg());
    test::write_bytes(dir / "b.txt", test::bytes_of("notes"));
    test::write_bytes(dir / "c.jpg", test::tiny_jpeg());

    DialogConversionUi ui;
    std::vector<std::string> order;
    MainWindow window(ui, same_for_every_run([&](const fs::path& file) {
        // Noted before converting, so a file that fails is listed as well; c.jpg missing from
        // `order` shows that it was not even tried.
        order.push_back(file.filename().string());
        convert_file(file);
    }));
    ui.set_parent(&window);
    window.show();

    const QStringList texts =
        run_choosing(window, {to_qstring(dir / "a.jpg"), to_qstring(dir / "b.txt"), to_qstring(dir / "c.jpg")});

    EXPECT_EQ(texts, QStringList{"変換エラー\n"
                                 "変換処理が行えませんでした\n"
                                 "ファイル名：b.txt\n"
                                 "画像ではないか、撮影日時を書き込めない形式のファイルです。"
                                 "JPEG などの写真を選んでください。\n"
                                 "\n"
                                 "3 枚中 1 枚を変換しました。"});
    EXPECT_EQ(order, (std::vector<std::string>{"a.jpg", "b.txt"}));
    // a.jpg keeps its copy although the run failed later, and neither b.txt nor c.jpg gains one.
    EXPECT_EQ(test::names_in(dir.path()), (std::set<std::string>{"a.jpg", "b.txt", "c.jpg", "henkana.jpg"}));
    EXPECT_TRUE(window.isVisible());
}

// Qt's dialog hands names back in the order they were typed; the run still
// goes through them as the folder lists them.
TEST(RealDialogs, NamesTypedInReverseAreConvertedInNameOrder)
{
    test::TempDir dir;
    // The names are picked to tell orderings apart: a plain character comparison would put img_10
    // after IMG_9 only because of its lower case, and would put "10" before "9" if the case were
    // ignored. Here digits count as numbers, and kana come before kanji.
    const QStringList listed = {QStringLiteral("IMG_9.jpg"), QStringLiteral("img_10.jpg"), QStringLiteral("あめ.jpg"),
                                QStringLiteral("写真.jpg")};
    QStringList typed;
    // Walks the expected list backwards, so a run that kept the typed order would produce the
    // exact reverse and fail.
    for (auto name = listed.rbegin(); name != listed.rend(); ++name) {
        test::write_bytes(dir / to_path(*name), test::tiny_jpeg());
        typed << to_qstring(dir / to_path(*name));
    }

    DialogConversionUi ui;
    QStringList order;
    MainWindow window(ui, same_for_every_run([&](const fs::path& file) {
        order << to_qstring(file.filename());
        convert_file(file);
    }));
    ui.set_parent(&window);
    window.show();

    const QStringList texts = run_choosing(window, typed);

    EXPECT_EQ(order, listed);
    EXPECT_EQ(texts, QStringList{"変換処理が終了しました"});
}

// The metadata library crashing or hanging on a crafted photo, as the window
// meets it: the failure pop-up, and the window stays.
TEST(RealDialogs, AWorkerThatCrashesOrHangsEndsTheRunInTheFailurePopUp)
{
#ifdef _WIN32
    GTEST_SKIP() << "the misbehaving workers are POSIX shell scripts";
#endif
    using namespace std::chrono_literals;
    struct Case {
        const char* name;
        QString script;
        QString reason;
    };
    // `$$` is the shell's own process id, so the first script crashes the worker itself. `exec`
    // puts sleep in the shell's place, so the hanging worker is a single process with no child to
    // outlive it.
    const Case cases[] = {
        {"crashes", QStringLiteral("kill -SEGV $$"),
         QStringLiteral("撮影情報を読み書きする途中で、処理が予期せず止まりました。写真が壊れているかもしれません。")},
        {"hangs", QStringLiteral("exec sleep 60"),
         QStringLiteral("時間がかかりすぎたため、中止しました。ネットワーク上や USB メモリーの写真は、"
                        "パソコンにコピーしてから変換してください。")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        test::write_bytes(dir / "a.jpg", test::tiny_jpeg());
        test::write_bytes(dir / "b.jpg", test::tiny_jpeg());

        DialogConversionUi ui;
        // With no allowance for size the limit is 500 ms for any file, so the worker that sleeps
        // for 60 seconds is given up on quickly.
        MainWindow window(ui, isolated_conversion({QStringLiteral("/bin/sh"), {QStringLiteral("-c"), c.script}},
                                                  TimeLimit{500ms, 0ms}));
        ui.set_parent(&window);
        window.show();

        const QStringList texts = run_choosing(window, {to_qstring(dir / "a.jpg"), to_qstring(dir / "b.jpg")});

        // Both workers fail before answering for any file, so the first photo is the one named and
        // the count is 0 of 2.
        EXPECT_EQ(texts, QStringList{"変換エラー\n変換処理が行えませんでした\nファイル名：a.jpg\n" + c.reason +
                                     "\n\n2 枚中 0 枚を変換しました。"});
        EXPECT_EQ(test::names_in(dir.path()), (std::set<std::string>{"a.jpg", "b.jpg"}));
        EXPECT_TRUE(window.isVisible());
        EXPECT_FALSE(window.is_converting());
    }
}

// A name as long as a name may be does not widen the pop-up past its line:
// it is shortened in its middle, and the 詳細 button shows the whole path.
TEST(RealDialogs, ANameTooLongForThePopUpIsShortenedAndShownWholeUnderDetails)
{
    struct Case {
        const char* what;
        std::string name;
        bool shortened;
    };
    // 246 letters and the four characters of ".jpg" make the 250.
    const Case cases[] = {
        {"a camera's name", "IMG_0003.JPG", false},
        {"a name of 250 characters", std::string(246, 'a') + ".jpg", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = fs::path("/photos") / c.name;
        QString name_line, details;
        int name_line_width = 0, label_width = 0;
        DialogAnswerer answerer;
        answerer.on_message_box = [&](QMessageBox* box) {
            // The file's name is the first line of the informative text; the lines after it give
            // the reason and the count, and are not measured.
            name_line = box->informativeText().section('\n', 0, 0);
            details = box->detailedText();
            // This is the object name Qt gives the label. If it were not found, both widths would
            // stay 0 and the width comparison would pass on nothing, which is why label_width is
            // checked to be above 0 first.
            if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
                name_line_width = label->fontMetrics().horizontalAdvance(name_line);
                label_width = label->contentsRect().width();
            }
            box->button(QMessageBox::Ok)->click();
        };
        answerer.start();
        DialogConversionUi ui;
        // Shows the box directly, without a window or a run, and returns once the answerer has
        // pressed OK. The path is only displayed, so no such file has to exist.
        ui.show_failed({failed_heading, failed_text}, RunFailure{file, FailureCause::name_too_long, 0, 1});

        EXPECT_GT(label_width, 0) << "the pop-up's text below its two lines was not found";
        EXPECT_LE(name_line_width, label_width) << "the name's line is cut off";
        if (c.shortened) {
            EXPECT_TRUE(name_line.startsWith(QStringLiteral("ファイル名：aaaa"))) << name_line.toStdString();
            EXPECT_TRUE(name_line.endsWith(QStringLiteral("aaaa.jpg"))) << name_line.toStdString();
            // U+2026 is the ellipsis that marks where the middle was taken out; with the checks on
            // both ends, it shows that the start and the extension survive.
            EXPECT_TRUE(name_line.contains(QChar(0x2026))) << name_line.toStdString();
            EXPECT_EQ(details, to_qstring(file));
        } else {
            EXPECT_EQ(name_line, QStringLiteral("ファイル名：IMG_0003.JPG"));
            EXPECT_EQ(details, QString());
        }
    }
}

// The interruptions come from inside the conversion function, so they happen while a photo is in
// hand and the run is certainly open.
TEST(RealDialogs, ALongRunShowsProgressAndNeitherAnotherRunNorClosingTheWindowInterruptsIt)
{
    test::TempDir dir;
    QStringList paths;
    for (int i = 0; i < 8; ++i) {
        const fs::path photo = dir / ("p" + std::to_string(i) + ".jpg");
        test::write_bytes(photo, test::tiny_jpeg());
        paths << to_qstring(photo);
    }

    DialogConversionUi ui;
    int converted = 0;
    // The conversion function needs the window, which does not exist until that function has been
    // passed to it; the pointer is filled in before any run can start.
    MainWindow* window_ptr = nullptr;
    QString progress_label;
    int extra_runs = 0;
    MainWindow window(ui, same_for_every_run([&](const fs::path& file) {
        // a slow disk: each file takes a quarter of a second
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        convert_file(file);
        ++converted;
        // Null while the progress window is not on top, in which case this photo skips the
        // attempts. The label kept is that of the last photo that found the window.
        if (auto* progress = qobject_cast<RunProgressDialog*>(QApplication::activeModalWidget())) {
            progress_label = progress->labelText();
            // what a user might try meanwhile: both are refused
            QTest::mouseClick(window_ptr->start_button(), Qt::LeftButton);
            window_ptr->close();
            // click() acts on the button directly rather than through mouse events, so it tests
            // the window's own refusal even if the progress window keeps the mouse press out.
            window_ptr->start_button()->click();
            // Adds one for each photo after which the window no longer reports a run, so 0 at the
            // end means none of the attempts ended it.
            extra_runs += window_ptr->is_converting() ? 0 : 1;
        }
    }));
    window_ptr = &window;
    ui.set_parent(&window);
    window.show();

    int file_dialogs = 0;
    QStringList messages;
    DialogAnswerer answerer;
    answerer.on_file_dialog = [&](QFileDialog* dialog) {
        ++file_dialogs;
        choose(dialog, paths);
    };
    answerer.on_message_box = [&](QMessageBox* box) {
        // the progress window has gone before the closing message
        EXPECT_EQ(window.findChild<RunProgressDialog*>(), nullptr);
        messages << box->text();
        box->button(QMessageBox::Ok)->click();
    };
    answerer.start();
    window.start_button()->click();

    EXPECT_EQ(converted, 8);
    // A second run would have opened the file dialog again.
    EXPECT_EQ(file_dialogs, 1);
    EXPECT_EQ(extra_runs, 0);
    EXPECT_TRUE(progress_label.contains(" / 8"));
    EXPECT_TRUE(progress_label.contains(".jpg"));
    EXPECT_EQ(messages, QStringList{"変換処理が終了しました"});
    EXPECT_TRUE(window.isVisible());
}

// The user stops a run of five photos from its progress window while a
// photo is in hand: it is finished, no later photo is touched, and the
// closing message counts the copies.
TEST(RealDialogs, AStoppedRunKeepsTheCopiesMadeAndTouchesNoLaterPhoto)
{
    QUORVEL_REQUIRE_TIME_ZONE("UTC");
    struct Case {
        const char* what;
        int stop_during;  // the photo in hand, from 0
        bool by_escape;
    };
    // Counting from 0, stop_during 1 is the second photo and leaves two copies. Stopping during
    // the last one, 4, leaves all five, yet the run still has to report itself as stopped.
    const Case cases[] = {
        {"中止 during the 2nd photo", 1, false},
        {"中止 during the last photo", 4, false},
        {"Esc during the 3rd photo", 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        std::vector<fs::path> photos;
        QStringList paths;
        for (int i = 0; i < 5; ++i) {
            photos.push_back(dir / ("p" + std::to_string(i) + ".jpg"));
            test::write_bytes(photos.back(), test::tiny_jpeg());
            // Each photo gets its own second, so the later check notices an original whose time
            // was changed or taken from another photo.
            test::set_mtime(photos.back(), 1563075296 + i);
            paths << to_qstring(photos.back());
        }

        DialogConversionUi ui;
        QString stopping_label;
        bool button_left_enabled = true;
        MainWindow window(ui, same_for_every_run([&](const fs::path& file) {
            if (file == photos[static_cast<size_t>(c.stop_during)]) {
                // the photo in hand: the window is there, and the user stops
                // the run from it meanwhile
                RunProgressDialog* progress = nullptr;
                // qWaitFor handles events while it waits, which gives the progress window the
                // chance to appear. A failed ASSERT leaves just this lambda, before convert_file,
                // so the checks after the run still take place.
                ASSERT_TRUE(QTest::qWaitFor([&] {
                    progress = qobject_cast<RunProgressDialog*>(QApplication::activeModalWidget());
                    return progress && progress->isVisible();
                })) << "no progress window";
                if (c.by_escape) {
                    // as a key from the keyboard: to the active window, where
                    // shortcuts come first
                    progress->activateWindow();
                    ASSERT_TRUE(QTest::qWaitForWindowActive(progress));
                    QTest::keyClick(progress, Qt::Key_Escape);
                }
                else {
                    QTest::mouseClick(progress->stop_button(), Qt::LeftButton);
                }
                // Read straight after the key or click, before the photo is converted: the user
                // has to see at once that the stop was taken, and the button must not accept a
                // second one.
                stopping_label = progress->labelText();
                button_left_enabled = progress->stop_button()->isEnabled();
                // Handles events for 50 ms between the stop and the conversion, so whatever the
                // stop has queued is delivered while this photo is still unfinished.
                QTest::qWait(50);
            }
            convert_file(file);
        }));
        ui.set_parent(&window);
        window.show();

        const QStringList texts = run_choosing(window, paths);

        // The photo in hand is finished and counted: a stop during index 2 gives "5 枚中 3 枚".
        const int converted = c.stop_during + 1;
        EXPECT_EQ(texts, QStringList{QStringLiteral("5 枚中 %1 枚を変換したところで中止しました。").arg(converted)});
        EXPECT_TRUE(stopping_label.startsWith(QStringLiteral("中止しています"))) << stopping_label.toStdString();
        EXPECT_FALSE(button_left_enabled);
        std::set<std::string> expected;
        for (int i = 0; i < 5; ++i) {
            const std::string name = photos[static_cast<size_t>(i)].filename().string();
            expected.insert(name);
            EXPECT_EQ(test::read_bytes(photos[static_cast<size_t>(i)]), test::tiny_jpeg()) << name;
            // The time is compared in nanoseconds, so the seconds are multiplied by a thousand
            // million; the LL suffix keeps the product in 64 bits.
            EXPECT_EQ(test::mtime_ns(photos[static_cast<size_t>(i)]), (1563075296LL + i) * 1'000'000'000) << name;
            if (i < converted) {
                expected.insert("henkan" + name);
                EXPECT_FALSE(read_capture_dates(test::read_bytes(dir / ("henkan" + name))).original.empty())
                    << name;
            }
        }
        // the copies of the finished photos, and nothing else: no partial file
        EXPECT_EQ(test::names_in(dir.path()), expected);
        EXPECT_FALSE(window.is_converting());
        // The progress window must be gone, not merely hidden, since findChild would find a hidden
        // one too.
        EXPECT_EQ(window.findChild<RunProgressDialog*>(), nullptr);
    }
}

#ifdef __linux__
// This process's children that are conversion workers.
std::vector<pid_t> worker_children()
{
    // /proc holds one directory per process, named by its id. A child is recognised by its
    // parent's id in `stat` and by the worker's argument in `cmdline`.
    std::vector<pid_t> workers;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        // Leaves out the entries that are not processes, such as "self" or "sys".
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        QFile command_line(QStringLiteral("/proc/%1/cmdline").arg(pid));
        // A process can end between the listing and this line; its files then fail to open and it
        // is passed over.
        if (!stat.open(QIODevice::ReadOnly) || !command_line.open(QIODevice::ReadOnly))
            continue;
        // after "pid (name) state": the parent's pid
        const QList<QByteArray> fields = stat.readAll().split(')').last().trimmed().split(' ');
        // "12 (sh) S 7 ..." becomes "S", "7", ..., so index 1 is the parent. Taking what follows
        // the last ')' keeps this right even when the process name contains spaces or brackets.
        if (fields.size() > 1 && fields[1].toInt() == ::getpid() &&
            command_line.readAll().contains("--conversion-worker"))
            workers.push_back(pid);
    }
    return workers;
}
#endif

// The run's worker is started as 変換開始 is pressed, so it is ready while
// the user is still choosing; a cancelled dialog ends it, leaving none.
TEST(RealDialogs, TheWorkerIsReadyWhileTheUserChoosesAndGoneWhenTheDialogIsCancelled)
{
#ifndef __linux__
    GTEST_SKIP() << "finds the worker among this process's children in /proc";
#else
    DialogConversionUi ui;
    // Uses the program's own executable, because the search above looks for its argument on the
    // command line.
    MainWindow window(ui, isolated_conversion(
                              {QStringLiteral(QUORVEL_EXECUTABLE), {QStringLiteral("--conversion-worker")}}));
    ui.set_parent(&window);
    window.show();

    std::vector<pid_t> while_choosing;
    QStringList messages;
    DialogAnswerer answerer;
    answerer.on_file_dialog = [&](QFileDialog* dialog) {
        // Taken before the dialog is rejected, the one moment at which the worker has been started
        // but has no files yet.
        while_choosing = worker_children();
        dialog->reject();
    };
    answerer.on_message_box = [&](QMessageBox* box) {
        messages << box->text();
        box->button(QMessageBox::Ok)->click();
    };
    answerer.start();
    window.start_button()->click();

    // An ASSERT, because front() below needs an element.
    ASSERT_EQ(while_choosing.size(), 1u) << "no worker (or several) while the dialog is open";
    EXPECT_TRUE(worker_children().empty());
    // Signal 0 delivers nothing and only asks whether the process exists. It also catches a worker
    // that has ended but was not waited for: such a process still exists, while its empty
    // `cmdline` hides it from worker_children.
    EXPECT_NE(::kill(while_choosing.front(), 0), 0) << "the worker is still there";
    // Cancelling counts as a run without files, so it ends in the ordinary closing message and not
    // in a failure.
    EXPECT_EQ(messages, QStringList{"変換処理が終了しました"});
#endif
}

}  // namespace
}  // namespace quorvel
