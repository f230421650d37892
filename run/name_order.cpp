/*
 * Sorts paths by pairing each with its name and folder as text, ordering the pairs, and moving the
 * paths back into the caller's vector.
 */
#include "name_order.h"

#include "path_text.h"

#include <QCollator>
#include <QLocale>
#include <QString>
#include <algorithm>

namespace quorvel {

void sort_in_name_order(std::vector<std::filesystem::path>& files)
{
    QCollator collator(QLocale(QLocale::Japanese, QLocale::Japan));
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    struct Named {
        QString name;
        QString folder;
        std::filesystem::path path;
    };
    std::vector<Named> named;
    named.reserve(files.size());
    // Braces evaluate left to right, so both texts are taken before the path is moved out.
    for (std::filesystem::path& file : files)
        named.push_back({to_qstring(file.filename()), to_qstring(file.parent_path()), std::move(file)});
    // Names that collate alike (IMG.jpg beside img.jpg on a case-sensitive
    // disk) keep a fixed order by their bytes, not the dialog's.
    std::sort(named.begin(), named.end(), [&collator](const Named& a, const Named& b) {
        if (const int by_name = collator.compare(a.name, b.name); by_name != 0)
            return by_name < 0;
        // Equal names from different folders, such as a/1.jpg and b/1.jpg, are ordered by folder.
        if (const int by_folder = collator.compare(a.folder, b.folder); by_folder != 0)
            return by_folder < 0;
        return a.path.native() < b.path.native();
    });
    // Only moved-from paths remain here, so they are dropped before the refill.
    files.clear();
    for (Named& entry : named)
        files.push_back(std::move(entry.path));
}

}  // namespace quorvel
