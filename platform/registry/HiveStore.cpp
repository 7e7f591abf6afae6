/*
 * Maps each hive to a file under the XDG configuration folders, decides whether the current user
 * may change it, and carries out changes. ModifyHive checks CanWriteHive, creates missing folders
 * with MakeFolders, and takes a FolderLock on the file. It then loads the hive, lets the caller's
 * function edit it, and writes it back atomically only when that function reports success and a
 * change. LoadHive reads without taking any lock.
 */
#include "platform/registry/HiveStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/core/AtomicFile.h"
#include "platform/core/Errno.h"
#include "platform/core/XdgFolders.h"

namespace platform::registry {
namespace {

std::string HiveFolder(HiveId hive) {
    return (hive == HiveId::CurrentUser ? ConfigHomeFolder() : FirstConfigDirsFolder()) +
           "/tavrel/registry";
}

// Owner-write bit set and, for anyone but root, writable by this user.
bool Writable(const std::string& path, const struct stat& st, int mode) {
    // AT_EACCESS makes faccessat test with the effective ids, matching the geteuid check; for
    // root, only the mode bit decides.
    if ((st.st_mode & S_IWUSR) == 0) {
        return false;
    }
    return ::geteuid() == 0 || ::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0;
}

// Creates missing ancestors first, by recursion, and fails when an existing path is not a folder.
// EEXIST is accepted, so a folder made by another process in the meantime does not count as a
// failure.
bool MakeFolders(const std::string& folder, mode_t mode) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) {
        return S_ISDIR(st.st_mode);
    }
    if (folder != "/" && !MakeFolders(platform::FolderOfPath(folder), mode)) {
        return false;
    }
    return ::mkdir(folder.c_str(), mode) == 0 || errno == EEXIST;
}

}  // namespace

std::string HivePath(HiveId hive) {
    return HiveFolder(hive) +
           (hive == HiveId::CurrentUser ? "/HKEY_CURRENT_USER.hive" : "/HKEY_LOCAL_MACHINE.hive");
}

bool CanWriteHive(HiveId hive) {
    std::string file = HivePath(hive);
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0 && !(S_ISREG(st.st_mode) && Writable(file, st, W_OK))) {
        return false;
    }
    // The nearest folder that exists is where the file or its missing folders go.
    std::string folder = platform::FolderOfPath(file);
    // Any stat failure other than a missing path, or reaching "/" without finding an existing
    // folder, means there is no right to write.
    while (::stat(folder.c_str(), &st) != 0) {
        if (errno != ENOENT || folder == "/") {
            return false;
        }
        folder = platform::FolderOfPath(folder);
    }
    // Creating a file or folder here needs both the write and the search right.
    return S_ISDIR(st.st_mode) && Writable(folder, st, W_OK | X_OK);
}

Hive LoadHive(HiveId hive) {
    std::string text;
    // A missing or unreadable file reads as empty text, which parses to a hive holding only its
    // root.
    if (!platform::ReadWholeFile(HivePath(hive), text)) {
        text.clear();
    }
    return ParseHive(text);
}

LSTATUS ModifyHive(HiveId id, const std::function<LSTATUS(Hive&, bool& changed)>& change) {
    if (!CanWriteHive(id)) {
        return static_cast<LSTATUS>(ERROR_ACCESS_DENIED);
    }
    std::string file = HivePath(id);
    mode_t folderMode = id == HiveId::CurrentUser ? 0700 : 0755;
    if (!MakeFolders(platform::FolderOfPath(file), folderMode)) {
        return static_cast<LSTATUS>(platform::WriteErrorFromErrno(errno));
    }
    // The lock is held until return, so loading, changing and writing form one step with respect
    // to other writers.
    platform::FolderLock lock(file);
    if (!lock.locked()) {
        return static_cast<LSTATUS>(platform::WriteErrorFromErrno(errno));
    }
    Hive hive = LoadHive(id);
    bool changed = false;
    LSTATUS status = change(hive, changed);
    // An error, or a hive that did not change, returns without touching the file.
    if (status != static_cast<LSTATUS>(ERROR_SUCCESS) || !changed) {
        return status;
    }
    unsigned fileMode = id == HiveId::CurrentUser ? 0600 : 0644;
    if (!platform::WriteFileAtomically(file, WriteHive(hive), fileMode)) {
        return static_cast<LSTATUS>(platform::WriteErrorFromErrno(errno));
    }
    return static_cast<LSTATUS>(ERROR_SUCCESS);
}

}  // namespace platform::registry
