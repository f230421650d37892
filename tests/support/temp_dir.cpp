/*
 * Makes a folder of its own for a test and removes it with everything in it when the object goes.
 */
#include "temp_dir.h"

#include <random>
#include <stdexcept>
#include <system_error>

namespace quorvel::test {

TempDir::TempDir()
{
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = std::filesystem::temp_directory_path() / ("quorvel-test-" + std::to_string(random()));
        // False means the name is already taken, so another number is tried and a folder made by
        // someone else is never adopted.
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("no temporary folder could be made");
}

TempDir::~TempDir()
{
    std::error_code ec;
    // tests make folders read-only; give write access back so all goes
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // Access is given before the iterator steps into the folder. Links are left out because
        // permissions would follow them to their target.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
    }
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

}  // namespace quorvel::test
