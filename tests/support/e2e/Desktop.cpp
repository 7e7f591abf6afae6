/*
 * Helpers for end-to-end desktop tests that drive X windows through xdotool and poll for results.
 * Eventually underlies most checks by re-running a probe every 50 ms until a deadline. XGeometry
 * and Windows read xdotool output. ProgramMenus tells a popup menu from the main window by its
 * size. TrayHosts starts the session bus first, because the tray host it starts next needs
 * busAddress, and a trayer panel.
 */
#include "tests/support/e2e/Desktop.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <thread>

namespace testsupport {

// The probe runs at least once, even with a zero timeout, and the deadline is checked only after a
// failed probe.
bool Eventually(const std::function<bool()>& probe, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (probe()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(50ms);  // polling step
    }
}

std::string Join(const std::vector<std::string>& lines, size_t from) {
    std::string out;
    for (size_t i = from; i < lines.size(); ++i) {
        out += "  " + lines[i] + "\n";
    }
    return out;
}

// A fatal assertion here returns from Xdo only; the failure is recorded, but the calling test goes
// on.
void Xdo(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = Run(argv);
    ASSERT_EQ(r.status, 0) << "xdotool failed:\n" << Join(argv);
}

// Returns nullopt when xdotool fails, e.g. for a window that is gone. Lines without '=' are
// skipped, and a value that is not a number reads as 0.
std::optional<Geometry> XGeometry(const std::string& xid) {
    auto r = Run({"xdotool", "getwindowgeometry", "--shell", xid});
    if (r.status != 0) {
        return std::nullopt;
    }
    Geometry g;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        if (eq == std::string::npos) {
            continue;
        }
        std::string key = line.substr(0, eq);
        int value = std::atoi(line.c_str() + eq + 1);
        if (key == "X") {
            g.x = value;
        } else if (key == "Y") {
            g.y = value;
        } else if (key == "WIDTH") {
            g.width = value;
        } else if (key == "HEIGHT") {
            g.height = value;
        }
    }
    return g;
}

// Moves the pointer to (x1, y1) and waits up to 1 s for the window's x to leave `left`. If it does
// not move, the pointer goes back to (sx, sy), so the next outer attempt makes a fresh motion.
bool WindowFollowsPointer(const std::string& xid, int left, int sx, int sy, int x1, int y1) {
    return Eventually([&] {
        Xdo({"mousemove", std::to_string(x1), std::to_string(y1)});
        bool moved = Eventually(
            [&] {
                auto g = XGeometry(xid);
                return g && g->x != left;
            },
            1s);
        if (!moved) {
            Xdo({"mousemove", std::to_string(sx), std::to_string(sy)});
        }
        return moved;
    });
}

// xdotool's exit status is ignored; no match gives an empty list.
std::vector<std::string> Windows(const std::vector<std::string>& search) {
    std::vector<std::string> argv{"xdotool", "search"};
    argv.insert(argv.end(), search.begin(), search.end());
    std::istringstream in(Run(argv).out);
    std::vector<std::string> out;
    for (std::string id; in >> id;) {
        out.push_back(id);
    }
    return out;
}

std::optional<Picture> ReadPng(const std::string& path) {
    Picture p;
    if (!ReadPngPixels(path, true, &p.width, &p.height, &p.rgba)) {
        return std::nullopt;
    }
    return p;
}

// Per channel: (100,100,100) and (120,90,110) are near with tolerance 24.
bool Near(const Rgb& a, const Rgb& b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

Rgb IconColour(const std::string& iconDir) {
    auto icon = ReadPng(iconDir + "/icon-48.png");
    if (!icon) {
        return {};
    }
    // Samples the centre pixel of the 48-pixel icon; an unreadable icon gives the default Rgb.
    const unsigned char* p = icon->At(24, 24);
    return {p[0], p[1], p[2]};
}

// Returns the centroid of pixels within 24 of `colour`, e.g. 20 matches whose x values sum to 400
// give x 20. Fewer than 20 matches give nullopt.
std::optional<std::pair<int, int>> FindColour(const Image& img, const Geometry& area,
                                              const Rgb& colour) {
    int count = 0;
    long sx = 0;
    long sy = 0;
    for (int y = area.y; y < area.y + area.height; ++y) {
        for (int x = area.x; x < area.x + area.width; ++x) {
            if (Near(img.At(x, y), colour, 24)) {
                ++count;
                sx += x;
                sy += y;
            }
        }
    }
    if (count < 20) {
        return std::nullopt;
    }
    return std::make_pair(static_cast<int>(sx / count), static_cast<int>(sy / count));
}

std::optional<Geometry> ProgramMenus::OnScreen() const {
    for (const auto& id : Windows({"--onlyvisible", "--class", windowClass})) {
        auto g = XGeometry(id);
        // At least 60 × 60, and not the main window's size, which is how the menu is told from the
        // main window.
        if (g && g->width >= 60 && g->height >= 60 &&
            !(g->width == mainWidth && g->height == mainHeight)) {
            return g;
        }
    }
    return std::nullopt;
}

// A menu also counts when its right edge is at x because opening at x would pass the screen edge:
// with screenWidth 1024, width 200 and x 900, a menu at 700 is accepted. The screenshot is taken
// either way.
std::optional<Geometry> ProgramMenus::ExpectAt(int x, int y, const std::string& shot) const {
    std::optional<Geometry> menu;
    bool seen = Eventually([&] {
        menu = OnScreen();
        return menu && menu->y == y &&
               (menu->x == x || (menu->x + menu->width == x && x + menu->width > screenWidth));
    });
    EXPECT_TRUE(seen) << "no menu at " << x << "," << y << " (one at "
                      << (menu
                              ? std::to_string(menu->x) + "," + std::to_string(menu->y) + " " +
                                    std::to_string(menu->width) + "x" + std::to_string(menu->height)
                              : "none")
                      << ")";
    Screenshot(shot);
    return seen ? menu : std::nullopt;
}

void ProgramMenus::ExpectGone() const {
    EXPECT_TRUE(Eventually([&] { return !OnScreen(); })) << "the menu stayed on screen";
}

// The centre of row `index` among `count` equal rows: y 100, height 90, count 3, index 1 gives 100
// + 90 × 3 / 6 = 145.
std::pair<int, int> ProgramMenus::Item(const Geometry& menu, int index, int count) {
    return {menu.x + menu.width / 2, menu.y + menu.height * (2 * index + 1) / (2 * count)};
}

std::string SystemDataDirs() {
    const char* own = std::getenv("XDG_DATA_DIRS");
    // /usr/share is appended, so children find system data besides the private folders.
    return std::string(own ? own : "") + ":/usr/share";
}

void TrayHosts::StartBus() {
    bus = std::make_unique<Child>(std::vector<std::string>{programs_.dbusDaemon, "--session",
                                                           "--nofork", "--print-address=1"},
                                  EnvChanges{{"XDG_DATA_DIRS", SystemDataDirs()}});
    ASSERT_TRUE(bus->started());
    // --print-address=1 makes the daemon write its address to stdout as a line starting "unix:".
    int at = bus->WaitLine([](const std::string& l) { return l.rfind("unix:", 0) == 0; });
    ASSERT_GE(at, 0) << "the session bus did not start";
    busAddress = bus->Lines()[static_cast<size_t>(at)];
}

void TrayHosts::StartHost(const std::vector<std::string>& args) {
    std::vector<std::string> argv{programs_.python, programs_.sniHost, "--out", programs_.outDir};
    argv.insert(argv.end(), args.begin(), args.end());
    host = std::make_unique<Child>(argv, EnvChanges{{"DBUS_SESSION_BUS_ADDRESS", busAddress},
                                                    {"XDG_DATA_DIRS", SystemDataDirs()}});
    ASSERT_TRUE(host->started());
    ASSERT_GE(host->WaitLine("ready"), 0) << "the watcher did not start:\n" << Join(host->Lines());
}

void TrayHosts::StartTrayer(const std::vector<std::string>& extra) {
    std::vector<std::string> argv{"trayer",      "--edge",        "top",     "--align", "right",
                                  "--widthtype", "pixel",         "--width", "160",     "--height",
                                  "32",          "--transparent", "false",   "--tint",  "0x404040"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    trayer = std::make_unique<Child>(argv, EnvChanges{});
    ASSERT_TRUE(trayer->started());
    // The panel is found by the name "panel" and the width 160 passed above.
    ASSERT_TRUE(Eventually([&] { return TrayArea().has_value(); })) << "no trayer panel";
}

std::optional<Geometry> TrayHosts::TrayArea() const {
    for (const auto& id : Windows({"--onlyvisible", "--name", "^panel$"})) {
        if (auto g = XGeometry(id); g && g->width == 160) {
            return g;
        }
    }
    return std::nullopt;
}

}  // namespace testsupport
