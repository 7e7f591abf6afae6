#pragma once
// Desktop pieces the end-to-end tests share: waiting for a condition, xdotool,
// window geometry and searches, PNG pictures, finding a colour on a screenshot,
// and the tray hosts (a private session bus with a StatusNotifierItem watcher
// and host of our own, trayer's XEmbed tray).
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/e2e/Driver.h"

namespace testsupport {

// Polls `probe` until it holds; false at the deadline.
bool Eventually(const std::function<bool()>& probe,
                std::chrono::milliseconds timeout = kStepTimeout);

// Lines for a failure message, indented, from index `from` on.
std::string Join(const std::vector<std::string>& lines, size_t from = 0);

// Runs xdotool with `args`; a failure fails the test (wrap in ASSERT_NO_FATAL_FAILURE).
void Xdo(const std::vector<std::string>& args);

struct Geometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Where the X window is on the screen, as xdotool sees it.
std::optional<Geometry> XGeometry(const std::string& xid);
// A drag of the window `xid` (at x = `left`) with the button held at (sx, sy):
// whoever moves it (a window manager, or the program on a bare X server) takes
// the pointer only once the program's request reaches it, so the pointer's
// first step, to (x1, y1), is tried again, from (sx, sy), until the window
// follows. False when it never did.
bool WindowFollowsPointer(const std::string& xid, int left, int sx, int sy, int x1, int y1);

// The windows `xdotool search` finds with `search`.
std::vector<std::string> Windows(const std::vector<std::string>& search);

// Straight (not premultiplied) RGBA pixels of a PNG file.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgba;
    const unsigned char* At(int x, int y) const {
        return &rgba[(static_cast<size_t>(y) * static_cast<size_t>(width) +
                      static_cast<size_t>(x)) *
                     4];
    }
};
std::optional<Picture> ReadPng(const std::string& path);

bool Near(const Rgb& a, const Rgb& b, int tolerance);
// The colour of the document in the middle of the program's icon as the build
// drew it (icon-48.png in `iconDir`).
Rgb IconColour(const std::string& iconDir);
// Where `colour` covers a few pixels inside `area` of the screen: the middle of
// those pixels, or nullopt.
std::optional<std::pair<int, int>> FindColour(const Image& img, const Geometry& area,
                                              const Rgb& colour);

// The popup menus of a program: mapped windows of its class, at least 60 by 60
// pixels, that are not its main window (of the size given).
struct ProgramMenus {
    std::string windowClass;
    int mainWidth = 0;
    int mainHeight = 0;
    int screenWidth = 0;

    std::optional<Geometry> OnScreen() const;
    // Waits until the menu is on screen at (x, y), or to the left of it when it
    // would not fit on the right (its right edge at x); keeps a screenshot at `shot`.
    std::optional<Geometry> ExpectAt(int x, int y, const std::string& shot) const;
    void ExpectGone() const;
    // The middle of item `index` (0 first) of a menu of `count` items.
    static std::pair<int, int> Item(const Geometry& menu, int index, int count = 5);
};

// XDG_DATA_DIRS of the test with the system's folder after it.
std::string SystemDataDirs();

struct TrayHostPrograms {
    std::string dbusDaemon;  // dbus-daemon
    std::string python;      // Debian's python3, which has python3-gi
    std::string sniHost;     // tests/e2e/tray/sni_host.py
    std::string outDir;      // where the host saves the item's largest pixmap
};

// The tray hosts of a desktop, each started when a test asks for it and
// stopped (killed) when its member is reset or the object goes.
class TrayHosts {
public:
    explicit TrayHosts(TrayHostPrograms programs) : programs_(std::move(programs)) {}

    // A private session bus; its address lands in `busAddress`.
    void StartBus();
    // The watcher and host on that bus; "--no-host" for a watcher without host.
    void StartHost(const std::vector<std::string>& args = {});
    // trayer's panel at the top right, 160 by 32 pixels; `extra` options after.
    void StartTrayer(const std::vector<std::string>& extra = {});
    // trayer's panel, where docked icons show.
    std::optional<Geometry> TrayArea() const;

    std::string busAddress;
    std::unique_ptr<Child> bus;
    std::unique_ptr<Child> host;
    std::unique_ptr<Child> trayer;

private:
    TrayHostPrograms programs_;
};

}  // namespace testsupport
