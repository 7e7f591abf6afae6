// The tray icon of a small program of ours (TrayApp.cpp) through the GTK
// backend on a real X server: as a StatusNotifierItem in a watcher and host of
// our own (sni_host.py) on a private session bus, in the XEmbed tray of
// trayer, and with no tray at all; the tray menu and a button's menu with
// their pointer and keyboard grabs.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "tests/e2e/window/Driver.h"
#include "tests/e2e/tray/Grab.h"

namespace {

using namespace testsupport;
using Clock = std::chrono::steady_clock;

constexpr int kScreenWidth = 1280;

std::string Join(const std::vector<std::string>& lines, size_t from = 0) {
    std::string out;
    for (size_t i = from; i < lines.size(); ++i) {
        out += "  " + lines[i] + "\n";
    }
    return out;
}

bool Eventually(const std::function<bool()>& probe,
                std::chrono::milliseconds timeout = kStepTimeout) {
    auto deadline = Clock::now() + timeout;
    for (;;) {
        if (probe()) {
            return true;
        }
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(50ms);  // polling step
    }
}

void Xdo(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = Run(argv);
    ASSERT_EQ(r.status, 0) << "xdotool failed:\n" << Join(argv);
}

std::string OutDir() {
    std::string dir = TAVREL_E2E_OUT;
    Run({"mkdir", "-p", dir});
    return dir;
}

struct Geometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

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

// The program's popup menu on screen: a mapped window of its class that is
// neither its main window nor its tray icon.
std::optional<Geometry> MenuOnScreen() {
    for (const auto& id : Windows({"--onlyvisible", "--class", "e2e_tray_app"})) {
        auto g = XGeometry(id);
        if (g && g->width >= 60 && g->height >= 60 && !(g->width == 300 && g->height == 120)) {
            return g;
        }
    }
    return std::nullopt;
}

// The program icon as the build drew it: straight (not premultiplied) RGBA.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgba;
    const unsigned char* At(int x, int y) const {
        return &rgba[(static_cast<size_t>(y) * static_cast<size_t>(width) + x) * 4];
    }
};

std::optional<Picture> ReadPng(const std::string& path) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) {
        return std::nullopt;
    }
    png.format = PNG_FORMAT_RGBA;
    Picture p;
    p.width = static_cast<int>(png.width);
    p.height = static_cast<int>(png.height);
    p.rgba.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, p.rgba.data(), 0, nullptr)) {
        png_image_free(&png);
        return std::nullopt;
    }
    return p;
}

std::optional<Picture> BuiltIcon(int size) {
    return ReadPng(std::string(TAVREL_ICON_DIR) + "/icon-" + std::to_string(size) + ".png");
}

// The colour of the document in the icon's middle.
Rgb IconColour() {
    auto icon = BuiltIcon(48);
    if (!icon) {
        return {};
    }
    const unsigned char* p = icon->At(24, 24);
    return {p[0], p[1], p[2]};
}

bool Near(const Rgb& a, const Rgb& b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

// Where the icon's colour covers a few pixels inside `area` of the screen: the
// middle of those pixels, or nullopt.
std::optional<std::pair<int, int>> FindIcon(const Image& img, const Geometry& area) {
    const Rgb colour = IconColour();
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

// The test's private data folder, and the system's.
std::string DataDirs() {
    const char* own = std::getenv("XDG_DATA_DIRS");
    return std::string(own ? own : "") + ":/usr/share";
}

class TrayE2E : public ::testing::Test {
protected:
    static void SetUpTestSuite() { HoldDisplay(); }

    void SetUp() override {
        // No session bus and no bus socket unless a test starts one.
        runtime_ = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                   "/tray-run-" + std::to_string(++serial_);
        testsupport::Run({"mkdir", "-p", "-m", "700", runtime_});
    }

    void TearDown() override {
        if (app_ && !app_->WaitExit(0ms)) {
            app_->Send("quit");
            auto code = app_->WaitExit();
            EXPECT_EQ(code, std::optional<int>(0)) << "the program did not quit:\n"
                                                   << Join(app_->Lines());
        }
        app_.reset();
        host_.reset();
        trayer_.reset();
        bus_.reset();
    }

    void StartBus() {
        bus_ = std::make_unique<Child>(std::vector<std::string>{TAVREL_DBUS_DAEMON, "--session",
                                                                "--nofork", "--print-address=1"},
                                       EnvChanges{{"XDG_DATA_DIRS", DataDirs()}});
        ASSERT_TRUE(bus_->started());
        int at = bus_->WaitLine([](const std::string& l) { return l.rfind("unix:", 0) == 0; });
        ASSERT_GE(at, 0) << "the session bus did not start";
        busAddress_ = bus_->Lines()[static_cast<size_t>(at)];
    }

    void StartHost(const std::vector<std::string>& args = {}) {
        std::vector<std::string> argv{TAVREL_SYSTEM_PYTHON, SNI_HOST, "--out", OutDir()};
        argv.insert(argv.end(), args.begin(), args.end());
        host_ = std::make_unique<Child>(argv, EnvChanges{{"DBUS_SESSION_BUS_ADDRESS", busAddress_},
                                                         {"XDG_DATA_DIRS", DataDirs()}});
        ASSERT_TRUE(host_->started());
        ASSERT_GE(host_->WaitLine("ready"), 0) << "the watcher did not start:\n"
                                               << Join(host_->Lines());
    }

    void StartTrayer() {
        trayer_ = std::make_unique<Child>(
            std::vector<std::string>{"trayer", "--edge", "top", "--align", "right", "--widthtype",
                                     "pixel", "--width", "160", "--height", "32", "--transparent",
                                     "false", "--tint", "0x404040"},
            EnvChanges{});
        ASSERT_TRUE(trayer_->started());
        ASSERT_TRUE(Eventually([&] { return TrayArea().has_value(); })) << "no trayer panel";
    }

    // trayer's panel, where docked icons show.
    std::optional<Geometry> TrayArea() {
        for (const auto& id : Windows({"--onlyvisible", "--name", "^panel$"})) {
            if (auto g = XGeometry(id); g && g->width == 160) {
                return g;
            }
        }
        return std::nullopt;
    }

    void StartApp(bool window = false) {
        // No accessibility bus: nothing here would start one.
        EnvChanges env{{"TAVREL_BACKEND", "gtk"},
                       {"NO_AT_BRIDGE", "1"},
                       {"XDG_RUNTIME_DIR", runtime_},
                       {"XDG_DATA_DIRS", DataDirs()},
                       {"DBUS_SESSION_BUS_ADDRESS", std::nullopt}};
        if (!busAddress_.empty()) {
            env["DBUS_SESSION_BUS_ADDRESS"] = busAddress_;
        }
        std::vector<std::string> argv{E2E_TRAY_APP};
        if (window) {
            argv.push_back("--window");
        }
        app_ = std::make_unique<Child>(argv, env);
        ASSERT_TRUE(app_->started());
        ASSERT_GE(app_->WaitLine("added 1"), 0) << "the icon was not added:\n"
                                                << Join(app_->Lines());
    }

    // Waits for a line from `who` at or after `from`; fails the test with
    // everything it said otherwise.
    int Expect(Child& who, const std::string& line, size_t from) {
        int at = who.WaitLine(line, from);
        EXPECT_GE(at, 0) << "never said \"" << line << "\"; said:\n" << Join(who.Lines(), from);
        return at;
    }

    // The icon in trayer's panel, as a screenshot shows it.
    std::optional<std::pair<int, int>> IconInTray(const std::string& shot) {
        auto area = TrayArea();
        auto img = Screenshot(OutDir() + "/" + shot);
        if (!area || !img) {
            return std::nullopt;
        }
        return FindIcon(*img, *area);
    }

    // Waits until the menu is on screen at (x, y), or to the left of it when
    // it would not fit on the right (its right edge at x); keeps a screenshot.
    std::optional<Geometry> ExpectMenuAt(int x, int y, const std::string& shot) {
        std::optional<Geometry> menu;
        bool seen = Eventually([&] {
            menu = MenuOnScreen();
            return menu && menu->y == y &&
                   (menu->x == x || (menu->x + menu->width == x && x + menu->width > kScreenWidth));
        });
        EXPECT_TRUE(seen) << "no menu at " << x << "," << y << " (one at "
                          << (menu ? std::to_string(menu->x) + "," + std::to_string(menu->y) + " " +
                                         std::to_string(menu->width) + "x" +
                                         std::to_string(menu->height)
                                   : "none")
                          << ")";
        Screenshot(OutDir() + "/" + shot);
        return seen ? menu : std::nullopt;
    }

    // The middle of item `index` (0 first) of a menu of five.
    static std::pair<int, int> Item(const Geometry& menu, int index) {
        return {menu.x + menu.width / 2, menu.y + menu.height * (2 * index + 1) / 10};
    }

    void ExpectMenuGone() {
        EXPECT_TRUE(Eventually([] { return !MenuOnScreen(); })) << "the menu stayed on screen";
    }

    static int serial_;
    std::string runtime_;
    std::string busAddress_;
    std::unique_ptr<Child> bus_;
    std::unique_ptr<Child> host_;
    std::unique_ptr<Child> trayer_;
    std::unique_ptr<Child> app_;
};

int TrayE2E::serial_ = 0;

std::string At(const char* what, int x, int y) {
    return std::string(what) + " " + std::to_string(x) + " " + std::to_string(y);
}

TEST_F(TrayE2E, StatusNotifierItemRegistersWithTitleAndIconPixmaps) {
    ASSERT_NO_FATAL_FAILURE(StartBus());
    ASSERT_NO_FATAL_FAILURE(StartHost());
    ASSERT_NO_FATAL_FAILURE(StartApp());
    ASSERT_GE(host_->WaitLine([](const std::string& l) {
        return l.rfind("registered org.kde.StatusNotifierItem-", 0) == 0;
    }),
              0);
    Expect(*host_,
           "item Id=e2e_tray_app Title=Tavrel Category=ApplicationStatus Status=Active "
           "ItemIsMenu=False Menu=/NO_DBUSMENU IconName= ToolTip=Tavrel",
           0);
    // Every size of the icon resource, its middle pixel as drawn (ARGB).
    for (int size : {16, 32, 48}) {
        auto built = BuiltIcon(size);
        ASSERT_TRUE(built);
        const unsigned char* p = built->At(size / 2, size / 2);
        char argb[16];
        std::snprintf(argb, sizeof argb, "%02x%02x%02x%02x", p[3], p[0], p[1], p[2]);
        Expect(*host_, "pixmap " + std::to_string(size) + "x" + std::to_string(size) + " " + argb,
               0);
    }
    // The largest, as the host saved it, is the drawn icon: alpha exact,
    // colours within the rounding of premultiplying and back.
    std::string saved = OutDir() + "/sni-icon-48x48.png";
    Expect(*host_, "saved " + saved, 0);
    auto got = ReadPng(saved);
    auto built = BuiltIcon(48);
    ASSERT_TRUE(got && built);
    ASSERT_EQ(got->width, 48);
    int worst = 0;
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 48; ++x) {
            const unsigned char* a = got->At(x, y);
            const unsigned char* b = built->At(x, y);
            ASSERT_EQ(a[3], b[3]) << "alpha at " << x << "," << y;
            if (b[3] >= 64) {
                for (int c = 0; c < 3; ++c) {
                    worst = std::max(worst, std::abs(a[c] - b[c]));
                }
            }
        }
    }
    EXPECT_LE(worst, 4);
}

TEST_F(TrayE2E, StatusNotifierItemRequestsBecomeMouseMessagesAndTheMenuOpensThere) {
    ASSERT_NO_FATAL_FAILURE(StartBus());
    ASSERT_NO_FATAL_FAILURE(StartHost());
    ASSERT_NO_FATAL_FAILURE(StartApp());
    ASSERT_GE(host_->WaitLine([](const std::string& l) { return l.rfind("item ", 0) == 0; }), 0);

    size_t from = app_->LineCount();
    host_->Send("activate 10 20");
    Expect(*app_, "tray WM_LBUTTONUP 10 20", from);
    from = app_->LineCount();
    host_->Send("secondary 30 40");
    Expect(*app_, "tray WM_MBUTTONUP 30 40", from);

    // The menu opens where the host said, though no window of ours is under
    // the pointer, and takes the keyboard: Escape dismisses it.
    ASSERT_NO_FATAL_FAILURE(Xdo({"mousemove", "700", "650"}));
    from = app_->LineCount();
    host_->Send("context 640 480");
    Expect(*app_, "tray WM_RBUTTONUP 640 480", from);
    ASSERT_TRUE(ExpectMenuAt(640, 480, "sni-menu.png"));
    ASSERT_NO_FATAL_FAILURE(Xdo({"key", "Escape"}));
    Expect(*app_, "menu 0", from);
    ExpectMenuGone();

    // A click elsewhere dismisses it too.
    from = app_->LineCount();
    host_->Send("context 300 200");
    Expect(*app_, "tray WM_RBUTTONUP 300 200", from);
    ASSERT_TRUE(ExpectMenuAt(300, 200, "sni-menu-2.png"));
    ASSERT_NO_FATAL_FAILURE(Xdo({"mousemove", "900", "900", "click", "1"}));
    Expect(*app_, "menu 0", from);
    ExpectMenuGone();

    // Chosen with the keyboard, then with the pointer: the item's id comes back.
    from = app_->LineCount();
    host_->Send("context 640 480");
    ASSERT_TRUE(ExpectMenuAt(640, 480, "sni-menu-3.png"));
    ASSERT_NO_FATAL_FAILURE(Xdo({"key", "Down", "Down", "Down", "Down", "Return"}));
    Expect(*app_, "menu 40020", from);
    ExpectMenuGone();

    from = app_->LineCount();
    host_->Send("context 640 480");
    auto menu = ExpectMenuAt(640, 480, "sni-menu-4.png");
    ASSERT_TRUE(menu);
    auto [ix, iy] = Item(*menu, 4);
    ASSERT_NO_FATAL_FAILURE(Xdo({"mousemove", std::to_string(ix), std::to_string(iy)}));
    ASSERT_NO_FATAL_FAILURE(Xdo({"click", "1"}));
    Expect(*app_, "menu 40021", from);  // "退出": the program ends
    EXPECT_EQ(app_->WaitExit(), std::optional<int>(0));
}

TEST_F(TrayE2E, StatusNotifierItemRegistersWithEveryWatcherThatComes) {
    ASSERT_NO_FATAL_FAILURE(StartBus());
    // No watcher yet: the program runs, and registers once one comes.
    ASSERT_NO_FATAL_FAILURE(StartApp());
    ASSERT_NO_FATAL_FAILURE(StartHost());
    auto registered = [](const std::string& l) {
        return l.rfind("registered org.kde.StatusNotifierItem-", 0) == 0;
    };
    ASSERT_GE(host_->WaitLine(registered), 0) << Join(host_->Lines());

    // The watcher restarts (a panel restarted): the item registers again and
    // answers the new host.
    for (int round = 0; round < 2; ++round) {
        host_.reset();  // killed
        ASSERT_NO_FATAL_FAILURE(StartHost());
        ASSERT_GE(host_->WaitLine(registered), 0) << Join(host_->Lines());
        ASSERT_GE(host_->WaitLine([](const std::string& l) { return l.rfind("item ", 0) == 0; }),
                  0);
        size_t from = app_->LineCount();
        host_->Send("activate 5 6");
        Expect(*app_, "tray WM_LBUTTONUP 5 6", from);
    }
}

TEST_F(TrayE2E, IconMovesBetweenTheXEmbedTrayAndTheStatusNotifierHost) {
    ASSERT_NO_FATAL_FAILURE(StartTrayer());
    ASSERT_NO_FATAL_FAILURE(StartBus());
    // A watcher without a host shows nothing: the icon goes to the XEmbed tray.
    ASSERT_NO_FATAL_FAILURE(StartHost({"--no-host"}));
    ASSERT_NO_FATAL_FAILURE(StartApp());
    ASSERT_GE(host_->WaitLine([](const std::string& l) { return l.rfind("registered ", 0) == 0; }),
              0);
    EXPECT_TRUE(Eventually([&] { return IconInTray("switch-1-no-host.png").has_value(); }))
        << "the icon is not in the XEmbed tray";

    // A host registers: the icon leaves the XEmbed tray, so it is not shown twice.
    host_->Send("host");
    EXPECT_TRUE(Eventually([&] { return !IconInTray("switch-2-host.png"); }))
        << "the icon stayed in the XEmbed tray";

    // The watcher goes: back to the XEmbed tray; it comes again: back to it.
    host_.reset();
    EXPECT_TRUE(Eventually([&] { return IconInTray("switch-3-no-watcher.png").has_value(); }))
        << "the icon did not come back to the XEmbed tray";
    ASSERT_NO_FATAL_FAILURE(StartHost());
    ASSERT_GE(host_->WaitLine([](const std::string& l) { return l.rfind("registered ", 0) == 0; }),
              0);
    EXPECT_TRUE(Eventually([&] { return !IconInTray("switch-4-watcher.png"); }))
        << "the icon stayed in the XEmbed tray";
}

TEST_F(TrayE2E, XEmbedIconIsDockedAndItsClicksAndMenuWork) {
    ASSERT_NO_FATAL_FAILURE(StartTrayer());
    ASSERT_NO_FATAL_FAILURE(StartApp());
    std::optional<std::pair<int, int>> icon;
    ASSERT_TRUE(Eventually([&] { return (icon = IconInTray("xembed-tray.png")).has_value(); }))
        << "the icon is not in the tray";
    auto [x, y] = *icon;

    size_t from = app_->LineCount();
    ASSERT_NO_FATAL_FAILURE(Xdo({"mousemove", std::to_string(x), std::to_string(y)}));
    ASSERT_NO_FATAL_FAILURE(Xdo({"click", "1"}));
    int down = Expect(*app_, At("tray WM_LBUTTONDOWN", x, y), from);
    int up = Expect(*app_, At("tray WM_LBUTTONUP", x, y), from);
    EXPECT_LT(down, up);

    // Right click: the menu at the pointer; a click on its second item.
    from = app_->LineCount();
    ASSERT_NO_FATAL_FAILURE(Xdo({"click", "3"}));
    Expect(*app_, At("tray WM_RBUTTONUP", x, y), from);
    auto menu = ExpectMenuAt(x, y, "xembed-menu.png");
    ASSERT_TRUE(menu);
    auto [ix, iy] = Item(*menu, 1);
    ASSERT_NO_FATAL_FAILURE(Xdo({"mousemove", std::to_string(ix), std::to_string(iy)}));
    ASSERT_NO_FATAL_FAILURE(Xdo({"click", "1"}));
    Expect(*app_, "menu 40017", from);
    ExpectMenuGone();

    // Escape dismisses it.
    from = app_->LineCount();
    ASSERT_NO_FATAL_FAILURE(Xdo({"mousemove", std::to_string(x), std::to_string(y)}));
    ASSERT_NO_FATAL_FAILURE(Xdo({"click", "3"}));
    ASSERT_TRUE(ExpectMenuAt(x, y, "xembed-menu-2.png"));
    ASSERT_NO_FATAL_FAILURE(Xdo({"key", "Escape"}));
    Expect(*app_, "menu 0", from);
    ExpectMenuGone();

    // The program's messages go on while its menu is open: told to end, it
    // ends, and the menu goes with it.
    from = app_->LineCount();
    ASSERT_NO_FATAL_FAILURE(Xdo({"click", "3"}));
    ASSERT_TRUE(ExpectMenuAt(x, y, "xembed-menu-3.png"));
    app_->Send("quit");
    Expect(*app_, "menu 0", from);
    EXPECT_EQ(app_->WaitExit(), std::optional<int>(0));
    ExpectMenuGone();
}

TEST_F(TrayE2E, XEmbedIconComesBackWhenTheTrayStartsOrRestarts) {
    // The program first, the tray later.
    ASSERT_NO_FATAL_FAILURE(StartApp());
    ASSERT_NO_FATAL_FAILURE(StartTrayer());
    EXPECT_TRUE(Eventually([&] { return IconInTray("xembed-late-tray.png").has_value(); }))
        << "the icon did not dock in a tray that came later";

    for (int round = 0; round < 2; ++round) {
        trayer_->Stop();
        trayer_.reset();
        ASSERT_NO_FATAL_FAILURE(StartTrayer());
        std::optional<std::pair<int, int>> icon;
        ASSERT_TRUE(Eventually([&] {
            return (icon = IconInTray("xembed-restarted-" + std::to_string(round) + ".png"))
                .has_value();
        })) << "the icon did not come back after the tray restarted";
        size_t from = app_->LineCount();
        ASSERT_NO_FATAL_FAILURE(Xdo({"mousemove", std::to_string(icon->first),
                                     std::to_string(icon->second), "click", "1"}));
        Expect(*app_, At("tray WM_LBUTTONUP", icon->first, icon->second), from);
    }
}

TEST_F(TrayE2E, MenuTakesItsGrabOnceAnotherProgramLetsGo) {
    ASSERT_NO_FATAL_FAILURE(StartBus());
    ASSERT_NO_FATAL_FAILURE(StartHost());
    ASSERT_NO_FATAL_FAILURE(StartApp());
    ASSERT_GE(host_->WaitLine([](const std::string& l) { return l.rfind("item ", 0) == 0; }), 0);
    // A panel still holding the pointer when it asks for the menu.
    ASSERT_TRUE(GrabPointer());
    size_t from = app_->LineCount();
    host_->Send("context 500 400");
    Expect(*app_, "tray WM_RBUTTONUP 500 400", from);
    std::this_thread::sleep_for(100ms);  // the panel lets go a moment later
    UngrabPointer();
    ASSERT_TRUE(ExpectMenuAt(500, 400, "grab-menu.png"));
    ASSERT_NO_FATAL_FAILURE(Xdo({"key", "Escape"}));
    Expect(*app_, "menu 0", from);
}

TEST_F(TrayE2E, WithoutSessionBusOrTrayTheProgramRunsAndItsMenusWork) {
    // A bus address that leads nowhere is no bus either.
    busAddress_ = "unix:path=" + runtime_ + "/no-bus-here";
    ASSERT_NO_FATAL_FAILURE(StartApp(true));
    std::string xid;
    ASSERT_TRUE(Eventually([&] {
        auto w = Windows({"--onlyvisible", "--name", "^tavrel-e2e-tray$"});
        if (!w.empty()) {
            xid = w.front();
        }
        return !xid.empty();
    })) << "the window did not show";
    // The window's icon for the task bar and the window switcher: every size
    // of icon 102, as WM_SETICON gave it.
    auto icons = testsupport::Run({"xprop", "-id", xid, "_NET_WM_ICON"}).out;
    for (const char* size : {"Icon (16 x 16)", "Icon (32 x 32)", "Icon (48 x 48)"}) {
        EXPECT_NE(icons.find(size), std::string::npos) << size << " missing:\n"
                                                       << icons.substr(0, 200);
    }
    // Still alive a moment later, with nothing said amiss.
    std::this_thread::sleep_for(1500ms);
    EXPECT_FALSE(app_->WaitExit(0ms)) << Join(app_->Lines());

    // The menu of a button in the window, as the main window's menu button
    // opens it (18 pixels below the top, at the left edge): Escape, a click
    // elsewhere, a chosen item.
    auto g = XGeometry(xid);
    ASSERT_TRUE(g);
    for (int round = 0; round < 3; ++round) {
        size_t from = app_->LineCount();
        ASSERT_NO_FATAL_FAILURE(Xdo(
            {"mousemove", std::to_string(g->x + 150), std::to_string(g->y + 60), "click", "1"}));
        auto menu = ExpectMenuAt(g->x, g->y + 18, "button-menu-" + std::to_string(round) + ".png");
        ASSERT_TRUE(menu);
        if (round == 0) {
            ASSERT_NO_FATAL_FAILURE(Xdo({"key", "Escape"}));
            Expect(*app_, "button-menu 0", from);
        } else if (round == 1) {
            ASSERT_NO_FATAL_FAILURE(Xdo({"mousemove", "1000", "900", "click", "1"}));
            Expect(*app_, "button-menu 0", from);
        } else {
            auto [ix, iy] = Item(*menu, 2);
            ASSERT_NO_FATAL_FAILURE(Xdo({"mousemove", std::to_string(ix), std::to_string(iy)}));
            ASSERT_NO_FATAL_FAILURE(Xdo({"click", "1"}));
            Expect(*app_, "button-menu 40019", from);
        }
        ExpectMenuGone();
    }
}

// Under a window manager (openbox, when installed), which takes focus and
// stacking into its own hands, the menus take their grabs all the same.
// Last in this program: the window manager stays on the display's root.
TEST_F(TrayE2E, UnderAWindowManagerTheMenusWorkToo) {
    if (testsupport::Run({"sh", "-c", "command -v openbox"}).status != 0) {
        GTEST_SKIP() << "openbox is not installed";
    }
    ASSERT_FALSE(WindowManagerRunning()) << "a window manager is already running";
    Child wm({"openbox", "--sm-disable"}, EnvChanges{{"XDG_DATA_DIRS", "/usr/share"}});
    ASSERT_TRUE(Eventually(&WindowManagerRunning)) << "openbox did not start";
    ASSERT_NO_FATAL_FAILURE(StartTrayer());
    ASSERT_NO_FATAL_FAILURE(StartApp(true));
    std::optional<std::pair<int, int>> icon;
    ASSERT_TRUE(Eventually([&] { return (icon = IconInTray("wm-tray.png")).has_value(); }))
        << "the icon is not in the tray";
    auto [x, y] = *icon;

    size_t from = app_->LineCount();
    ASSERT_NO_FATAL_FAILURE(Xdo({"mousemove", std::to_string(x), std::to_string(y), "click", "3"}));
    Expect(*app_, At("tray WM_RBUTTONUP", x, y), from);
    ASSERT_TRUE(ExpectMenuAt(x, y, "wm-tray-menu.png"));
    ASSERT_NO_FATAL_FAILURE(Xdo({"key", "Escape"}));
    Expect(*app_, "menu 0", from);
    ExpectMenuGone();

    std::string xid;
    ASSERT_TRUE(Eventually([&] {
        auto w = Windows({"--onlyvisible", "--name", "^tavrel-e2e-tray$"});
        xid = w.empty() ? "" : w.front();
        return !xid.empty();
    }));
    auto g = XGeometry(xid);
    ASSERT_TRUE(g);
    from = app_->LineCount();
    ASSERT_NO_FATAL_FAILURE(
        Xdo({"mousemove", std::to_string(g->x + 150), std::to_string(g->y + 60), "click", "1"}));
    auto menu = ExpectMenuAt(g->x, g->y + 18, "wm-button-menu.png");
    ASSERT_TRUE(menu);
    auto [ix, iy] = Item(*menu, 3);
    ASSERT_NO_FATAL_FAILURE(Xdo({"mousemove", std::to_string(ix), std::to_string(iy)}));
    ASSERT_NO_FATAL_FAILURE(Xdo({"click", "1"}));
    Expect(*app_, "button-menu 40020", from);
    ExpectMenuGone();
    app_->Send("quit");
    EXPECT_EQ(app_->WaitExit(), std::optional<int>(0));
    wm.Stop();
}

}  // namespace
