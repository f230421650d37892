/*
 * Takes permissions, size and modification date from an opened source. On POSIX one fstat on the
 * handle supplies all three, so they describe the same file even if its path is replaced
 * meanwhile; Windows looks the date up by path.
 */
#include "source_status.h"

#include "capture_date.h"
#include "conversion_failure.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <stdexcept>

namespace quorvel {

#ifdef _WIN32

SourceStatus status_of(QFile& opened, const std::filesystem::path& file)
{
    // Held at 0 first, since a negative size would turn into a huge unsigned one.
    return {opened.permissions(), static_cast<std::uint64_t>(std::max<qint64>(opened.size(), 0)),
            capture_date_of(file)};
}

#else

SourceStatus status_of(QFile& opened, const std::filesystem::path&)
{
    struct stat status {};
    if (fstat(opened.handle(), &status) != 0)
        throw ConversionFailure(FailureCause::unreadable, "source cannot be read");
    constexpr std::pair<mode_t, QFileDevice::Permission> bits[] = {
        {S_IRUSR, QFileDevice::ReadOwner}, {S_IWUSR, QFileDevice::WriteOwner}, {S_IXUSR, QFileDevice::ExeOwner},
        {S_IRGRP, QFileDevice::ReadGroup}, {S_IWGRP, QFileDevice::WriteGroup}, {S_IXGRP, QFileDevice::ExeGroup},
        {S_IROTH, QFileDevice::ReadOther}, {S_IWOTH, QFileDevice::WriteOther}, {S_IXOTH, QFileDevice::ExeOther},
    };
    QFileDevice::Permissions permissions;
    // Mode 0640 gives ReadOwner, WriteOwner and ReadGroup; the set-user-ID, set-group-ID and
    // sticky bits have no entry and are dropped.
    for (const auto& [bit, permission] : bits) {
        if (status.st_mode & bit)
            permissions |= permission;
    }
    // the kernel keeps the seconds floored, before 1970 too, with the
    // nanoseconds counted forward from them
    return {permissions, static_cast<std::uint64_t>(std::max<off_t>(status.st_size, 0)),
            exif_local_date_time(static_cast<long long>(status.st_mtim.tv_sec))};
}

#endif

}  // namespace quorvel
