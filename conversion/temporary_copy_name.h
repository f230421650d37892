#pragma once

#include <QString>
#include <filesystem>

namespace quorvel {

// Where the system has no unnamed files (Windows), a copy is written into a
// temporary file beside its name until it is complete and flushed. That
// file is named after the copy: the copy's name (cut to fit the file
// system's 255 units), ".quorvel-", six random lower-case letters and
// digits, ".tmp", as in "henkanIMG_0001.JPG.quorvel-k3x9q2.tmp". A worker
// that ends while the copy is flushed leaves it behind; the name tells it
// apart from any file of the user's, and from the temporary files of other
// copies.

// A new temporary name for the copy at `copy_path`, in the same folder.
std::filesystem::path temporary_copy_path(const std::filesystem::path& copy_path);

// Whether `file_name` is a temporary name of the copy at `copy_path`.
bool is_temporary_name_of(const QString& file_name, const std::filesystem::path& copy_path);

// Removes what earlier workers left of the copy at `copy_path`: its
// temporary files in its folder. Windows keeps a file that another run
// still has open, which stays.
void remove_leftover_temporary_files(const std::filesystem::path& copy_path);

}  // namespace quorvel
