#pragma once
// The user's folders on the XDG layout, read from the environment on every call.
#include <string>

namespace platform {

// $HOME when it is an absolute path, else the account's home folder, else "/".
std::string HomeFolder();
// $XDG_CONFIG_HOME when absolute, else ~/.config.
std::string ConfigHomeFolder();
// The first absolute entry of $XDG_CONFIG_DIRS, else /etc/xdg (the configuration
// every user shares).
std::string FirstConfigDirsFolder();

}  // namespace platform
