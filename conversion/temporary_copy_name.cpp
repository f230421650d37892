#include "temporary_copy_name.h"

#include "path_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>

namespace quorvel {
namespace {

constexpr QStringView marker = u".quorvel-";
constexpr QStringView ending = u".tmp";
constexpr QStringView random_letters = u"abcdefghijklmnopqrstuvwxyz0123456789";
constexpr qsizetype random_length = 6;
// the units a name may hold on common file systems: UTF-16 units on
// Windows, where these names are made
constexpr qsizetype longest_name = 255;

// The copy's name, cut where the whole temporary name would be too long
// (never between the two halves of a character outside the BMP), and the
// marker.
QString name_start(const std::filesystem::path& copy_path)
{
    QString name = to_qstring(copy_path.filename());
    const qsizetype room = longest_name - marker.size() - random_length - ending.size();
    if (name.size() > room) {
        name.truncate(room);
        if (name.back().isHighSurrogate())
            name.chop(1);
    }
    return name.append(marker);
}

}  // namespace

std::filesystem::path temporary_copy_path(const std::filesystem::path& copy_path)
{
    QString name = name_start(copy_path);
    for (qsizetype i = 0; i < random_length; ++i)
        name += random_letters[QRandomGenerator::global()->bounded(static_cast<int>(random_letters.size()))];
    return copy_path.parent_path() / to_path(name.append(ending));
}

bool is_temporary_name_of(const QString& file_name, const std::filesystem::path& copy_path)
{
    const QString start = name_start(copy_path);
    if (file_name.size() != start.size() + random_length + ending.size() || !file_name.startsWith(start) ||
        !file_name.endsWith(ending))
        return false;
    const QStringView random = QStringView(file_name).sliced(start.size(), random_length);
    return std::all_of(random.begin(), random.end(), [](QChar c) { return random_letters.contains(c); });
}

void remove_leftover_temporary_files(const std::filesystem::path& copy_path)
{
    const QDir folder(to_qstring(copy_path.parent_path()));
    // every name, read as it is: a wildcard would take brackets in the
    // user's names for patterns
    const QFileInfoList entries = folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (entry.isSymLink() || !is_temporary_name_of(entry.fileName(), copy_path))
            continue;
        QFile file(entry.filePath());
        // a copy of a read-only photo is read-only from its last step on
        if (!file.remove() && file.setPermissions(file.permissions() | QFileDevice::WriteOwner))
            file.remove();
    }
}

}  // namespace quorvel
