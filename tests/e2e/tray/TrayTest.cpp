// The tray icon of a small program of ours (TrayApp.cpp) through the GTK
// backend on a real X server: as a StatusNotifierItem in a watcher and host of
// our own (sni_host.py) on a private session bus, in the XEmbed tray of
// trayer, and with no tray at all; the tray menu and a button's menu with
// their pointer and keyboard grabs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "tests/support/e2e/Desktop.h"
#include "tests/e2e/tray/Grab.h"

namespace {

using namespace testsupport;
constexpr int kScreenWidth = 1280;

std::string OutDir() {
    std::string dir = TAVREL_E2E_OUT;
    Run({"mkdir", "-p", dir});
    return dir;
}

std::optional<Picture> BuiltIcon(int size) {
    return ReadPng(std::string(TAVREL_ICON_DIR) + "/icon-" + std::to_string(size) + ".png");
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
        hosts_.host.reset();
        hosts_.trayer.reset();
        hosts_.bus.reset();
    }

    void StartBus() { hosts_.StartBus(); }
    void StartHost(const std::vector<std::string>& args = {}) { hosts_.StartHost(args); }
    void StartTrayer() { hosts_.StartTrayer(); }
    std::optional<Geometry> TrayArea() { return hosts_.TrayArea(); }

    void StartApp(bool window = false) {
        // No accessibility bus: nothing here would start one.
        EnvChanges env{{"TAVREL_BACKEND", "gtk"},
                       {"NO_AT_BRIDGE", "1"},
                       {"XDG_RUNTIME_DIR", runtime_},
                       {"XDG_DATA_DIRS", SystemDataDirs()},
                       {"DBUS_SESSION_BUS_ADDRESS", std::nullopt}};
        if (!hosts_.busAddress.empty()) {
            env["DBUS_SESSION_BUS_ADDRESS"] = hosts_.busAddress;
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
        return FindColour(*img, *area, IconColour(TAVREL_ICON_DIR));
    }

    static int serial_;
    std::string runtime_;
    TrayHosts hosts_{{TAVREL_DBUS_DAEMON, TAVREL_SYSTEM_PYTHON, SNI_HOST, OutDir()}};
    std::unique_ptr<Child>& host_ = hosts_.host;
    std::unique_ptr<Child>& trayer_ = hosts_.trayer;
    std::unique_ptr<Child> app_;
    ProgramMenus menus_{"e2e_tray_app", 300, 120, kScreenWidth};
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
    ASSERT_TRUE(menus_.ExpectAt(640, 480, OutDir() + "/sni-menu.png"));
    ASSERT_NO_FATAL_FAILURE(Xdo({"key", "Escape"}));
    Expect(*app_, "menu 0", from);
    menus_.ExpectGone();

    // A click elsewhere dismisses it too.
    from = app_->LineCount();
    host_->Send("context 300 200");
    Expect(*app_, "tray WM_RBUTTONUP 300 200", from);
    ASSERT_TRUE(menus_.ExpectAt(300, 200, OutDir() + "/sni-menu-2.png"));
    ASSERT_NO_FATAL_FAILURE(Xdo({"mousemove", "900", "900", "click", "1"}));
    Expect(*app_, "menu 0", from);
    menus_.ExpectGone();

    // Chosen with the keyboard, then with the pointer: the item's id comes back.
    from = app_->LineCount();
    host_->Send("context 640 480");
    ASSERT_TRUE(menus_.ExpectAt(640, 480, OutDir() + "/sni-menu-3.png"));
    ASSERT_NO_FATAL_FAILURE(Xdo({"key", "Down", "Down", "Down", "Down", "Return"}));
    Expect(*app_, "menu 40020", from);
    menus_.ExpectGone();

    from = app_->LineCount();
    host_->Send("context 640 480");
    auto menu = menus_.ExpectAt(640, 480, OutDir() + "/sni-menu-4.png");
    ASSERT_TRUE(menu);
    auto [ix, iy] = ProgramMenus::Item(*menu, 4);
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
    auto menu = menus_.ExpectAt(x, y, OutDir() + "/xembed-menu.png");
    ASSERT_TRUE(menu);
    auto [ix, iy] = ProgramMenus::Item(*menu, 1);
    ASSERT_NO_FATAL_FAILURE(Xdo({"mousemove", std::to_string(ix), std::to_string(iy)}));
    ASSERT_NO_FATAL_FAILURE(Xdo({"click", "1"}));
    Expect(*app_, "menu 40017", from);
    menus_.ExpectGone();

    // Escape dismisses it.
    from = app_->LineCount();
    ASSERT_NO_FATAL_FAILURE(Xdo({"mousemove", std::to_string(x), std::to_string(y)}));
    ASSERT_NO_FATAL_FAILURE(Xdo({"click", "3"}));
    ASSERT_TRUE(menus_.ExpectAt(x, y, OutDir() + "/xembed-menu-2.png"));
    ASSERT_NO_FATAL_FAILURE(Xdo({"key", "Escape"}));
    Expect(*app_, "menu 0", from);
    menus_.ExpectGone();

    // The program's messages go on while its menu is open: told to end, it
    // ends, and the menu goes with it.
    from = app_->LineCount();
    ASSERT_NO_FATAL_FAILURE(Xdo({"click", "3"}));
    ASSERT_TRUE(menus_.ExpectAt(x, y, OutDir() + "/xembed-menu-3.png"));
    app_->Send("quit");
    Expect(*app_, "menu 0", from);
    EXPECT_EQ(app_->WaitExit(), std::optional<int>(0));
    menus_.ExpectGone();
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
    ASSERT_TRUE(menus_.ExpectAt(500, 400, OutDir() + "/grab-menu.png"));
    ASSERT_NO_FATAL_FAILURE(Xdo({"key", "Escape"}));
    Expect(*app_, "menu 0", from);
}

TEST_F(TrayE2E, WithoutSessionBusOrTrayTheProgramRunsAndItsMenusWork) {
    // A bus address that leads nowhere is no bus either.
    hosts_.busAddress = "unix:path=" + runtime_ + "/no-bus-here";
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
        auto menu = menus_.ExpectAt(g->x, g->y + 18,
                                    OutDir() + "/button-menu-" + std::to_string(round) + ".png");
        ASSERT_TRUE(menu);
        if (round == 0) {
            ASSERT_NO_FATAL_FAILURE(Xdo({"key", "Escape"}));
            Expect(*app_, "button-menu 0", from);
        } else if (round == 1) {
            ASSERT_NO_FATAL_FAILURE(Xdo({"mousemove", "1000", "900", "click", "1"}));
            Expect(*app_, "button-menu 0", from);
        } else {
            auto [ix, iy] = ProgramMenus::Item(*menu, 2);
            ASSERT_NO_FATAL_FAILURE(Xdo({"mousemove", std::to_string(ix), std::to_string(iy)}));
            ASSERT_NO_FATAL_FAILURE(Xdo({"click", "1"}));
            Expect(*app_, "button-menu 40019", from);
        }
        menus_.ExpectGone();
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
    ASSERT_TRUE(menus_.ExpectAt(x, y, OutDir() + "/wm-tray-menu.png"));
    ASSERT_NO_FATAL_FAILURE(Xdo({"key", "Escape"}));
    Expect(*app_, "menu 0", from);
    menus_.ExpectGone();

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
    auto menu = menus_.ExpectAt(g->x, g->y + 18, OutDir() + "/wm-button-menu.png");
    ASSERT_TRUE(menu);
    auto [ix, iy] = ProgramMenus::Item(*menu, 3);
    ASSERT_NO_FATAL_FAILURE(Xdo({"mousemove", std::to_string(ix), std::to_string(iy)}));
    ASSERT_NO_FATAL_FAILURE(Xdo({"click", "1"}));
    Expect(*app_, "button-menu 40020", from);
    menus_.ExpectGone();
    app_->Send("quit");
    EXPECT_EQ(app_->WaitExit(), std::optional<int>(0));
    wm.Stop();
}

}  // namespace
