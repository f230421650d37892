#include "dialog_conversion_ui.h"

#include "closing_messages.h"
#include "path_text.h"
#include "run_progress_dialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>

#include <algorithm>

namespace quorvel {
namespace {

// One filter that offers every file, whatever its extension.
const QString every_file_filter = QStringLiteral("*");

// The failure pop-up's reason reads best in lines of about this many
// Japanese characters; Qt would wrap it much narrower.
constexpr int line_in_characters = 30;

// Qt wraps a message box's text once it is wider than about half the
// screen, and Japanese may break between any two characters, mid-phrase
// ("変換したところ / で中止しました。", at 200 % on a small screen). A
// one-line message stays on one line wherever the screen has room for it.
void keep_on_one_line(QMessageBox& box)
{
    auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    if (!label || box.text().contains(QLatin1Char('\n')))
        return;
    const int one_line = label->fontMetrics().horizontalAdvance(box.text()) + 1;
    const int room = box.screen() ? box.screen()->availableGeometry().width() * 3 / 4 : one_line;
    label->setMinimumWidth(std::min(one_line, room));
}

}  // namespace

DialogConversionUi::DialogConversionUi(QWidget* parent) : parent_(parent) {}

DialogConversionUi::~DialogConversionUi()
{
    close_progress();
}

QString DialogConversionUi::initial_folder()
{
    const QString drive_c = QStringLiteral("C:\\");
#ifdef Q_OS_WIN
    if (QFileInfo(drive_c).isDir())
        return drive_c;
#endif
    return QDir::homePath();
}

std::vector<std::filesystem::path> DialogConversionUi::choose_files()
{
    // The platform's own dialog (Explorer's on Windows), in the system's
    // language; Qt's, in Japanese, where the platform has none.
    const QStringList chosen =
        QFileDialog::getOpenFileNames(parent_, QString(), initial_folder(), every_file_filter);
    std::vector<std::filesystem::path> files;
    files.reserve(static_cast<size_t>(chosen.size()));
    for (const QString& path : chosen)
        files.push_back(to_path(path));
    return files;
}

void DialogConversionUi::progress(std::size_t index, std::size_t total, const std::filesystem::path& current)
{
    if (index >= total) {
        close_progress();
        return;
    }
    if (!progress_) {
        // the stop offered when the button is pressed, which the run may
        // have taken back by then
        progress_ = new RunProgressDialog(
            static_cast<int>(total),
            [this] {
                if (stop_)
                    stop_();
            },
            parent_);
    }
    progress_->show_file(static_cast<int>(index), to_qstring(current.filename()));
}

void DialogConversionUi::close_progress()
{
    delete progress_.data();
}

void DialogConversionUi::show_finished(const QString& title, const QString& text)
{
    close_progress();
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, parent_);
    keep_on_one_line(box);
    box.exec();
}

void DialogConversionUi::show_failed(const QStringList& texts, const RunFailure& failure)
{
    close_progress();
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Quorvel"), texts.join(QLatin1Char('\n')),
                    QMessageBox::Ok, parent_);
    const QFontMetrics metrics = box.fontMetrics();
    const int line_width = metrics.horizontalAdvance(QStringLiteral("あ")) * line_in_characters;
    // A name too long for its line is shortened in its middle, keeping its
    // start and its extension; the 詳細 button then shows the whole path.
    const QString name = failure.file ? to_qstring(failure.file->filename()) : QString();
    const QString shown_name =
        metrics.elidedText(name, Qt::ElideMiddle, line_width - metrics.horizontalAdvance(file_name_label));
    box.setInformativeText(failure_details(failure, shown_name));
    if (shown_name != name)
        box.setDetailedText(to_qstring(*failure.file));
    if (auto* details = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        details->setMinimumWidth(line_width);
    box.exec();
}

}  // namespace quorvel
