#pragma once

#include <QSize>
#include <cstdint>
#include <filesystem>
#include <string>

namespace quorvel::bench {

class CameraMetadata;

// What one generated set holds. The grain of each picture is drawn from
// [min_grain, max_grain] and then tuned until its file size falls within
// [min_bytes, max_bytes].
struct SetRecipe {
    std::string name;       // the set's subfolder
    std::string file_stem;  // file names are the stem and a four-digit number
    int count = 0;
    QSize size;
    int quality = 92;
    int min_grain = 0;
    int max_grain = 0;
    std::int64_t min_bytes = 0;
    std::int64_t max_bytes = 0;
    // false: the pictures keep the encoder's JFIF header and nothing else
    // before their image data, as pictures saved from chat apps do
    bool camera_metadata = true;
};

SetRecipe photos_recipe(int count);
SetRecipe small_recipe(int count);
SetRecipe chat_recipe(int count);

// Writes the set into folder/recipe.name: JPEGs carrying the camera's
// metadata (or, for a recipe without it, no Exif at all), their
// modification times spread over the years 2006 to 2024.
// Uses every core. Needs a QGuiApplication (text is drawn).
void generate_set(const std::filesystem::path& folder, const SetRecipe& recipe, const CameraMetadata& metadata);

// The whole --generate step in this process: every set (a count of 0 skips
// one), with progress on stdout. Returns the exit code.
int generate_sets(const std::filesystem::path& folder, int photos, int small, int chat,
                  const std::filesystem::path& camera_photo);

}  // namespace quorvel::bench
