/*
 * Translates C library errno values into the system error numbers of error_codes.h, with several
 * errno values sharing one number; 0 stays 0 (success) and any value not listed becomes
 * kErrorGenFailure (31).
 */
#include "platform/error_codes.h"

#include <cerrno>

namespace vt::platform {

uint32_t systemErrorFromErrno(int err)
{
    switch (err) {
    case 0:
        return 0;
    case ENOENT:
        return kErrorFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return kErrorPathNotFound;
    case EMFILE:
    case ENFILE:
        return kErrorTooManyOpenFiles;
    // Opening a folder for writing (EISDIR) is reported as access denied, 5, like a permission
    // failure.
    case EACCES:
    case EPERM:
    case EISDIR:
    case EBUSY:
    case ETXTBSY:
        return kErrorAccessDenied;
    case ENOMEM:
        return kErrorNotEnoughMemory;
    case EROFS:
        return kErrorWriteProtect;
    case ENOSPC:
    case EDQUOT:
        return kErrorDiskFull;
    case EFBIG:
        return kErrorFileTooLarge;
    case EINVAL:
        return kErrorInvalidParameter;
    default:
        return kErrorGenFailure;
    }
}

}  // namespace vt::platform
