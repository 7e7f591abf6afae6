#pragma once
// Linux errno values as the platform's last-error codes.
#include <string>

#include "platform/api/types.h"

namespace platform {

DWORD ErrorFromErrno(int error);
// ENOENT becomes ERROR_PATH_NOT_FOUND when the path's folder is missing too.
DWORD PathErrorFromErrno(int error, const std::string& path);
// A file that could not be written or replaced: a missing name means a missing
// folder, a file too large a full disk, and any cause without a code of its
// own a write fault.
DWORD WriteErrorFromErrno(int error);
// Sets the last error from errno; returns FALSE for convenient use in returns.
BOOL FailWithErrno(int error);
BOOL FailWithPathErrno(int error, const std::string& path);

}  // namespace platform
