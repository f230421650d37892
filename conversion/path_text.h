#pragma once

#include <QFile>
#include <QString>
#include <filesystem>
#include <string>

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

#ifdef _WIN32
// The form of a path that Win32 calls take at any length: absolute, with
// "\\?\" before it. Without it they stop at 260 characters, unless the
// user has turned on long paths for the whole system.
inline std::wstring long_path_form(const std::filesystem::path& path)
{
    std::wstring text = std::filesystem::absolute(path).lexically_normal().make_preferred().native();
    if (text.starts_with(LR"(\\?\)"))
        return text;
    if (text.starts_with(LR"(\\)"))
        return LR"(\\?\UNC\)" + text.substr(2);
    return LR"(\\?\)" + text;
}
#endif

}  // namespace quorvel
