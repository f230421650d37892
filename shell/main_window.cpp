#include "main_window.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdio>

namespace quorvel {
namespace {

const QString window_title = QStringLiteral("Quorvel");
const QString instruction_text = QStringLiteral("変換開始を押してjpgファイルを選択してね（複数可）");
const QString start_text = QStringLiteral("変換開始");
const QString exit_text = QStringLiteral("Exit");
constexpr int frame_width = 400;
constexpr int frame_height = 150;

QFont instruction_font()
{
    QFont font;
    // Meiryo by its Japanese and its Latin name, then the Japanese fonts a
    // system without it is likely to have.
    font.setFamilies({QStringLiteral("メイリオ"), QStringLiteral("Meiryo"), QStringLiteral("Yu Gothic UI"),
                      QStringLiteral("Noto Sans CJK JP"), QStringLiteral("Noto Sans JP"),
                      QStringLiteral("IPAexGothic"), QStringLiteral("IPAGothic"), QStringLiteral("MS UI Gothic")});
    font.setPointSize(12);
    return font;
}

}  // namespace

MainWindow::MainWindow(ConversionUi& ui, ConversionForRun conversion, QWidget* parent)
    : QWidget(parent), ui_(ui), conversion_for_run_(std::move(conversion))
{
    instruction_ = new QLabel(instruction_text);
    instruction_->setFont(instruction_font());
    instruction_->setAccessibleName(instruction_text);

    start_button_ = new QPushButton(start_text);
    start_button_->setObjectName(QStringLiteral("start_button"));
    start_button_->setAccessibleName(start_text);
    start_button_->setAccessibleDescription(instruction_text);

    auto* spacer_line = new QLabel(QString());

    exit_button_ = new QPushButton(exit_text);
    exit_button_->setObjectName(QStringLiteral("exit_button"));
    exit_button_->setAccessibleName(exit_text);

    frame1_ = new QGroupBox(QString());
    frame1_->setFixedSize(frame_width, frame_height);
    auto* rows = new QVBoxLayout(frame1_);
    // The instruction at 12 pt nearly fills the 400-pixel frame: keep the
    // frame's inner margins narrow so none of it is cut off.
    rows->setContentsMargins(1, 3, 1, 3);
    rows->addWidget(instruction_);
    rows->addWidget(start_button_);
    rows->addWidget(spacer_line);
    rows->addWidget(exit_button_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(frame1_);

    setWindowTitle(window_title);
    setWindowIcon(QIcon(QStringLiteral(":/quorvel/quorvel.png")));

    for (QPushButton* button : {start_button_, exit_button_})
        button->installEventFilter(this);
    setTabOrder(start_button_, exit_button_);
    start_button_->setFocus();

    connect(start_button_, &QPushButton::clicked, this, &MainWindow::start_conversion);
    connect(exit_button_, &QPushButton::clicked, this, &MainWindow::leave);
}

void MainWindow::start_conversion()
{
    // Runs never overlap: a press that arrives while one is under way (from
    // an event processed by a progress window) is dropped.
    if (converting_)
        return;
    converting_ = true;
    run_conversion(ui_, conversion_for_run_);
    converting_ = false;
}

void MainWindow::leave()
{
    if (converting_)
        return;
    leaving_by_button_ = true;
    close();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (converting_) {
        event->ignore();
        return;
    }
    if (!leaving_by_button_) {
        std::fputs("Exit\n", stdout);
        std::fflush(stdout);
    }
    event->accept();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Enter presses the focused button, as Space does.
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        auto* button = qobject_cast<QPushButton*>(watched);
        if (button && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            button->click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace quorvel
