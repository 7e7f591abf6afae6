// Download folder and file names.
#include "platform/backend/gtk/DownloadFiles.h"

#include <fcntl.h>
#include <glib.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace platform::backend::gtk {
namespace {

// A HOME that is set but empty falls back to GLib's home directory.
std::string Home() {
    const char* home = std::getenv("HOME");
    return home && *home ? home : g_get_home_dir();
}

// lstat, not stat: a dangling symbolic link still counts, because its name is in use.
bool Exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// The temporary files of ours are named after the final name.
constexpr const char* kPartSuffix = ".part";

}  // namespace

// Returns the first XDG_DOWNLOAD_DIR value that is absolute after stripping surrounding quotes and
// expanding a leading $HOME. For example, "$HOME/Dl" with HOME /home/ann gives /home/ann/Dl. A
// missing file or no usable line gives home plus /Downloads.
std::string DownloadFolder() {
    const std::string home = Home();
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string file =
        (config && *config ? std::string(config) : home + "/.config") + "/user-dirs.dirs";
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        const std::string key = "XDG_DOWNLOAD_DIR=";
        // rfind from position 0 works as a starts-with test.
        if (line.rfind(key, 0) != 0) {
            continue;
        }
        std::string value = line.substr(key.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        if (value.rfind("$HOME", 0) == 0) {
            value = home + value.substr(5);
        }
        if (!value.empty() && value[0] == '/') {
            return value;
        }
    }
    return home + "/Downloads";
}

std::string SafeFileName(const std::string& suggested) {
    std::string name = suggested;
    auto slash = name.find_last_of('/');
    if (slash != std::string::npos) {
        name = name.substr(slash + 1);
    }
    for (char& c : name) {
        if (static_cast<unsigned char>(c) < 0x20) {
            c = '_';
        }
    }
    // Leading dots and spaces are removed so the file is not hidden; ".profile" becomes "profile".
    while (!name.empty() && (name[0] == '.' || name[0] == ' ')) {
        name.erase(0, 1);
    }
    if (!g_utf8_validate(name.c_str(), static_cast<gssize>(name.size()), nullptr)) {
        gchar* fixed = g_utf8_make_valid(name.c_str(), static_cast<gssize>(name.size()));
        name = fixed;
        g_free(fixed);
    }
    // Example: a 250-byte name keeps bytes 50 onward, and the start moves further while the byte
    // there is a UTF-8 continuation byte (10xxxxxx).
    if (name.size() > 200) {
        // The end, with the extension; never from inside a character.
        size_t from = name.size() - 200;
        while (from < name.size() && (static_cast<unsigned char>(name[from]) & 0xC0) == 0x80) {
            ++from;
        }
        name = name.substr(from);
    }
    // A name that ends up empty, such as one that was "...", becomes "download".
    return name.empty() ? "download" : name;
}

std::string UniqueName(const std::string& folder, const std::string& name,
                       const std::set<std::string>& taken) {
    std::string stem = name;
    std::string ext;
    // Only the last dot splits, and never one at position 0: "a.tar.gz" gives "a.tar (1).gz",
    // while ".bashrc" gives ".bashrc (1)".
    auto dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) {
        stem = name.substr(0, dot);
        ext = name.substr(dot);
    }
    // There is no upper bound; counting goes on until a candidate passes all three checks.
    for (int n = 0;; ++n) {
        std::string candidate = n == 0 ? name : stem + " (" + std::to_string(n) + ")" + ext;
        if (!taken.count(candidate) && !Exists(folder + "/" + candidate) &&
            !Exists(folder + "/" + TemporaryName(candidate))) {
            return candidate;
        }
    }
}

// Trailing slashes on HOME are dropped, and a home of "/" is never shortened. The '/' test stops
// /home/ann2 from matching /home/ann. So /home/ann/Downloads/x.pdf shows as ~/Downloads/x.pdf, and
// the home folder itself is shown unchanged.
std::string DisplayPath(const std::string& path) {
    std::string home = Home();
    while (home.size() > 1 && home.back() == '/') {
        home.pop_back();
    }
    if (home.size() > 1 && path.size() > home.size() && path.compare(0, home.size(), home) == 0 &&
        path[home.size()] == '/') {
        return "~" + path.substr(home.size());
    }
    return path;
}

std::string TemporaryName(const std::string& name) {
    return name + kPartSuffix;
}

std::string FinishDownloadFile(const std::string& folder, const std::string& temporary,
                               const std::string& name) {
    std::string target = name;
    // At most 1000 targets are tried. Each EEXIST moves on to the next name from UniqueName, which
    // is called here without the running downloads' reservations.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::string path = folder + "/" + target;
        // A hard link fails when the name exists: nothing is ever overwritten.
        if (link(temporary.c_str(), path.c_str()) == 0) {
            unlink(temporary.c_str());
            return path;
        }
        if (errno != EEXIST) {
            // A file system without hard links: a rename that refuses to replace.
            if (renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) ==
                0) {
                return path;
            }
            if (errno != EEXIST) {
                // EINVAL or ENOSYS means RENAME_NOREPLACE is not available, so a plain rename
                // follows only if the target is absent. Any other error ends the attempts.
                if ((errno == EINVAL || errno == ENOSYS) && !Exists(path) &&
                    rename(temporary.c_str(), path.c_str()) == 0) {
                    return path;
                }
                break;
            }
        }
        target = UniqueName(folder, name, {});
    }
    unlink(temporary.c_str());
    return "";
}

}  // namespace platform::backend::gtk
