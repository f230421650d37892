// The window with a run that takes a quarter of a second a photo and never
// touches a file: its progress window and closing message, for screenshots
// (scripts/progress-screenshots.sh).
#include "dialog_conversion_ui.h"
#include "japanese_translations.h"
#include "main_window.h"

#include <QApplication>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>

namespace {

// Answers the file dialog with `count` photos, as a user choosing a folder's
// worth would.
class ChosenPhotos : public quorvel::DialogConversionUi {
public:
    explicit ChosenPhotos(int count) : count_(count) {}

    std::vector<std::filesystem::path> choose_files() override
    {
        std::vector<std::filesystem::path> files;
        for (int i = 1; i <= count_; ++i)
            files.push_back(std::filesystem::path("/photos") / ("IMG_" + std::to_string(1000 + i) + ".JPG"));
        return files;
    }

private:
    int count_;
};

}  // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    quorvel::install_japanese_translations(app);
    ChosenPhotos ui(3000);
    quorvel::MainWindow window(ui, quorvel::same_for_every_run([](const std::filesystem::path&) {
        QEventLoop loop;
        QTimer::singleShot(250, &loop, &QEventLoop::quit);
        loop.exec();
    }));
    ui.set_parent(&window);
    window.show();
    QTimer::singleShot(500, window.start_button(), &QPushButton::click);
    return app.exec();
}
