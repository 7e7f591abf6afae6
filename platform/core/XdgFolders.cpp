/*
 * Resolves the user's home and XDG configuration folders from the environment. Only absolute
 * values are accepted; otherwise the code falls back to the account database or fixed defaults.
 * ConfigHomeFolder builds on HomeFolder.
 */
#include "platform/core/XdgFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace platform {

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return home;
    }
    if (const passwd* pw = ::getpwuid(::geteuid()); pw != nullptr && pw->pw_dir != nullptr) {
        return pw->pw_dir;
    }
    return "/";
}

std::string ConfigHomeFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    return config != nullptr && config[0] == '/' ? std::string(config) : HomeFolder() + "/.config";
}

std::string FirstConfigDirsFolder() {
    // Relative entries are invalid and skipped.
    const char* dirs = std::getenv("XDG_CONFIG_DIRS");
    std::string_view list = dirs != nullptr ? dirs : "";
    while (!list.empty()) {
        // Each colon-separated entry is tested in turn. For "rel:/opt/xdg:/etc", "rel" is skipped
        // and "/opt/xdg" is returned. If the last entry is reached without a match, the result is
        // /etc/xdg.
        size_t colon = list.find(':');
        std::string_view entry = list.substr(0, colon);
        if (!entry.empty() && entry.front() == '/') {
            return std::string(entry);
        }
        if (colon == std::string_view::npos) {
            break;
        }
        list.remove_prefix(colon + 1);
    }
    return "/etc/xdg";
}

}  // namespace platform
