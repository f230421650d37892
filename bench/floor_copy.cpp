/*
 * Copies a file whole to its converted name through QSaveFile, whose temporary file takes the
 * final name only at commit; a throw before that leaves no partial copy under that name.
 */
#include "floor_copy.h"

#include "converted_copy.h"
#include "file_range_copy.h"
#include "path_text.h"

#include <QFile>
#include <QSaveFile>
#include <stdexcept>

namespace quorvel::bench {

void copy_to_converted_name(const std::filesystem::path& file)
{
    QFile source(to_qstring(file));
    if (!source.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot open " + file.string());
    QSaveFile copy(to_qstring(converted_copy_path(file)));
    if (!copy.open(QIODevice::WriteOnly) || !copy.setPermissions(source.permissions()))
        throw std::runtime_error("cannot create the copy of " + file.string());
    append_file_range(source, 0, source.size(), copy);
    if (!copy.commit())
        throw std::runtime_error("cannot save the copy of " + file.string());
}

}  // namespace quorvel::bench
