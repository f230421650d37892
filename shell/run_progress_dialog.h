#pragma once

#include <QProgressDialog>

namespace quorvel {

// The modal progress window of a long run: files done, the total and the
// current file. It appears only once a run has taken about a second, has no
// cancel button, and cannot be closed by the user: the run ends it.
class RunProgressDialog : public QProgressDialog {
    Q_OBJECT

public:
    RunProgressDialog(int total, QWidget* parent);

    // Reports that `done` files are finished and `file_name` is next.
    void show_file(int done, const QString& file_name);

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace quorvel
