/*
 * Names the storage under a folder by the magic number statfs reports for its file system. Both
 * public functions use the same lookup: one compares the number with the two in-memory kinds, the
 * other also searches a table of names.
 */
#include "storage_kind.h"

#include <cstdio>
#include <sys/vfs.h>

namespace quorvel::bench {
namespace {

constexpr long tmpfs_magic = 0x01021994;
constexpr long ramfs_magic = 0x858458f6;

struct KnownFileSystem {
    long magic;
    const char* name;
};

// ext2 and ext3 share ext4's number, so they are reported as ext4.
constexpr KnownFileSystem known_file_systems[] = {
    {0xEF53, "ext4"},  {0x58465342, "xfs"}, {0x9123683E, "btrfs"},      {0x794c7630, "overlayfs"},
    {0x6969, "nfs"},   {0x65735546, "fuse"}, {0x2011BAB0, "exfat"},     {0x4d44, "vfat"},
    {0x5346544e, "ntfs"}, {0x2fc12fc1, "zfs"}, {0xF2F52010, "f2fs"},
};

long file_system_magic(const std::filesystem::path& folder)
{
    struct statfs info{};
    // A folder that can't be queried gives 0, which matches no entry: it counts as not in memory
    // and is described as "disk (file system 0x0)".
    if (statfs(folder.c_str(), &info) != 0)
        return 0;
    return static_cast<long>(info.f_type);
}

}  // namespace

bool is_in_memory(const std::filesystem::path& folder)
{
    const long magic = file_system_magic(folder);
    return magic == tmpfs_magic || magic == ramfs_magic;
}

std::string describe_storage(const std::filesystem::path& folder)
{
    const long magic = file_system_magic(folder);
    if (magic == tmpfs_magic)
        return "memory (tmpfs), not disk";
    if (magic == ramfs_magic)
        return "memory (ramfs), not disk";
    for (const auto& known : known_file_systems) {
        if (known.magic == magic)
            return std::string("disk (") + known.name + ")";
    }
    char text[64];
    std::snprintf(text, sizeof text, "disk (file system 0x%lx)", magic);
    return text;
}

}  // namespace quorvel::bench
