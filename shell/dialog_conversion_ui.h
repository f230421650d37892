#pragma once

#include "conversion_run.h"

#include <QPointer>

class QWidget;

namespace quorvel {

class RunProgressDialog;

// The dialogs a run shows: Qt's open-file dialog, a progress window on long
// runs, from which the user can stop them, and the closing message boxes.
class DialogConversionUi : public ConversionUi {
public:
    explicit DialogConversionUi(QWidget* parent = nullptr);
    ~DialogConversionUi() override;

    void set_parent(QWidget* parent) { parent_ = parent; }

    std::vector<std::filesystem::path> choose_files() override;
    void progress(std::size_t index, std::size_t total, const std::filesystem::path& current) override;
    void offer_stop(std::function<void()> stop) override { stop_ = std::move(stop); }
    void show_finished(const QString& title, const QString& text) override;
    void show_failed(const QStringList& texts, const RunFailure& failure) override;

    // The folder the file dialog opens in.
    static QString initial_folder();

private:
    void close_progress();

    QWidget* parent_;
    QPointer<RunProgressDialog> progress_;
    std::function<void()> stop_;
};

}  // namespace quorvel
