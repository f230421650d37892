#pragma once

#include "time_left.h"

#include <QElapsedTimer>
#include <QProgressDialog>
#include <functional>

class QPushButton;

namespace quorvel {

// The modal progress window of a long run: files done, the total, the time
// left and the current file. It appears only once a run has taken about a
// second. Its 中止 button, or Esc, stops the run: the window then says so
// until the run has finished the file in hand. Closing it from its frame
// does nothing; the run ends it.
class RunProgressDialog : public QProgressDialog {
    Q_OBJECT

public:
    // `stop` is called once, when the user stops the run.
    RunProgressDialog(int total, std::function<void()> stop, QWidget* parent);

    // Reports that `done` files are finished and `file_name` is next.
    void show_file(int done, const QString& file_name);

    bool is_stopping() const { return stopping_; }
    QPushButton* stop_button() const { return stop_button_; }

public slots:
    // Esc, and whatever else would dismiss a dialog, stops the run.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void stop();

    std::function<void()> stop_;
    QPushButton* stop_button_;
    QElapsedTimer since_start_;
    TimeLeftEstimate time_left_;
    QString file_name_;
    bool stopping_ = false;
};

}  // namespace quorvel
