/*
 * Finds the pictures that make up a set and clears away the converted copies that runs leave
 * beside them. Copies are told from originals by the file name prefix alone, both when listing and
 * when clearing. Between runs they are emptied and set aside in a subfolder, and
 * remove_converted_copies deletes them at the end.
 */
#include "photo_set.h"

#include "converted_copy.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace quorvel::bench {
namespace {

bool is_still_image_name(const std::filesystem::path& file)
{
    static const std::array<std::string, 9> extensions = {".jpg", ".jpeg", ".png",  ".tif", ".tiff",
                                                          ".webp", ".jp2", ".psd", ".dng"};
    std::string ext = file.extension().string();
    // The extension keeps its dot and is lowered before the lookup, so IMG.JPG is found as .jpg.
    // The unsigned char matters because std::tolower has undefined behaviour for most negative
    // values.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return std::find(extensions.begin(), extensions.end(), ext) != extensions.end();
}

bool is_converted_copy(const std::filesystem::path& file)
{
    return file.filename().string().starts_with(copy_prefix);
}

std::filesystem::path set_aside_folder(const PhotoSet& set)
{
    return set.folder / "quorvel-bench-used-copies";
}

}  // namespace

PhotoSet list_photo_set(const std::filesystem::path& folder, const std::string& name)
{
    PhotoSet set{name, folder, {}, 0, 0};
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.is_regular_file() && is_still_image_name(entry.path()) && !is_converted_copy(entry.path()))
            set.files.push_back(entry.path());
    }
    // directory_iterator gives no fixed order; sorting makes every run take the files in the same
    // one.
    std::sort(set.files.begin(), set.files.end());
    for (const auto& file : set.files) {
        const std::uint64_t size = std::filesystem::file_size(file);
        set.total_bytes += size;
        set.largest_bytes = std::max(set.largest_bytes, size);
    }
    return set;
}

std::vector<PhotoSet> find_photo_sets(const std::filesystem::path& folder)
{
    std::vector<PhotoSet> sets;
    for (const char* name : {"photos", "small", "chat"}) {
        if (std::filesystem::is_directory(folder / name))
            sets.push_back(list_photo_set(folder / name, name));
    }
    if (sets.empty())
        sets.push_back(list_photo_set(folder, std::filesystem::absolute(folder).lexically_normal().filename().string()));
    return sets;
}

void set_aside_converted_copies(const PhotoSet& set, const std::string& tag)
{
    const std::filesystem::path aside = set_aside_folder(set);
    std::filesystem::create_directories(aside);
    for (const auto& entry : std::filesystem::directory_iterator(set.folder)) {
        if (is_converted_copy(entry.path())) {
            // Emptying frees the data while the file itself stays. The tag must differ from run to
            // run: rename replaces an existing target, and that would free an inode this is meant
            // to keep.
            std::filesystem::resize_file(entry.path(), 0);
            std::filesystem::rename(entry.path(), aside / (tag + entry.path().filename().string()));
        }
    }
}

void remove_converted_copies(const PhotoSet& set)
{
    for (const auto& entry : std::filesystem::directory_iterator(set.folder)) {
        if (is_converted_copy(entry.path()))
            std::filesystem::remove(entry.path());
    }
    // Does nothing when no run has created the folder.
    std::filesystem::remove_all(set_aside_folder(set));
}

}  // namespace quorvel::bench
