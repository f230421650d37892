/*
 * Drives the main window through its buttons, its close event and the keyboard, with scripted
 * dialogs in place of real ones and a conversion that does nothing. A press of the start button
 * leads into ScriptedUi, which counts the run, lets a test act in the middle of it and chooses no
 * files; the closing message then lands in a list the test compares. Since the answers come at
 * once, a run is over when click() returns, and the checks can follow directly. What closing
 * writes to standard output is captured separately.
 */
#include "main_window.h"
#include "stdout_capture.h"

#include <QApplication>
#include <QGroupBox>
#include <QFontInfo>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// A run's dialogs, answered at once; `during_run` acts while a run is open.
class ScriptedUi : public ConversionUi {
public:
    std::vector<fs::path> choose_files() override
    {
        // Counted before the hook acts, so a second run started from inside during_run would show
        // as 2.
        ++runs;
        if (during_run)
            during_run();
        // An empty choice still counts as a run that finished: the tests expect the ordinary
        // closing message after it.
        return {};
    }
    // Both kinds of ending go into one list, so a failure where a finish was expected breaks the
    // comparison.
    void show_finished(const QString&, const QString& text) override { messages.push_back(text); }
    void show_failed(const QStringList& texts, const RunFailure&) override { messages.push_back(texts.join('|')); }

    int runs = 0;
    std::function<void()> during_run;
    QStringList messages;
};

// The window uses `ui`, so `ui` is declared first: members are built in that order and destroyed
// in reverse, which keeps it alive for as long as the window.
struct WindowUnderTest {
    ScriptedUi ui;
    MainWindow window{ui, same_for_every_run([](const fs::path&) {})};
};

TEST(MainWindow, ShowsTheInstructionAndTwoButtonsInAFixedFrame)
{
    WindowUnderTest t;
    t.window.show();
    EXPECT_EQ(t.window.windowTitle(), "Quorvel");

    const auto frames = t.window.findChildren<QGroupBox*>();
    ASSERT_EQ(frames.size(), 1);
    QGroupBox* frame1 = frames.front();
    EXPECT_EQ(frame1->title(), "");
    EXPECT_EQ(frame1->size(), QSize(400, 150));
    // Equal minimum and maximum sizes are how a Qt widget is held at a fixed size.
    EXPECT_EQ(frame1->minimumSize(), frame1->maximumSize());

    // the four rows, top to bottom
    QLayout* rows = frame1->layout();
    ASSERT_EQ(rows->count(), 4);
    auto* instruction = qobject_cast<QLabel*>(rows->itemAt(0)->widget());
    ASSERT_NE(instruction, nullptr);
    EXPECT_EQ(instruction->text(), "変換開始を押してjpgファイルを選択してね（複数可）");
    EXPECT_EQ(instruction->font().families().value(0), "メイリオ");
    EXPECT_EQ(instruction->font().pointSize(), 12);
    EXPECT_EQ(rows->itemAt(1)->widget(), t.window.start_button());
    EXPECT_EQ(t.window.start_button()->text(), "変換開始");
    auto* blank = qobject_cast<QLabel*>(rows->itemAt(2)->widget());
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(blank->text(), "");
    EXPECT_EQ(rows->itemAt(3)->widget(), t.window.exit_button());
    EXPECT_EQ(t.window.exit_button()->text(), "Exit");

    // the frame holds everything at its fixed size: nothing is cut off
    for (QWidget* row : {static_cast<QWidget*>(instruction), static_cast<QWidget*>(t.window.start_button()),
                         static_cast<QWidget*>(t.window.exit_button())}) {
        EXPECT_TRUE(frame1->contentsRect().contains(row->geometry())) << row->metaObject()->className();
        // Qt's offscreen platform on Windows finds no font at all: there the
        // texts' widths mean nothing (the real window is looked at instead)
        if (!QFontInfo(row->font()).family().isEmpty()) {
            EXPECT_GE(row->width(), row->sizeHint().width()) << row->metaObject()->className();
        }
    }

    // the user may resize the window
    EXPECT_NE(t.window.minimumSize(), t.window.maximumSize());
    t.window.resize(700, 400);
    EXPECT_EQ(t.window.size(), QSize(700, 400));
    EXPECT_EQ(t.ui.runs, 0);
}

TEST(MainWindow, EachPressOfTheStartButtonRunsOneConversion)
{
    WindowUnderTest t;
    t.window.show();
    t.window.start_button()->click();
    t.window.start_button()->click();
    EXPECT_EQ(t.ui.runs, 2);
    EXPECT_EQ(t.ui.messages, QStringList({"変換処理が終了しました", "変換処理が終了しました"}));
    EXPECT_TRUE(t.window.isVisible());
}

TEST(MainWindow, ClosingFromTheFrameWritesExitButTheExitButtonDoesNot)
{
    {
        WindowUnderTest t;
        t.window.show();
        // Started after the window is up, so the text compared is what closing alone writes.
        test::StdoutCapture out;
        EXPECT_TRUE(t.window.close());
        EXPECT_EQ(out.text(), "Exit\n");
        EXPECT_FALSE(t.window.isVisible());
    }
    {
        WindowUnderTest t;
        t.window.show();
        test::StdoutCapture out;
        t.window.exit_button()->click();
        EXPECT_EQ(out.text(), "");
        EXPECT_FALSE(t.window.isVisible());
    }
}

TEST(MainWindow, NothingEndsOrRestartsARunWhileItIsUnderWay)
{
    WindowUnderTest t;
    t.window.show();
    test::StdoutCapture out;
    // Runs inside choose_files, while the outer click() is still on the stack. An accepted start
    // would raise `runs` to 2, and an accepted exit or close would hide the window or write
    // "Exit".
    t.ui.during_run = [&] {
        t.window.start_button()->click();
        t.window.exit_button()->click();
        t.window.close();
    };
    t.window.start_button()->click();
    EXPECT_EQ(t.ui.runs, 1);
    EXPECT_TRUE(t.window.isVisible());
    EXPECT_EQ(out.text(), "");
    // By now click() has returned, so the flag must have been cleared at the end of the run.
    EXPECT_FALSE(t.window.is_converting());
}

TEST(MainWindow, WorksFromTheKeyboard)
{
    WindowUnderTest t;
    t.window.show();
    // Qt reports a focus widget only for the active window, so without this wait focusWidget()
    // could be null in the lines below.
    QApplication::setActiveWindow(&t.window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&t.window));
    EXPECT_EQ(QApplication::focusWidget(), t.window.start_button());

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(t.ui.runs, 1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(t.ui.runs, 2);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), t.window.exit_button());
    test::StdoutCapture out;
    // Key_Enter is the keypad's key and Key_Return the main one; between them the test covers
    // both.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter);
    EXPECT_FALSE(t.window.isVisible());
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(t.ui.runs, 2);
}

TEST(MainWindow, ButtonsAndInstructionHaveAccessibleNames)
{
    WindowUnderTest t;
    EXPECT_EQ(t.window.start_button()->accessibleName(), "変換開始");
    EXPECT_EQ(t.window.exit_button()->accessibleName(), "Exit");
    EXPECT_EQ(t.window.findChild<QLabel*>()->accessibleName(), "変換開始を押してjpgファイルを選択してね（複数可）");
}

}  // namespace
}  // namespace quorvel
