/*
 * Tries each folder in turn for Qt's Japanese texts and installs the first that loads.
 */
#include "japanese_translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

namespace quorvel {

bool install_japanese_translations(QCoreApplication& app)
{
    // Beside the executable first (a deployed Windows build), then Qt's own.
    const QStringList folders = {
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("translations")),
        QLibraryInfo::path(QLibraryInfo::TranslationsPath),
    };
    // Owned by the application, so it stays alive while its texts are in use.
    auto* translator = new QTranslator(&app);
    for (const QString& folder : folders) {
        if (translator->load(QStringLiteral("qtbase_ja"), folder))
            return QCoreApplication::installTranslator(translator);
    }
    // Neither folder had it: free it now, not at exit.
    delete translator;
    return false;
}

}  // namespace quorvel
