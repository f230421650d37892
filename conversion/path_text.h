#pragma once

#include <QFile>
#include <QString>
#include <filesystem>

namespace quorvel {

// Qt speaks QString, the file work std::filesystem::path; these convert
// without loss on Windows (UTF-16) and, on POSIX, for names in UTF-8: bytes
// that are not UTF-8 come back as U+FFFD.
inline QString to_qstring(const std::filesystem::path& path)
{
#ifdef _WIN32
    return QString::fromStdWString(path.native());
#else
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
#endif
}

inline std::filesystem::path to_path(const QString& text)
{
#ifdef _WIN32
    return std::filesystem::path(text.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(text).toStdString());
#endif
}

}  // namespace quorvel
