// Temporary files and the current folder.
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <random>

#include "platform/api/errors.h"
#include "platform/api/fileapi.h"
#include "platform/api/text.h"
#include "platform/core/Errno.h"
#include "platform/core/XdgFolders.h"

namespace {

// $TMPDIR, else a private per-user folder in the cache. A $TMPDIR that is not a
// folder (a stale setting) would leave the program without a place for its page.
std::string TempFolder() {
    // An empty value is refused along with one that names no folder, so `TMPDIR=` set to nothing
    // also falls through to the cache folder.
    const char* tmpdir = std::getenv("TMPDIR");
    if (tmpdir != nullptr && *tmpdir != 0 && g_file_test(tmpdir, G_FILE_TEST_IS_DIR)) {
        return tmpdir;
    }
    // Only an absolute XDG_CACHE_HOME is honoured; a relative or empty value gives HomeFolder() +
    // "/.cache", so the result is for example "/home/u/.cache/tmp".
    const char* cache = std::getenv("XDG_CACHE_HOME");
    std::string base =
        cache != nullptr && *cache == '/' ? cache : platform::HomeFolder() + "/.cache";
    std::string folder = base + "/tmp";
    // A missing folder and its parents are made with owner-only mode 0700; a folder that already
    // exists keeps its mode, and the path is returned either way.
    g_mkdir_with_parents(folder.c_str(), 0700);
    return folder;
}

}  // namespace

DWORD GetTempPathW(DWORD bufferLength, LPWSTR buffer) {
    std::u16string path = platform::FromUtf8(TempFolder());
    // The answer always ends in '/', so "/tmp" becomes "/tmp/" and callers can append a file name
    // directly.
    if (path.empty() || path.back() != u'/') {
        path.push_back(u'/');
    }
    return platform::ReturnString(path, buffer, bufferLength);
}

UINT GetTempFileNameW(LPCWSTR pathName, LPCWSTR prefixString, UINT unique, LPWSTR tempFileName) {
    std::u16string_view folder = platform::View(pathName);
    // An empty folder is refused here because base.back() below needs at least one character.
    if (folder.empty() || tempFileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string base(folder);
    if (base.back() != u'/') {
        base.push_back(u'/');
    }
    // At most three characters of the prefix are used; substr clamps, so a shorter prefix is taken
    // whole.
    base.append(platform::View(prefixString).substr(0, 3));
    // The number is written in uppercase hex without padding, so base "/tmp/abc" and 0x1F give
    // "/tmp/abc1F.tmp".
    auto nameFor = [&base](UINT number) {
        char hex[16];
        g_snprintf(hex, sizeof hex, "%X.tmp", number);
        return base + platform::FromUtf8(hex);
    };
    auto finish = [tempFileName](const std::u16string& name) {
        // The name plus its terminator must fit in MAX_PATH units, so a name of MAX_PATH or more
        // is refused.
        if (name.size() >= MAX_PATH) {
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return false;
        }
        platform::CopyToBuffer(tempFileName, MAX_PATH, name);
        return true;
    };
    // With a caller's number, only the name is formed: no file is made and the folder is not
    // checked. Only the low 16 bits count, so 0x12345 names "...2345.tmp" and 0x2345 is returned.
    if (unique != 0) {
        unique &= 0xFFFF;
        return finish(nameFor(unique)) ? unique : 0;
    }
    struct stat st;
    std::string native = platform::ToUtf8(folder);
    // The automatic path creates a file, so the folder must already exist as a directory.
    if (::stat(native.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_DIRECTORY);
        return 0;
    }
    // Each thread seeds its own generator once, from the process id and the monotonic clock, so
    // separate processes and threads tend to start their search at different numbers.
    static thread_local std::minstd_rand random(static_cast<unsigned>(getpid()) ^
                                                static_cast<unsigned>(g_get_monotonic_time()));
    // The start lies in 1..0xFFFF; zero is never chosen because a zero return means failure.
    UINT number = static_cast<UINT>(random() % 0xFFFF) + 1;
    for (UINT attempt = 0; attempt < 0xFFFF; ++attempt) {
        std::u16string name = nameFor(number);
        if (name.size() >= MAX_PATH) {
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return 0;
        }
        std::string path = platform::ToUtf8(name);
        // O_EXCL makes the check and the creation one step: a name already in use fails with
        // EEXIST instead of being reused. The empty file is left in place with mode 0600 and its
        // name is handed back.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            // The length was already checked above, so this copy cannot fail.
            finish(name);
            SetLastError(ERROR_SUCCESS);
            return number;
        }
        if (errno != EEXIST) {
            platform::FailWithPathErrno(errno, path);
            return 0;
        }
        // Steps to the next number, wrapping 0xFFFF back to 1 (0xFFFE→0xFFFF, 0xFFFF→1), so the
        // loop tries all 65535 values once.
        number = number % 0xFFFF + 1;
    }
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
}

BOOL SetCurrentDirectoryW(LPCWSTR pathName) {
    const std::string path = platform::NativePath(pathName);
    if (path.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    // A failed chdir leaves the current folder unchanged.
    if (::chdir(path.c_str()) != 0) {
        if (errno == ENOENT) {
            // PathErrorFromErrno decides whether the missing part was the last one; any answer
            // other than ERROR_FILE_NOT_FOUND becomes ERROR_PATH_NOT_FOUND.
            SetLastError(ERROR_FILE_NOT_FOUND == platform::PathErrorFromErrno(errno, path)
                             ? ERROR_FILE_NOT_FOUND
                             : ERROR_PATH_NOT_FOUND);
            return FALSE;
        }
        // ENOTDIR means some component of the path is not a folder.
        if (errno == ENOTDIR) {
            SetLastError(ERROR_DIRECTORY);
            return FALSE;
        }
        return platform::FailWithErrno(errno);
    }
    return TRUE;
}

DWORD GetCurrentDirectoryW(DWORD bufferLength, LPWSTR buffer) {
    // With a null buffer and size 0, getcwd allocates a buffer of the needed size; it is freed
    // once the path has been converted.
    char* cwd = ::getcwd(nullptr, 0);
    if (cwd == nullptr) {
        platform::FailWithErrno(errno);
        return 0;
    }
    std::u16string path = platform::FromUtf8(cwd);
    std::free(cwd);
    return platform::ReturnString(path, buffer, bufferLength);
}
