// Opening, reading and writing files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/api/errors.h"
#include "platform/api/fileapi.h"
#include "platform/api/text.h"
#include "platform/core/Errno.h"
#include "platform/files/FileObjects.h"

using platform::FailWithErrno;
using platform::PathErrorFromErrno;
using platform::files::FileObject;

namespace platform::files {
namespace {

// 100 ns intervals between 1601-01-01 and 1970-01-01.
constexpr long long kUnixEpochTicks = 116444736000000000LL;
// A tick is 100 ns, so one second holds 10,000,000 ticks.
constexpr long long kTicksPerSecond = 10000000LL;

// Rounds toward negative infinity, unlike C++ division. For FloorDiv(-7, 2), -7/2 is -3 and the
// remainder -1 has a different sign from 2, so 1 is subtracted, giving -4. This lets times before
// 1970 split into a negative second count and a non-negative remainder.
long long FloorDiv(long long a, long long b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Days from 1970-01-01 to a proleptic Gregorian date.
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
    // Years start in March, so the leap day falls last. January and February count as months of
    // the previous year. For 1970-01-01: y=1969, era=4, yoe=369, doy=306, doe=135080, and
    // 4*146097+135080-719468 gives 0.
    y -= m <= 2;
    const long long era = FloorDiv(y, 400);
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // This is the day of the year counted from March 1. March gives (153*0+2)/5 = 0, and January
    // (m+9=10) gives 1532/5 = 306.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

}  // namespace

// Only the directory and read-only bits are derived. FILE_ATTRIBUTE_NORMAL is returned only when
// neither is set, as for a plain writable file.
DWORD AttributesOf(const struct stat& st) {
    DWORD attributes = 0;
    if (S_ISDIR(st.st_mode)) {
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    }
    if (IsReadOnly(st)) {
        attributes |= FILE_ATTRIBUTE_READONLY;
    }
    return attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
}

// tv_sec 0 gives exactly kUnixEpochTicks. Times before 1601 clamp to tick 0. The 64-bit count is
// then split into low and high 32-bit words.
FILETIME FileTimeFromTimespec(const struct timespec& ts) {
    long long ticks =
        static_cast<long long>(ts.tv_sec) * kTicksPerSecond + ts.tv_nsec / 100 + kUnixEpochTicks;
    if (ticks < 0) {
        ticks = 0;
    }
    auto value = static_cast<unsigned long long>(ticks);
    return FILETIME{static_cast<DWORD>(value & 0xFFFFFFFFu), static_cast<DWORD>(value >> 32)};
}

// This is the inverse of FileTimeFromTimespec. Floor division keeps tv_nsec between 0 and
// 999999900 even before 1970: ticks of -1 give tv_sec -1 and tv_nsec 999999900.
struct timespec TimespecFromFileTime(const FILETIME& ft) {
    long long ticks =
        static_cast<long long>((static_cast<unsigned long long>(ft.dwHighDateTime) << 32) |
                               ft.dwLowDateTime) -
        kUnixEpochTicks;
    struct timespec ts {};
    ts.tv_sec = static_cast<time_t>(FloorDiv(ticks, kTicksPerSecond));
    ts.tv_nsec =
        static_cast<long>((ticks - FloorDiv(ticks, kTicksPerSecond) * kTicksPerSecond) * 100);
    return ts;
}

}  // namespace platform::files

// The disposition is reduced to two flags, mayCreate and truncate. A loop then alternates between
// exclusive creation and opening the existing file, so a file that appears or vanishes between
// steps is retried, up to 8 rounds. Share mode, security attributes and the template are ignored.
// ERROR_ALREADY_EXISTS is left as the last error when CREATE_ALWAYS or OPEN_ALWAYS opened a file
// that already existed.
HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD /*shareMode*/,
                   LPSECURITY_ATTRIBUTES /*securityAttributes*/, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE /*templateFile*/) {
    const std::string path = platform::NativePath(fileName);
    if (path.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // GENERIC_ALL grants both read and write access.
    const bool all = (desiredAccess & GENERIC_ALL) != 0;
    const bool canRead = all || (desiredAccess & GENERIC_READ) != 0;
    const bool canWrite = all || (desiredAccess & GENERIC_WRITE) != 0;
    const bool readOnlyNew = (flagsAndAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    // A read-only attribute makes a new file 0444 instead of 0666, before open applies the umask.
    const mode_t newMode = readOnlyNew ? 0444 : 0666;

    bool mayCreate = false;
    bool truncate = false;
    switch (creationDisposition) {
        case CREATE_NEW:
            mayCreate = true;
            break;
        case CREATE_ALWAYS:
            mayCreate = true;
            truncate = true;
            break;
        case OPEN_EXISTING:
            break;
        case OPEN_ALWAYS:
            mayCreate = true;
            break;
        case TRUNCATE_EXISTING:
            // Truncation writes to the file, so it needs write access.
            if (!canWrite) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return INVALID_HANDLE_VALUE;
            }
            truncate = true;
            break;
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return INVALID_HANDLE_VALUE;
    }

    // Asking for neither read nor write still opens read-only. O_CLOEXEC keeps the descriptor out
    // of child processes.
    int flags = O_CLOEXEC | O_NOCTTY | (canWrite ? (canRead ? O_RDWR : O_WRONLY) : O_RDONLY);
    int fd = -1;
    bool existed = false;
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        if (mayCreate) {
            // O_EXCL makes creation fail with EEXIST instead of opening an existing file. As a
            // result, `existed` stays false only for files this call created itself.
            fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, newMode);
            if (fd >= 0) {
                break;
            }
            if (errno != EEXIST) {
                SetLastError(PathErrorFromErrno(errno, path));
                return INVALID_HANDLE_VALUE;
            }
            if (creationDisposition == CREATE_NEW) {
                SetLastError(ERROR_FILE_EXISTS);
                return INVALID_HANDLE_VALUE;
            }
        }
        // An existing file: refuse writing a read-only one before touching it, since
        // root would otherwise be let through.
        struct stat st;
        // stat follows symbolic links. ENOENT here means the file vanished after the EEXIST, so
        // creation is attempted again.
        if (::stat(path.c_str(), &st) != 0) {
            if (errno == ENOENT && mayCreate) {
                continue;  // deleted meanwhile: try creating again
            }
            SetLastError(PathErrorFromErrno(errno, path));
            return INVALID_HANDLE_VALUE;
        }
        if (S_ISDIR(st.st_mode) || ((canWrite || truncate) && platform::files::IsReadOnly(st))) {
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
        // No O_TRUNC is passed here; truncation waits until the descriptor has been checked below.
        fd = ::open(path.c_str(), flags);
        if (fd < 0) {
            if (errno == ENOENT && mayCreate) {
                continue;
            }
            SetLastError(PathErrorFromErrno(errno, path));
            return INVALID_HANDLE_VALUE;
        }
        existed = true;
    }
    // Reached only when all 8 rounds ended without a descriptor.
    if (fd < 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // The checks are repeated on the open descriptor, because the path may have been replaced by a
    // folder or a read-only file between stat and open.
    if (existed) {
        struct stat st;
        if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) ||
            ((canWrite || truncate) && platform::files::IsReadOnly(st))) {
            ::close(fd);
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
        // Only regular files are truncated; other kinds of file are opened as they are.
        if (truncate && S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) {
            int error = errno;
            ::close(fd);
            FailWithErrno(error);
            return INVALID_HANDLE_VALUE;
        }
        // Masking with 07555 drops every write bit and keeps the rest. An existing 0644 file
        // replaced with the read-only attribute ends as 0444.
        if (creationDisposition == CREATE_ALWAYS && readOnlyNew) {
            ::fchmod(fd, st.st_mode & 07555);
        }
    }
    // From here the FileObject holds the descriptor together with the granted access, which
    // ReadFile, WriteFile and SetFileTime check.
    HANDLE handle =
        platform::kernel::AddHandle(std::make_shared<FileObject>(fd, canRead, canWrite));
    SetLastError(
        existed && (creationDisposition == CREATE_ALWAYS || creationDisposition == OPEN_ALWAYS)
            ? ERROR_ALREADY_EXISTS
            : ERROR_SUCCESS);
    return handle;
}

namespace {
// The position an OVERLAPPED names; 0 without one (the file position is used then).
off_t OverlappedOffset(const OVERLAPPED* overlapped) {
    // The two words form one 64-bit offset: OffsetHigh 1 with Offset 0 gives 4294967296.
    if (overlapped == nullptr) {
        return 0;
    }
    return static_cast<off_t>((static_cast<unsigned long long>(overlapped->OffsetHigh) << 32) |
                              overlapped->Offset);
}
}  // namespace

// Reads until the count is filled, end of file is reached, or an error occurs, retrying on EINTR.
// With an OVERLAPPED, pread at offset+done leaves the file position untouched; without one, read
// advances it. TRUE with fewer bytes than asked means end of file. An unknown handle returns FALSE
// without setting a last error here.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead,
              LPOVERLAPPED overlapped) {
    if (bytesRead != nullptr) {
        *bytesRead = 0;
    }
    auto object = platform::kernel::LookupHandleAs<FileObject>(file);
    if (!object) {
        return FALSE;
    }
    if (!object->canRead()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (buffer == nullptr && bytesToRead > 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const off_t offset = OverlappedOffset(overlapped);
    DWORD done = 0;
    auto* out = static_cast<char*>(buffer);
    while (done < bytesToRead) {
        ssize_t n = overlapped
                        ? ::pread(object->fd(), out + done, bytesToRead - done, offset + done)
                        : ::read(object->fd(), out + done, bytesToRead - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            // The bytes already read are reported even when the call fails.
            if (bytesRead != nullptr) {
                *bytesRead = done;
            }
            return FailWithErrno(errno == EIO ? EIO : errno);
        }
        if (n == 0) {
            break;
        }
        done += static_cast<DWORD>(n);
    }
    if (bytesRead != nullptr) {
        *bytesRead = done;
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// Mirrors ReadFile: it loops over partial writes, retries on EINTR and reports the partial count
// on failure. With an OVERLAPPED, pwrite writes at the given position.
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
               LPOVERLAPPED overlapped) {
    if (bytesWritten != nullptr) {
        *bytesWritten = 0;
    }
    auto object = platform::kernel::LookupHandleAs<FileObject>(file);
    if (!object) {
        return FALSE;
    }
    if (!object->canWrite()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (buffer == nullptr && bytesToWrite > 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const off_t offset = OverlappedOffset(overlapped);
    DWORD done = 0;
    const auto* in = static_cast<const char*>(buffer);
    while (done < bytesToWrite) {
        ssize_t n = overlapped
                        ? ::pwrite(object->fd(), in + done, bytesToWrite - done, offset + done)
                        : ::write(object->fd(), in + done, bytesToWrite - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (bytesWritten != nullptr) {
                *bytesWritten = done;
            }
            return FailWithErrno(errno);
        }
        done += static_cast<DWORD>(n);
    }
    if (bytesWritten != nullptr) {
        *bytesWritten = done;
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE file) {
    auto object = platform::kernel::LookupHandleAs<FileObject>(file);
    if (!object) {
        return FALSE;
    }
    // EINVAL means the descriptor cannot be synced, for instance a pipe, and is treated as
    // success.
    if (::fsync(object->fd()) != 0 && errno != EINVAL) {
        return FailWithErrno(errno);
    }
    return TRUE;
}

// The 64-bit size is split into two words. The ERROR_SUCCESS set at the end lets a caller tell a
// low word of 0xFFFFFFFF from INVALID_FILE_SIZE on failure.
DWORD GetFileSize(HANDLE file, LPDWORD fileSizeHigh) {
    auto object = platform::kernel::LookupHandleAs<FileObject>(file);
    struct stat st;
    if (!object) {
        return INVALID_FILE_SIZE;
    }
    if (::fstat(object->fd(), &st) != 0) {
        FailWithErrno(errno);
        return INVALID_FILE_SIZE;
    }
    auto size = static_cast<unsigned long long>(st.st_size);
    if (fileSizeHigh != nullptr) {
        *fileSizeHigh = static_cast<DWORD>(size >> 32);
    }
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(size & 0xFFFFFFFFu);
}

// The creation time is ignored; only the access and write times are applied.
BOOL SetFileTime(HANDLE file, const FILETIME* /*creationTime*/, const FILETIME* lastAccessTime,
                 const FILETIME* lastWriteTime) {
    auto object = platform::kernel::LookupHandleAs<FileObject>(file);
    if (!object) {
        return FALSE;
    }
    if (!object->canWrite()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // A missing or all-zero time leaves that time as it is.
    auto pick = [](const FILETIME* ft) {
        struct timespec ts {};
        if (ft == nullptr || (ft->dwLowDateTime == 0 && ft->dwHighDateTime == 0)) {
            // UTIME_OMIT in tv_nsec tells futimens to leave that timestamp unchanged, whatever
            // tv_sec holds.
            ts.tv_nsec = UTIME_OMIT;
        } else {
            ts = platform::files::TimespecFromFileTime(*ft);
        }
        return ts;
    };
    // futimens takes the access time first and the modification time second.
    struct timespec times[2] = {pick(lastAccessTime), pick(lastWriteTime)};
    if (::futimens(object->fd(), times) != 0) {
        return FailWithErrno(errno);
    }
    return TRUE;
}

// Date bits 0-4 hold the day, 5-8 the month and 9-15 the years since 1980. Time bits 0-4 hold
// two-second units, 5-10 the minute and 11-15 the hour. For example, 0x5021 is 2020-01-01. The
// result is built without any time-zone adjustment.
BOOL DosDateTimeToFileTime(WORD fatDate, WORD fatTime, LPFILETIME fileTime) {
    const unsigned day = fatDate & 0x1F;
    const unsigned month = (fatDate >> 5) & 0x0F;
    const unsigned year = 1980 + (fatDate >> 9);
    const unsigned second = (fatTime & 0x1F) * 2;
    const unsigned minute = (fatTime >> 5) & 0x3F;
    const unsigned hour = fatTime >> 11;
    if (fileTime == nullptr || day < 1 || month < 1 || month > 12 || hour > 23 || minute > 59 ||
        second > 59) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Seconds since 1970, converted through a timespec into ticks since 1601.
    long long seconds = platform::files::DaysFromCivil(year, month, day) * 86400LL + hour * 3600LL +
                        minute * 60LL + second;
    struct timespec ts {};
    ts.tv_sec = static_cast<time_t>(seconds);
    *fileTime = platform::files::FileTimeFromTimespec(ts);
    return TRUE;
}
