#include "isolated_converter.h"

#include "exiv2_reading.h"
#include "failure_of.h"
#ifdef __linux__
#include "held_file.h"
#endif
#include "path_text.h"
#include "real_worker.h"
#include "temp_dir.h"
#include "test_files.h"
#include "tiny_images.h"
#include "worker/worker_protocol.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#ifndef _WIN32
#include <csignal>
#endif

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test::real_worker;

// The real worker, but for a copy's flush, which the photo's name makes slow
// or fail (see flush_fault_worker.cpp); nothing where it was not built
// beside the tests.
std::optional<WorkerCommand> flush_fault_worker()
{
    const QString program =
        qEnvironmentVariable("QUORVEL_FLUSH_FAULT_WORKER", QStringLiteral(QUORVEL_FLUSH_FAULT_WORKER));
    if (!QFile::exists(program))
        return std::nullopt;
    return WorkerCommand{program, {}};
}

WorkerCommand shell_worker(const QString& script)
{
    return {QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}};
}

class IsolatedConverterTest : public testing::Test {
protected:
    static void SetUpTestSuite() { test::make_application(); }
    void SetUp() override { QUORVEL_REQUIRE_TIME_ZONE("Asia/Tokyo"); }

    test::TempDir dir;
};

TEST_F(IsolatedConverterTest, ConvertsTheFilesInOrderAndTouchesNoneAfterOneThatFails)
{
    const std::vector<fs::path> files = {dir / u8"写真 1.jpg", dir / "b.jpg", dir / "notes.txt", dir / "c.jpg"};
    for (const fs::path& file : files)
        test::write_bytes(file, file.extension() == ".txt" ? test::bytes_of("notes") : test::tiny_jpeg());
    test::set_mtime(files[0], 1620252489, 750'000'000);  // 2021-05-06 07:08:09.75 in Tokyo
    test::set_mtime(files[1], 1620252489);

    {
        IsolatedConverter converter(real_worker());
        converter.ask_for(files);
        converter.convert(files[0]);
        converter.convert(files[1]);
        // the worker's cause, across the pipe
        EXPECT_EQ(test::failure_of([&] { converter.convert(files[2]); }), FailureCause::not_writable_kind);
        EXPECT_EQ(test::failure_of([&] { converter.convert(files[3]); }), FailureCause::general);
    }

    for (const fs::path& copy : {dir / u8"henkan写真 1.jpg", dir / "henkanb.jpg"}) {
        const CaptureDates dates = read_capture_dates(test::read_bytes(copy));
        EXPECT_EQ(dates.original, "2021:05:06 07:08:09") << copy;
        EXPECT_EQ(dates.digitized, "2021:05:06 07:08:09") << copy;
    }
    // the worker had c.jpg's request in hand, and stopped at the failure
    EXPECT_EQ(test::names_in(dir.path()),
              (std::set<std::string>{"写真 1.jpg", "b.jpg", "notes.txt", "c.jpg", "henkan写真 1.jpg", "henkanb.jpg"}));
}

// The worker converts the next photo while a copy is flushed. What it
// converted ahead is named, and heard of, only after the copy before it:
// where that copy's flush fails (a full disk) or the run is stopped
// meanwhile, the photo ahead gets no copy and the copies before stay; a
// photo ahead that fails fails after the copy before it is named. An answer
// for the photo ahead while the window waits for the flush would fail the
// photo being flushed. A worker that ends during a flush (as a crash of the
// photo ahead ends it) leaves no file behind once that photo is converted
// again: on Windows, where the copies are named temporary files until they
// are flushed, the retry removes them.
TEST_F(IsolatedConverterTest, APhotoConvertedAheadComesAfterTheCopyBeingFlushed)
{
    const std::optional<WorkerCommand> worker = flush_fault_worker();
    if (!worker)
        GTEST_SKIP() << "the flush fault worker is not at " << QUORVEL_FLUSH_FAULT_WORKER;
    struct Case {
        const char* name;
        std::vector<std::string> files;
        int stop_while;         // the photo during whose flush the run is stopped; -1 for none
        std::size_t converted;  // photos convert() returns for, then one fails unless stopped
        std::optional<FailureCause> failure;
    };
    const Case cases[] = {
        {"the disk fills during a flush", {"a.jpg", "b.jpg", "full c.jpg", "d.jpg", "e.jpg"}, -1, 2,
         FailureCause::disk_full},
        {"the photo ahead fails", {"a.jpg", "slow b.jpg", "notes.txt", "d.jpg"}, -1, 2,
         FailureCause::not_writable_kind},
        {"stopped during a flush", {"a.jpg", "slow b.jpg", "c.jpg", "d.jpg"}, 1, 2, std::nullopt},
        {"the photo ahead converts", {"a.jpg", "slow b.jpg", "c.jpg"}, -1, 3, std::nullopt},
        {"the worker ends during a flush", {"a.jpg", "ends b.jpg", "c.jpg"}, -1, 3, std::nullopt},
    };
    for (std::size_t n = 0; n < std::size(cases); ++n) {
        const Case& c = cases[n];
        SCOPED_TRACE(c.name);
        const fs::path folder = dir / std::to_string(n);
        fs::create_directory(folder);
        std::vector<fs::path> files;
        std::set<std::string> expected;
        for (const std::string& name : c.files) {
            files.push_back(folder / name);
            test::write_bytes(files.back(), name.ends_with(".txt") ? test::bytes_of("notes") : test::tiny_jpeg());
            test::set_mtime(files.back(), 1620252489);
            expected.insert(name);
            // what the worker that ends keeps to end only once
            if (name.starts_with("ends"))
                expected.insert("ended");
        }

        std::size_t converted = 0;
        std::optional<FailureCause> failure;
        std::size_t after_stop = 0;
        {
            IsolatedConverter converter(*worker);
            converter.ask_for(files);
            failure = test::failure_of([&] {
                for (std::size_t i = 0; i < files.size(); ++i) {
                    if (static_cast<int>(i) == c.stop_while)
                        QTimer::singleShot(200ms, [&] { converter.stop_after_file_in_hand(); });
                    converter.convert(files[i]);
                    ++converted;
                    if (static_cast<int>(i) == c.stop_while)
                        break;
                }
            });
            if (c.stop_while >= 0)
                after_stop = converter.finish_stopped();
        }

        EXPECT_EQ(converted, c.converted);
        EXPECT_EQ(failure, c.failure);
        EXPECT_EQ(after_stop, 0u);
        for (std::size_t i = 0; i < c.converted; ++i) {
            const fs::path copy = folder / ("henkan" + c.files[i]);
            expected.insert(copy.filename().string());
            EXPECT_EQ(read_capture_dates(test::read_bytes(copy)).original, "2021:05:06 07:08:09") << copy;
        }
        EXPECT_EQ(test::names_in(folder), expected);
    }
}

// A stop that comes once the copy before has been named, while the worker
// is still reading the photo it took ahead (held shut here, as on a stalled
// drive), finds that photo in hand: it is finished, and no later one is
// touched.
TEST_F(IsolatedConverterTest, APhotoTakenAheadIsInHandForAStopAfterTheCopyBeforeIsNamed)
{
#ifndef __linux__
    GTEST_SKIP() << "a photo is held shut through a Linux lease";
#else
    const std::optional<WorkerCommand> worker = flush_fault_worker();
    if (!worker)
        GTEST_SKIP() << "the flush fault worker is not at " << QUORVEL_FLUSH_FAULT_WORKER;
    const std::vector<std::string> names = {"a.jpg", "slow b.jpg", "c.jpg", "d.jpg"};
    std::vector<fs::path> files;
    for (const std::string& name : names) {
        files.push_back(dir / name);
        test::write_bytes(files.back(), test::tiny_jpeg());
        test::set_mtime(files.back(), 1620252489);
    }
    std::optional<test::HeldFile> held;
    try {
        held.emplace(files[2]);
    } catch (const std::system_error& error) {
        GTEST_SKIP() << error.what();
    }

    std::size_t after_stop = 0;
    std::optional<FailureCause> failure;
    {
        IsolatedConverter converter(*worker);
        converter.ask_for(files);
        failure = test::failure_of([&] {
            converter.convert(files[0]);
            // c.jpg is taken while b.jpg's copy is flushed, for a second
            converter.convert(files[1]);
            ASSERT_TRUE(held->opened()) << "the worker did not take c.jpg ahead";
            QTimer::singleShot(0ms, [&] { converter.stop_after_file_in_hand(); });
            // the end of its input reaches the worker before c.jpg is read
            QTimer::singleShot(300ms, [&] { held->let_go(); });
            converter.convert(files[2]);
        });
        after_stop = converter.finish_stopped();
    }

    EXPECT_EQ(failure, std::nullopt);
    EXPECT_EQ(after_stop, 0u);
    std::set<std::string> expected(names.begin(), names.end());
    for (std::size_t i = 0; i < 3; ++i) {
        const fs::path copy = dir / ("henkan" + names[i]);
        expected.insert(copy.filename().string());
        EXPECT_EQ(read_capture_dates(test::read_bytes(copy)).original, "2021:05:06 07:08:09") << copy;
    }
    EXPECT_EQ(test::names_in(dir.path()), expected);
#endif
}

// A worker that dies, hangs or talks nonsense costs its file a failure,
// soon, while the caller's events keep being handled; once it has started
// writing a copy, the time limit no longer cuts it off. A failure's cause is
// the worker's where it sends one the protocol knows, else what the window
// saw happen to it.
TEST_F(IsolatedConverterTest, AWorkerThatCrashesHangsOrMisbehavesFailsTheFile)
{
#ifdef _WIN32
    GTEST_SKIP() << "the misbehaving workers are POSIX shell scripts";
#endif
    struct Case {
        const char* name;
        WorkerCommand worker;
        int converted;       // files converted before one fails
        FailureCause cause;  // of that failure
    };
    const Case cases[] = {
        {"crashes", shell_worker("kill -SEGV $$"), 0, FailureCause::library_stopped},
        {"is killed", shell_worker("kill -KILL $$"), 0, FailureCause::library_stopped},
        {"hangs", shell_worker("exec sleep 60"), 0, FailureCause::too_long},
        {"answers garbage", shell_worker("printf x; exec sleep 60"), 0, FailureCause::general},
        {"ends without answering", shell_worker("exit 0"), 0, FailureCause::library_stopped},
        {"cannot be started", {QStringLiteral("/nonexistent/quorvel"), {}}, 0, FailureCause::general},
        {"answers and ends at once", shell_worker("printf +; exit 0"), 1, FailureCause::library_stopped},
        {"writes for longer than the limit", shell_worker("printf w; sleep 1; printf +; exec sleep 60"), 1,
         FailureCause::too_long},
        // '-' is \055; the cause follows as one byte
        {"fails with a cause", shell_worker("printf '\\055\\004'; exit 1"), 0, FailureCause::folder_not_writable},
        {"fails with a cause after writing", shell_worker("printf 'w\\055\\005'; exit 1"), 0, FailureCause::disk_full},
        {"fails with an unknown cause", shell_worker("printf '\\055\\310'; exit 1"), 0, FailureCause::general},
        {"fails and ends without its cause", shell_worker("printf '\\055'; exit 1"), 0, FailureCause::general},
        {"fails and stalls before its cause", shell_worker("printf '\\055'; exec sleep 60"), 0,
         FailureCause::general},
    };
    const std::vector<fs::path> photos = {dir / "a.jpg", dir / "b.jpg"};
    for (const fs::path& photo : photos)
        test::write_bytes(photo, test::tiny_jpeg());

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IsolatedConverter converter(c.worker, TimeLimit{300ms, 0ms});
        int ticks = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(20ms);

        const auto started = std::chrono::steady_clock::now();
        int converted = 0;
        const std::optional<FailureCause> failure = test::failure_of([&] {
            converter.ask_for(photos);
            for (const fs::path& photo : photos) {
                converter.convert(photo);
                ++converted;
            }
        });
        EXPECT_EQ(converted, c.converted);
        EXPECT_EQ(failure, c.cause);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
        EXPECT_GT(ticks, std::string(c.name) == "hangs" ? 3 : -1) << "the caller's events stopped meanwhile";
    }
    EXPECT_EQ(test::names_in(dir.path()), (std::set<std::string>{"a.jpg", "b.jpg"}));
}

// A worker that ends while a copy is checked or flushed may have been ended
// by the photo after it, which it was converting ahead: the photo is asked
// for again from a new worker, told of it alone, and fails only if that one
// ends too.
TEST_F(IsolatedConverterTest, APhotoWhoseWorkerEndsBeforeItsLastAnswerIsAskedForAgainAlone)
{
#ifdef _WIN32
    GTEST_SKIP() << "the workers are POSIX shell scripts";
#else
    struct Case {
        const char* name;
        const char* first;  // what the first worker says before it ends
        const char* again;  // what the second worker does, having kept what it was told in the file "told"
        std::optional<FailureCause> failure;
    };
    const Case cases[] = {
        {"the photo ahead ended it during the flush", "printf w", "printf +", std::nullopt},
        {"the photo ahead ended it during the check", ":", "printf +", std::nullopt},
        {"it ends again", "printf w", "printf w; kill -KILL $$", FailureCause::library_stopped},
        {"it ends again during the check", ":", "kill -KILL $$", FailureCause::library_stopped},
    };
    const std::vector<fs::path> photos = {dir / "a.jpg", dir / "b.jpg"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::TempDir scratch;
        const QString script = QStringLiteral("cd '%1'; if [ -e started ]; then timeout 0.5 cat > told; %3; "
                                              "exec sleep 60; else : > started; %2; kill -KILL $$; fi")
                                   .arg(to_qstring(scratch.path()), QString::fromLatin1(c.first),
                                        QString::fromLatin1(c.again));
        IsolatedConverter converter(shell_worker(script), TimeLimit{2s, 0ms});
        converter.ask_for(photos);
        EXPECT_EQ(test::failure_of([&] { converter.convert(photos[0]); }), c.failure);
        EXPECT_EQ(test::read_bytes(scratch / "told"), test::bytes_of(worker_protocol::request_for(to_qstring(photos[0])).toStdString()));
    }
#endif
}

// The window going away mid-run (an unexpected error, the session ending):
// the worker, which may be some files ahead, finishes the one in hand,
// cleanly, and starts none of the others it was asked for.
TEST_F(IsolatedConverterTest, AConverterDroppedMidRunStartsNoFileAfterwards)
{
    std::vector<fs::path> files;
    for (int i = 0; i < 200; ++i) {
        files.push_back(dir / ("p" + std::to_string(i) + ".jpg"));
        test::write_bytes(files.back(), test::tiny_jpeg());
    }
    long long dropped_ns = 0;
    {
        IsolatedConverter converter(real_worker());
        converter.ask_for(files);
        converter.convert(files[0]);
        dropped_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    }
    std::size_t copies = 0;
    std::size_t finished_after_drop = 0;
    for (const fs::path& file : files) {
        const fs::path copy = dir / ("henkan" + file.filename().string());
        if (!fs::exists(copy))
            continue;
        ++copies;
        finished_after_drop += test::mtime_ns(copy) > dropped_ns ? 1 : 0;
        EXPECT_FALSE(read_capture_dates(test::read_bytes(copy)).original.empty()) << copy;
    }
    EXPECT_LT(copies, files.size()) << "the worker went on through the queued files";
    EXPECT_LE(finished_after_drop, 1u) << "the worker went on through the queued files";
    EXPECT_EQ(test::names_in(dir.path()).size(), files.size() + copies) << "a temporary file was left behind";
}

// Stopped after its first file, the real worker finishes what it had
// started of the files it was told of (the next, and the one after where
// the stop reaches it late) and starts none of the others: what is on disk
// is what the stop counts.
TEST_F(IsolatedConverterTest, AStoppedWorkerFinishesTheFileInHandAndCountsIt)
{
    std::vector<fs::path> files;
    for (int i = 0; i < 5; ++i) {
        files.push_back(dir / ("p" + std::to_string(i) + ".jpg"));
        test::write_bytes(files.back(), test::tiny_jpeg());
    }
    std::size_t counted = 0;
    {
        IsolatedConverter converter(real_worker());
        converter.start();
        converter.ask_for(files);
        converter.convert(files[0]);
        converter.stop_after_file_in_hand();
        counted = 1 + converter.finish_stopped();
    }
    std::set<std::string> expected;
    for (std::size_t i = 0; i < files.size(); ++i) {
        expected.insert(files[i].filename().string());
        if (i < counted)
            expected.insert("henkan" + files[i].filename().string());
    }
    EXPECT_LE(counted, 3u);
    EXPECT_EQ(test::names_in(dir.path()), expected);
}

// What a stopped worker does with the files it took after the last
// answered one: converts them (counted, in order), fails one or never takes
// it (not counted), or hangs (stopped after the time limit).
TEST_F(IsolatedConverterTest, AfterAStopTheFileTheWorkerTookIsCountedOnlyWhenConverted)
{
#ifdef _WIN32
    GTEST_SKIP() << "the workers are POSIX shell scripts";
#endif
    struct Case {
        const char* name;
        QString script;
        std::size_t converted_after_stop;
    };
    const Case cases[] = {
        {"converts it", QStringLiteral("printf +; sleep 0.2; printf +"), 1},
        {"converts it and the one after, the stop reaching it late", QStringLiteral("printf +; sleep 0.2; printf ++"),
         2},
        {"converts it and fails the one after", QStringLiteral("printf +; sleep 0.2; printf '+\\055\\005'; exit 1"), 1},
        {"ends without taking it", QStringLiteral("printf +; cat > /dev/null"), 0},
        {"fails it", QStringLiteral("printf '+\\055\\005'; exit 1"), 0},
        {"hangs on it", QStringLiteral("printf +; exec sleep 60"), 0},
    };
    const std::vector<fs::path> photos = {dir / "a.jpg", dir / "b.jpg", dir / "c.jpg"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto started = std::chrono::steady_clock::now();
        IsolatedConverter converter(shell_worker(c.script), TimeLimit{300ms, 0ms});
        converter.ask_for(photos);
        converter.convert(photos[0]);
        converter.stop_after_file_in_hand();
        EXPECT_EQ(converter.finish_stopped(), c.converted_after_stop);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    }
}

// The worker started ahead of a run whose files are never chosen is ended
// at once, not left behind.
TEST_F(IsolatedConverterTest, AWorkerStartedAheadAndNeverAskedIsEndedAtOnce)
{
#ifdef _WIN32
    GTEST_SKIP() << "the worker is a POSIX shell script";
#else
    const fs::path pid_file = dir / "pid";
    const QString script = QStringLiteral("echo $$ > '%1'; exec sleep 60").arg(to_qstring(pid_file));
    std::optional<IsolatedConverter> converter;
    converter.emplace(shell_worker(script));
    converter->start();
    QFile written(to_qstring(pid_file));
    for (int i = 0; i < 500 && written.size() == 0; ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const pid_t pid = written.readAll().trimmed().toInt();
    ASSERT_GT(pid, 0);

    const auto dropped = std::chrono::steady_clock::now();
    converter.reset();
    const auto took = std::chrono::steady_clock::now() - dropped;
    EXPECT_LT(took, 1s);
    EXPECT_NE(::kill(pid, 0), 0) << "the worker is still there";
#endif
}

// Once the application has been told to quit, no event loop runs: a wait
// for a hung worker must still end.
TEST_F(IsolatedConverterTest, AQuitDuringTheWaitEndsIt)
{
#ifdef _WIN32
    GTEST_SKIP() << "the hung worker is a POSIX shell script";
#endif
    test::write_bytes(dir / "a.jpg", test::tiny_jpeg());
    IsolatedConverter converter(shell_worker("exec sleep 60"), TimeLimit{20s, 0ms});
    bool threw = false;
    std::chrono::steady_clock::duration took{};
    QCoreApplication* app = QCoreApplication::instance();
    QTimer::singleShot(0, app, [&] {
        QTimer::singleShot(100ms, app, &QCoreApplication::quit);
        const auto started = std::chrono::steady_clock::now();
        try {
            converter.convert(dir / "a.jpg");
        } catch (const std::runtime_error&) {
            threw = true;
        }
        took = std::chrono::steady_clock::now() - started;
    });
    QCoreApplication::exec();
    EXPECT_TRUE(threw);
    EXPECT_LT(took, 5s);
}

TEST(TimeLimit, GrowsWithTheFileSize)
{
    const TimeLimit limit{30s, 1s};
    EXPECT_EQ(limit.for_size(0), 30s);
    EXPECT_EQ(limit.for_size(1), 31s);
    EXPECT_EQ(limit.for_size(8 * 1024 * 1024), 38s);
}

}  // namespace
}  // namespace quorvel
