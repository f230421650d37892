#include "converted_copy.h"
#include "dialog_conversion_ui.h"
#include "japanese_translations.h"
#include "main_window.h"
#include "metadata_rewrite.h"

#ifdef _WIN32
#include "windows_stdout.h"
#endif

#include <QApplication>
#include <cstdio>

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
#ifdef _WIN32
    quorvel::follow_redirected_stdout();
#endif
    qt_default_handler = qInstallMessageHandler(quiet_message_handler);
    quorvel::silence_exiv2();

    QApplication app(argc, argv);
    quorvel::install_japanese_translations(app);

    quorvel::DialogConversionUi ui;
    quorvel::MainWindow window(ui, quorvel::convert_file);
    ui.set_parent(&window);
    window.show();
    return app.exec();
}
