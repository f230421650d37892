#pragma once

#include "conversion_run.h"

#include <QWidget>

class QCloseEvent;
class QGroupBox;
class QLabel;
class QPushButton;

namespace quorvel {

// The one window: a fixed 400 x 150 frame holding the instruction, the start
// button and the Exit button. Pressing 変換開始 runs a conversion to its end;
// Exit and closing the window from its frame end the program, and only the
// latter writes "Exit" to standard output.
class MainWindow : public QWidget {
    Q_OBJECT

public:
    MainWindow(ConversionUi& ui, ConversionForRun conversion, QWidget* parent = nullptr);

    QPushButton* start_button() const { return start_button_; }
    QPushButton* exit_button() const { return exit_button_; }
    bool is_converting() const { return converting_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void start_conversion();
    void leave();

    ConversionUi& ui_;
    ConversionForRun conversion_for_run_;
    QGroupBox* frame1_;
    QLabel* instruction_;
    QPushButton* start_button_;
    QPushButton* exit_button_;
    bool converting_ = false;
    bool leaving_by_button_ = false;
};

}  // namespace quorvel
