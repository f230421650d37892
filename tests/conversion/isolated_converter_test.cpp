/*
 * Runs conversions through a separate worker process and checks what the caller sees when they
 * succeed, fail or stall. One test starts the real executable, announces a batch with ask_for,
 * converts its files in that order, then reads the dates back from the copies. Another puts shell
 * scripts in the worker's place and expects an exception within a bounded time. The last checks
 * the time limit's arithmetic without a process.
 */
#include "isolated_converter.h"

#include "metadata_rewrite.h"
#include "path_text.h"
#include "temp_dir.h"
#include "test_files.h"
#include "tiny_images.h"

#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The worker is the program's own executable, started as the window starts it.
WorkerCommand real_worker()
{
    return {QStringLiteral(QUORVEL_EXECUTABLE), {QStringLiteral("--conversion-worker")}};
}

WorkerCommand shell_worker(const QString& script)
{
    return {QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}};
}

class IsolatedConverterTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // the converter waits in an event loop, which needs an application
        if (!QCoreApplication::instance()) {
            // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so
            // these are static like the application itself.
            static int argc = 1;
            static char name[] = "conversion_tests";
            static char* argv[] = {name, nullptr};
            static QCoreApplication app(argc, argv);
        }
    }
    // The expected dates are local times: 1620252489 is 22:08:09 UTC on 5 May, which is 07:08:09
    // on 6 May in Tokyo.
    void SetUp() override { test::use_time_zone("Asia/Tokyo"); }

    test::TempDir dir;
};

TEST_F(IsolatedConverterTest, ConvertsTheFilesInOrderAndTouchesNoneAfterOneThatFails)
{
    const std::vector<fs::path> files = {dir / "写真 1.jpg", dir / "b.jpg", dir / "notes.txt", dir / "c.jpg"};
    for (const fs::path& file : files)
        test::write_bytes(file, file.extension() == ".txt" ? test::bytes_of("notes") : test::tiny_jpeg());
    test::set_mtime(files[0], 1620252489, 750'000'000);  // 2021-05-06 07:08:09.75 in Tokyo
    test::set_mtime(files[1], 1620252489);

    {
        IsolatedConverter converter(real_worker());
        converter.ask_for(files);
        converter.convert(files[0]);
        converter.convert(files[1]);
        EXPECT_THROW(converter.convert(files[2]), std::runtime_error);
        // c.jpg is a valid JPEG, so this throws because of the failure before it and not because
        // of its content.
        EXPECT_THROW(converter.convert(files[3]), std::runtime_error);
    }

    for (const fs::path& copy : {dir / "henkan写真 1.jpg", dir / "henkanb.jpg"}) {
        const CaptureDates dates = read_capture_dates(test::read_bytes(copy));
        // The first file's extra 0.75 s is dropped, not rounded up to 07:08:10.
        EXPECT_EQ(dates.original, "2021:05:06 07:08:09") << copy;
        EXPECT_EQ(dates.digitized, "2021:05:06 07:08:09") << copy;
    }
    // the worker had c.jpg's request in hand, and stopped at the failure
    EXPECT_EQ(test::names_in(dir.path()),
              (std::set<std::string>{"写真 1.jpg", "b.jpg", "notes.txt", "c.jpg", "henkan写真 1.jpg", "henkanb.jpg"}));
}

// A worker that dies, hangs or talks nonsense costs its file a failure,
// soon, while the caller's events keep being handled.
TEST_F(IsolatedConverterTest, AWorkerThatCrashesHangsOrMisbehavesFailsTheFile)
{
#ifdef _WIN32
    GTEST_SKIP() << "the misbehaving workers are POSIX shell scripts";
#endif
    struct Case {
        const char* name;
        WorkerCommand worker;
    };
    // `$$` is the shell's own process id. `exec` turns the shell into the sleep, so ending the
    // worker leaves no sleeping child behind.
    const Case cases[] = {
        {"crashes", shell_worker("kill -SEGV $$")},
        {"is killed", shell_worker("kill -KILL $$")},
        {"hangs", shell_worker("exec sleep 60")},
        {"answers garbage", shell_worker("printf x; exec sleep 60")},
        {"ends without answering", shell_worker("exit 0")},
        {"cannot be started", {QStringLiteral("/nonexistent/quorvel"), {}}},
    };
    const fs::path photo = dir / "a.jpg";
    test::write_bytes(photo, test::tiny_jpeg());

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The zero second part keeps the limit at 300 ms whatever the photo's size.
        IsolatedConverter converter(c.worker, TimeLimit{300ms, 0ms});
        int ticks = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(20ms);

        const auto started = std::chrono::steady_clock::now();
        EXPECT_THROW(converter.convert(photo), std::runtime_error);
        // Far below the scripts' 60 s sleep, so waiting for a worker to finish by itself would
        // fail here.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
        // Other workers may end before the first 20 ms tick; a hang lasts about 15 ticks, so more
        // than 3 leaves room for a slow machine.
        if (std::string(c.name) == "hangs") {
            EXPECT_GT(ticks, 3) << "the caller's events stopped while the worker hung";
        }
    }
    EXPECT_EQ(test::names_in(dir.path()), (std::set<std::string>{"a.jpg"}));
}

// The second part is added for each MiB begun: 1 byte already costs 1 s, and 8 MiB cost 8 s on top
// of 30 s.
TEST(TimeLimit, GrowsWithTheFileSize)
{
    const TimeLimit limit{30s, 1s};
    EXPECT_EQ(limit.for_size(0), 30s);
    EXPECT_EQ(limit.for_size(1), 31s);
    EXPECT_EQ(limit.for_size(8 * 1024 * 1024), 38s);
}

}  // namespace
}  // namespace quorvel
