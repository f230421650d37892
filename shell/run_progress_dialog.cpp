#include "run_progress_dialog.h"

#include <QCloseEvent>
#include <QPushButton>
#include <QShortcut>
#include <chrono>

namespace quorvel {

RunProgressDialog::RunProgressDialog(int total, std::function<void()> stop, QWidget* parent)
    : QProgressDialog(parent), stop_(std::move(stop)), stop_button_(new QPushButton(QStringLiteral("中止")))
{
    setWindowTitle(QStringLiteral("変換中"));
    setWindowModality(Qt::ApplicationModal);
    setWindowFlag(Qt::WindowCloseButtonHint, false);
    stop_button_->setObjectName(QStringLiteral("stop_button"));
    setCancelButton(stop_button_);
    // By default the button would hide the window and reset the bar, which
    // the next file shows again; it stays, saying that the run is stopping,
    // until the run ends it.
    disconnect(this, &QProgressDialog::canceled, this, &QProgressDialog::cancel);
    connect(this, &QProgressDialog::canceled, this, &RunProgressDialog::stop);
    // Qt leaves the Esc shortcut of its own first button beside that of
    // this one, and two shortcuts on one key cancel each other out: Esc
    // goes to reject() instead.
    for (QShortcut* escape : findChildren<QShortcut*>())
        escape->setEnabled(false);
    setAutoClose(false);
    setAutoReset(false);
    setMinimumDuration(1000);
    setRange(0, total);
    setMinimumWidth(360);
    since_start_.start();
}

void RunProgressDialog::show_file(int done, const QString& file_name)
{
    if (stopping_)
        return;
    file_name_ = file_name;
    const QString time_left =
        time_left_.after_file(std::chrono::milliseconds(since_start_.elapsed()), done, maximum());
    QString first_line = QStringLiteral("%1 / %2 件完了").arg(done).arg(maximum());
    if (!time_left.isEmpty())
        first_line += QStringLiteral("　") + time_left;
    setLabelText(first_line + QLatin1Char('\n') + file_name);
    setValue(done);
}

void RunProgressDialog::reject()
{
    stop();
}

void RunProgressDialog::stop()
{
    if (stopping_)
        return;
    stopping_ = true;
    stop_button_->setEnabled(false);
    setLabelText(QStringLiteral("中止しています（変換中の写真を仕上げています）\n") + file_name_);
    if (stop_)
        stop_();
}

void RunProgressDialog::closeEvent(QCloseEvent* event)
{
    event->ignore();
}

}  // namespace quorvel
