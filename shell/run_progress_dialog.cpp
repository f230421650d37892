#include "run_progress_dialog.h"

#include <QCloseEvent>
#include <QKeyEvent>

namespace quorvel {

RunProgressDialog::RunProgressDialog(int total, QWidget* parent) : QProgressDialog(parent)
{
    setWindowTitle(QStringLiteral("変換中"));
    setWindowModality(Qt::ApplicationModal);
    setWindowFlag(Qt::WindowCloseButtonHint, false);
    setCancelButton(nullptr);
    setAutoClose(false);
    setAutoReset(false);
    setMinimumDuration(1000);
    setRange(0, total);
    setMinimumWidth(360);
}

void RunProgressDialog::show_file(int done, const QString& file_name)
{
    setLabelText(QStringLiteral("%1 / %2 件完了\n%3").arg(done).arg(maximum()).arg(file_name));
    setValue(done);
}

void RunProgressDialog::closeEvent(QCloseEvent* event)
{
    event->ignore();
}

void RunProgressDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        event->ignore();
        return;
    }
    QProgressDialog::keyPressEvent(event);
}

}  // namespace quorvel
