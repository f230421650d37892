/*
 * Checks that installing the Japanese translations changes the texts Qt supplies itself, in a
 * button box and in the file dialog, even when the default locale is English.
 */
#include "japanese_translations.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(JapaneseTranslations, QtsOwnDialogsSpeakJapaneseWhateverTheSystemLanguage)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    ASSERT_TRUE(install_japanese_translations(*QCoreApplication::instance()));

    QDialogButtonBox buttons(QDialogButtonBox::Open | QDialogButtonBox::Cancel);
    EXPECT_EQ(buttons.button(QDialogButtonBox::Open)->text(), "開く");
    EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), "キャンセル");

    QFileDialog dialog;
    // Qt's own widget dialog keeps its labels as child QLabels, which findChildren can reach; a
    // native one would not offer them.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    const auto labels = dialog.findChildren<QLabel*>();
    QStringList texts;
    for (const QLabel* label : labels)
        texts << label->text();
    EXPECT_TRUE(texts.join('|').contains("ファイル名")) << texts.join('|').toStdString();
}

}  // namespace
}  // namespace quorvel
