/*
 * Translates Linux errno values into the platform's last-error codes. ErrorFromErrno is the base
 * table. PathErrorFromErrno and WriteErrorFromErrno refine it for path lookups and for writes.
 * FailWithErrno and FailWithPathErrno store the translated code with SetLastError and return
 * FALSE, so a failing call can end in a single return.
 */
#include "platform/core/Errno.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/api/errors.h"

namespace platform {

// Zero alone maps to ERROR_SUCCESS. Any errno not listed falls back to ERROR_ACCESS_DENIED, so a
// nonzero input never reads as success.
DWORD ErrorFromErrno(int error) {
    switch (error) {
        case 0:
            return ERROR_SUCCESS;
        case ENOENT:
            return ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
            return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case ETXTBSY:
            return ERROR_ACCESS_DENIED;
        case EEXIST:
            return ERROR_FILE_EXISTS;
        case ENOTEMPTY:
            return ERROR_DIR_NOT_EMPTY;
        case EBADF:
            return ERROR_INVALID_HANDLE;
        case EMFILE:
        case ENFILE:
            return ERROR_TOO_MANY_OPEN_FILES;
        case ENOSPC:
        case EDQUOT:
            return ERROR_DISK_FULL;
        case ENAMETOOLONG:
            return ERROR_FILENAME_EXCED_RANGE;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case EINVAL:
            return ERROR_INVALID_PARAMETER;
        case ELOOP:
            return ERROR_INVALID_NAME;
        case EIO:
            return ERROR_WRITE_FAULT;
        case EBUSY:
            return ERROR_SHARING_VIOLATION;
        case ENOSYS:
        case EOPNOTSUPP:
            return ERROR_NOT_SUPPORTED;
        default:
            return ERROR_ACCESS_DENIED;
    }
}

// Only ENOENT is refined. A stat of the parent folder tells a missing file in an existing folder
// (ERROR_FILE_NOT_FOUND) from a missing or non-folder parent (ERROR_PATH_NOT_FOUND).
DWORD PathErrorFromErrno(int error, const std::string& path) {
    if (error != ENOENT) {
        return ErrorFromErrno(error);
    }
    if (path.empty()) {
        return ERROR_PATH_NOT_FOUND;
    }
    std::string folder = path;
    // Trailing slashes are dropped first, so "/a/b/" checks "/a" rather than "/a/b". The size
    // check keeps a lone "/" intact.
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    size_t slash = folder.rfind('/');
    if (slash == std::string::npos) {
        return ERROR_FILE_NOT_FOUND;  // relative name in the current folder
    }
    // For "/tmp/x", slash is 4 and the folder becomes "/tmp". For "/x", slash is 0 and the folder
    // becomes "/", so the root is checked instead of an empty string.
    folder.resize(slash == 0 ? 1 : slash);
    struct stat st;
    if (stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        return ERROR_FILE_NOT_FOUND;
    }
    return ERROR_PATH_NOT_FOUND;
}

// Listed causes keep their general code. Anything else, EIO included, becomes ERROR_WRITE_FAULT.
DWORD WriteErrorFromErrno(int error) {
    switch (error) {
        case ENOENT:
            return ERROR_PATH_NOT_FOUND;
        case EFBIG:
            return ERROR_DISK_FULL;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case ENOTDIR:
        case ENOSPC:
        case EDQUOT:
        case ENAMETOOLONG:
        case EMFILE:
        case ENFILE:
        case ENOMEM:
            return ErrorFromErrno(error);
        default:
            return ERROR_WRITE_FAULT;
    }
}

BOOL FailWithErrno(int error) {
    SetLastError(ErrorFromErrno(error));
    return FALSE;
}

BOOL FailWithPathErrno(int error, const std::string& path) {
    SetLastError(PathErrorFromErrno(error, path));
    return FALSE;
}

}  // namespace platform
