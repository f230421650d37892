/*
 * Paints, encodes and writes the generated JPEG sets. generate_sets prepares Qt and the metadata
 * and calls generate_set for each recipe whose count is not 0; there a thread per core takes
 * picture numbers from a shared counter and hands them to one SetWriter. For each picture the
 * writer paints a scene, adds noise until the file size fits, and gives the file a random date. An
 * exception in a thread stops the set and ends in exit code 2.
 */
#include "photo_set_generator.h"

#include "camera_metadata.h"
#include "exiv2_reading.h"
#include "jpeg_layout.h"
#include "path_text.h"
#include "scene_painter.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImageWriter>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <mutex>
#include <random>
#include <span>
#include <stdexcept>
#include <thread>
#include <variant>
#include <vector>

namespace quorvel::bench {
namespace {

QByteArray encode_jpeg(const QImage& image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    if (!writer.write(image))
        throw std::runtime_error("JPEG encoding failed: " + writer.errorString().toStdString());
    return bytes;
}

std::filesystem::file_time_type random_time_in_2006_to_2024(std::mt19937& dice)
{
    constexpr long long first = 1136073600;  // 2006-01-01 UTC
    constexpr long long last = 1735689599;   // 2024-12-31 23:59:59 UTC
    const long long seconds = std::uniform_int_distribution<long long>(first, last)(dice);
    return std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(seconds)));
}

// A chat app's picture: the encoder's JFIF header (APP0) and no other
// application segment, Exif least of all.
void check_only_jfif(const QByteArray& jpeg)
{
    const JpegScan scan = find_start_of_scan(
        std::span(reinterpret_cast<const std::byte*>(jpeg.constData()), static_cast<size_t>(jpeg.size())));
    const auto* layout = std::get_if<StartOfScan>(&scan);
    if (!layout)
        throw std::runtime_error("the JPEG encoder wrote an unexpected layout");
    bool jfif = false;
    for (const JpegSegment& segment : layout->segments) {
        jfif = jfif || segment.marker == 0xE0;
        // 0xE1 to 0xEF are APP1 to APP15, and Exif sits in APP1. Markers outside the application
        // range, such as those of the tables, pass.
        if (segment.marker > 0xE0 && segment.marker <= 0xEF)
            throw std::runtime_error("the JPEG encoder wrote an application segment besides JFIF");
    }
    if (!jfif)
        throw std::runtime_error("the JPEG encoder wrote no JFIF header");
}

std::filesystem::path file_path(const std::filesystem::path& set_folder, const SetRecipe& recipe, int index)
{
    char number[16];
    // Index 0 becomes 0001. Four digits are the minimum, so number 10000 takes five and then sorts
    // by name before 9999.
    std::snprintf(number, sizeof number, "%04d", index + 1);
    return set_folder / (recipe.file_stem + number + ".jpg");
}

// Shared by all threads of a set: write changes no member apart from locking exiv2_mutex_. The
// recipe and the metadata are held by reference and must outlive the writer.
class SetWriter {
public:
    SetWriter(const std::filesystem::path& set_folder, const SetRecipe& recipe, const CameraMetadata& metadata)
        : folder_(set_folder), recipe_(recipe), metadata_(metadata)
    {
    }

    void write(int index)
    {
        // The seed depends on the set's name and the index alone, so within a run a picture does
        // not depend on which thread writes it. dice supplies the grain first and the date later;
        // changing that order changes the results.
        const std::uint32_t seed = static_cast<std::uint32_t>(std::hash<std::string>{}(recipe_.name)) + index;
        std::mt19937 dice(seed);
        const QImage scene = paint_scene(recipe_.size, seed);
        const QByteArray jpeg = sized_jpeg(scene, seed, dice);

        const std::filesystem::path path = file_path(folder_, recipe_, index);
        QFile out(to_qstring(path));
        if (!out.open(QIODevice::WriteOnly) || out.write(jpeg) != jpeg.size())
            throw std::runtime_error("cannot write " + path.string());
        out.close();
        // Set after close, because writing out buffered data would update the modification time
        // again.
        std::filesystem::last_write_time(path, random_time_in_2006_to_2024(dice));
    }

private:
    // Grain makes up most of a photo's file size; the amount is searched by
    // halving the bracket until the size lands in the recipe's range.
    QByteArray sized_jpeg(const QImage& scene, std::uint32_t seed, std::mt19937& dice)
    {
        int grain = std::uniform_int_distribution<int>(recipe_.min_grain, recipe_.max_grain)(dice);
        int low = 0;
        int high = 128;
        // Ten attempts are enough to use up the bracket: after the first draw at most 128 levels
        // remain, and each further miss at least halves them.
        for (int attempt = 0; attempt < 10; ++attempt) {
            // Noise goes onto a fresh copy with the same seed each time, so attempts differ in
            // grain alone and noise does not pile up.
            QImage grainy = scene.copy();
            add_sensor_noise(grainy, grain, seed);
            QByteArray jpeg = encode_jpeg(grainy, recipe_.quality);
            if (recipe_.camera_metadata)
                jpeg = stamped(jpeg);
            else
                check_only_jfif(jpeg);
            // The size is checked with the metadata already in. If grain 8 is too small, low
            // becomes 9 and the next try is (9 + 128 + 1) / 2 = 69; if that is too big, high
            // becomes 68 and 39 follows.
            if (jpeg.size() < recipe_.min_bytes)
                low = grain + 1;
            else if (jpeg.size() > recipe_.max_bytes)
                high = grain - 1;
            else
                return jpeg;
            if (low > high)
                break;
            grain = (low + high + 1) / 2;
        }
        throw std::runtime_error("no grain gives a " + recipe_.name + " picture of the wanted size");
    }

    QByteArray stamped(const QByteArray& jpeg)
    {
        // stamp is not thread-safe. Painting and encoding stay outside the lock, so the other
        // threads can go on meanwhile.
        const std::lock_guard lock(exiv2_mutex_);
        return metadata_.stamp(jpeg, recipe_.size);
    }

    std::filesystem::path folder_;
    const SetRecipe& recipe_;
    const CameraMetadata& metadata_;
    std::mutex exiv2_mutex_;
};

}  // namespace

SetRecipe photos_recipe(int count)
{
    return {"photos", "DSCN", count, QSize(4000, 3000), 92, 4, 12, 3'000'000, 6'000'000};
}

SetRecipe small_recipe(int count)
{
    return {"small", "IMG_", count, QSize(1024, 768), 90, 1, 7, 100'000, 300'000};
}

SetRecipe chat_recipe(int count)
{
    // chat apps recompress what they pass on, and drop its metadata
    return {"chat", "chat_", count, QSize(1024, 768), 85, 2, 9, 100'000, 300'000, false};
}

void generate_set(const std::filesystem::path& folder, const SetRecipe& recipe, const CameraMetadata& metadata)
{
    const std::filesystem::path set_folder = folder / recipe.name;
    std::filesystem::create_directories(set_folder);
    SetWriter writer(set_folder, recipe, metadata);

    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr failure;
    std::mutex failure_mutex;
    auto work = [&] {
        // next++ gives each index to one thread. After a failure the other threads finish the
        // picture in hand and take no more.
        for (int i = next++; i < recipe.count && !failed; i = next++) {
            try {
                writer.write(i);
            } catch (...) {
                const std::lock_guard lock(failure_mutex);
                // exchange returns false only to the first thread that fails, so its exception is
                // the one kept. Letting it leave the thread function would call std::terminate.
                if (!failed.exchange(true))
                    failure = std::current_exception();
            }
        }
    };
    std::vector<std::thread> workers;
    // hardware_concurrency may return 0 when the number is unknown.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < cores; ++i)
        workers.emplace_back(work);
    for (auto& worker : workers)
        worker.join();
    if (failure)
        std::rethrow_exception(failure);
}

namespace {

// Only the offscreen platform's notes about the environment reach Qt's
// message handler here; they are no use in the bench's output.
void drop_qt_notes(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "quorvel-bench: %s\n", qPrintable(message));
}

}  // namespace

int generate_sets(const std::filesystem::path& folder, int photos, int small, int chat,
                  const std::filesystem::path& camera_photo)
{
    qInstallMessageHandler(drop_qt_notes);
    // QGuiApplication reads this when constructed. The offscreen platform lets it start without a
    // display, and a platform already chosen in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "quorvel-bench";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    silence_exiv2();

    try {
        const CameraMetadata metadata = CameraMetadata::load(camera_photo);
        std::printf("metadata of the generated photos: %s\n", qPrintable(metadata.origin()));
        for (const SetRecipe& recipe : {photos_recipe(photos), small_recipe(small), chat_recipe(chat)}) {
            if (recipe.count == 0)
                continue;
            std::printf("generating %s: %d JPEGs of %dx%d%s ...\n", recipe.name.c_str(), recipe.count,
                        recipe.size.width(), recipe.size.height(), recipe.camera_metadata ? "" : " without Exif");
            std::fflush(stdout);
            const auto start = std::chrono::steady_clock::now();
            generate_set(folder, recipe, metadata);
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            std::printf("  done in %.0f s\n", took.count());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quorvel-bench: generating failed: %s\n", e.what());
        return 2;
    }
    std::fflush(stdout);
    return 0;
}

}  // namespace quorvel::bench
