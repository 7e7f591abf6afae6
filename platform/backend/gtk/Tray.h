#pragma once
// The GTK backend's tray icons. Each icon is a StatusNotifierItem while a
// host on the session bus shows it, and an XEmbed tray icon otherwise (no
// session bus, no watcher, or a watcher without host); it moves between the
// two by itself as panels come and go. With no tray at all it waits unseen.
#include <map>
#include <memory>
#include <utility>

#include "platform/backend/Backend.h"

namespace platform::backend::gtk {

class Tray {
public:
    Tray();
    ~Tray();
    Tray(const Tray&) = delete;
    Tray& operator=(const Tray&) = delete;

    // Called on the display thread, once the display is open.
    bool Add(const TrayIcon& icon);
    bool Modify(const TrayIcon& icon);
    bool Remove(HWND owner, UINT id);

    class Entry;

private:
    std::map<std::pair<HWND, UINT>, std::unique_ptr<Entry>> entries_;
};

}  // namespace platform::backend::gtk
