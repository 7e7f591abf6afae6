#pragma once
// A process that must not touch the machine's own folders (a test program, a fuzz
// target; they run as root, so /etc/xdg above all) gets HOME, the XDG folders,
// TMPDIR and XDG_RUNTIME_DIR below a private root, and the in-memory display.
// Header only, so that programs without the test framework can use it.
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace testsupport {

// Makes the folders below `root` (which must exist) and points the variables at
// them; false when a folder cannot be made.
inline bool UsePrivateFolders(const std::string& root) {
    static const struct {
        const char* var;
        const char* sub;
    } kFolders[] = {
        {"HOME", "/home"},
        {"XDG_CONFIG_HOME", "/home/.config"},
        {"XDG_DATA_HOME", "/home/.local/share"},
        {"XDG_CACHE_HOME", "/home/.cache"},
        {"XDG_CONFIG_DIRS", "/etc-xdg"},
        {"XDG_DATA_DIRS", "/usr-share"},
        {"TMPDIR", "/tmp"},
        {"XDG_RUNTIME_DIR", "/run"},
    };
    for (const char* level : {"/home", "/home/.local"}) {
        if (mkdir((root + level).c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
    }
    for (const auto& f : kFolders) {
        const std::string path = root + f.sub;
        if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
        setenv(f.var, path.c_str(), 1);
    }
    setenv("TAVREL_BACKEND", "headless", 1);
    return true;
}

}  // namespace testsupport
