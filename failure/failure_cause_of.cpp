#include "failure_cause_of.h"

#include <exiv2/error.hpp>

#include <filesystem>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#endif

namespace quorvel {
namespace {

// exiv2's error codes keep their names from 0.27 (a plain enum) to 0.28 (an
// enum class); compared as numbers, they need no version guard.
template <typename Code>
constexpr int number(Code code)
{
    return static_cast<int>(code);
}

FailureCause cause_of_exiv2_error(int code)
{
    using E = Exiv2::ErrorCode;
    switch (code) {
    case number(E::kerFailedToReadImageData):
    case number(E::kerInputDataReadFailed):
        return FailureCause::cut_short;
    case number(E::kerTooLargeJpegSegment):
        return FailureCause::metadata_too_large;
    case number(E::kerNotAnImage):
    case number(E::kerNotAJpeg):
    case number(E::kerUnsupportedImageType):
    case number(E::kerMemoryContainsUnknownImageType):
    case number(E::kerWritingImageFormatUnsupported):
    case number(E::kerNoImageInInputData):
        return FailureCause::not_writable_kind;
    case number(E::kerMallocFailed):
        return FailureCause::general;
    default:
        // the rest are metadata exiv2 cannot read or write back as it was
        return FailureCause::metadata_not_kept;
    }
}

}  // namespace

FailureCause cause_of_current_exception()
{
    try {
        throw;
    } catch (const ConversionFailure& failure) {
        return failure.cause();
    } catch (const Exiv2::Error& error) {
        return cause_of_exiv2_error(number(error.code()));
    } catch (const std::filesystem::filesystem_error&) {
        // the conversion asks the file system only about the photo itself
        return FailureCause::unreadable;
    } catch (...) {
        return FailureCause::general;
    }
}

#ifdef _WIN32

int last_system_error()
{
    return static_cast<int>(GetLastError());
}

void clear_system_error()
{
    SetLastError(ERROR_SUCCESS);
}

FailureCause cause_of_write_error(int system_error)
{
    switch (system_error) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return FailureCause::disk_full;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
        return FailureCause::folder_not_writable;
    case ERROR_FILENAME_EXCED_RANGE:
        return FailureCause::name_too_long;
    default:
        return FailureCause::general;
    }
}

#else

int last_system_error()
{
    return errno;
}

void clear_system_error()
{
    errno = 0;
}

FailureCause cause_of_write_error(int system_error)
{
    switch (system_error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:  // past the largest file the disk, or the user's limit, allows
        return FailureCause::disk_full;
    case EACCES:
    case EPERM:
    case EROFS:
        return FailureCause::folder_not_writable;
    case ENAMETOOLONG:
        return FailureCause::name_too_long;
    default:
        return FailureCause::general;
    }
}

#endif

ConversionFailure write_failure(const char* what)
{
    return ConversionFailure(cause_of_write_error(last_system_error()), what);
}

}  // namespace quorvel
