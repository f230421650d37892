#include "dialog_conversion_ui.h"
#include "exiv2_reading.h"
#include "isolated_converter.h"
#include "japanese_translations.h"
#include "main_window.h"
#include "worker/conversion_worker.h"
#include "worker/worker_protocol.h"

#ifdef _WIN32
#include "windows_stdout.h"
#endif

#include <QApplication>
#include <cstdio>
#include <cstring>

namespace {

QtMessageHandler qt_default_handler = nullptr;

// Standard error stays quiet in normal use: Qt's informational and warning
// chatter (a missing runtime folder, a font substitution) is dropped.
void quiet_message_handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtCriticalMsg && type != QtFatalMsg)
        return;
    if (qt_default_handler)
        qt_default_handler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

}  // namespace

int main(int argc, char* argv[])
{
    qt_default_handler = qInstallMessageHandler(quiet_message_handler);
    quorvel::silence_exiv2();

    // The same executable, started by its window, converts the files.
    if (argc == 2 && std::strcmp(argv[1], quorvel::worker_protocol::worker_argument) == 0)
        return quorvel::serve_conversions();

#ifdef _WIN32
    quorvel::follow_redirected_stdout();
#endif

    QApplication app(argc, argv);
    quorvel::install_japanese_translations(app);

    quorvel::DialogConversionUi ui;
    // Each run converts in a worker process of its own: a photo that crashes
    // or hangs the metadata library ends the run with the failure message
    // instead of taking the window with it.
    quorvel::MainWindow window(ui, quorvel::isolated_conversion(quorvel::this_program_as_worker()));
    ui.set_parent(&window);
    window.show();
    return app.exec();
}
