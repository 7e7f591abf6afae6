// The program itself (AppTavrel) through the desktop's display backend on a
// real X server, against the real catalogue service on a free loopback port:
// the main window with the catalogue, its caption buttons and drag band, the
// tray icon in trayer's XEmbed tray and in a StatusNotifierItem host on a
// private session bus, the tray and main menus, a second start, "/Auto" and
// "/ExitApp"; and scripts/run --screenshot. Screenshots go to
// build/e2e-out/mainwnd.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/TestEnv.h"
#include "tests/support/e2e/Desktop.h"
#include "tests/support/e2e/ServiceProcess.h"

namespace {

using namespace testsupport;

constexpr int kWidth = 810;
constexpr int kHeight = 610;
constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 1024;
// In the window: the page's origin, the caption buttons' middles, the band.
constexpr int kPageLeft = 1;
constexpr int kPageTop = 63;
constexpr int kMenuButtonX = 727;
constexpr int kMinButtonX = 759;
constexpr int kCloseButtonX = 791;
constexpr int kButtonY = 11;
constexpr int kMenuButtonLeft = 711;

std::string OutDir() {
    std::string dir = TAVREL_E2E_OUT;
    Run({"mkdir", "-p", dir});
    return dir;
}

using PixelAt = std::function<Rgb(int x, int y)>;

// The page's list area (page coordinates) with its six thumbnails and their
// names, every second pixel: how much of it is coloured rather than white
// (about half when the list is shown), and a signature of how it looks.
constexpr int kListLeft = 60;
constexpr int kListTop = 140;
constexpr int kListRight = 750;
constexpr int kListBottom = 470;

double ListCoverage(const PixelAt& pixel) {
    int total = 0;
    int coloured = 0;
    for (int y = kListTop; y < kListBottom; y += 2) {
        for (int x = kListLeft; x < kListRight; x += 2) {
            const Rgb c = pixel(kPageLeft + x, kPageTop + y);
            ++total;
            coloured += std::min({c.r, c.g, c.b}) < 235 ? 1 : 0;
        }
    }
    return static_cast<double>(coloured) / total;
}

std::uint64_t ListSignature(const PixelAt& pixel) {
    std::uint64_t h = 1469598103934665603ULL;
    for (int y = kListTop; y < kListBottom; y += 2) {
        for (int x = kListLeft; x < kListRight; x += 2) {
            const Rgb c = pixel(kPageLeft + x, kPageTop + y);
            h = (h ^ static_cast<std::uint64_t>((c.r << 16) | (c.g << 8) | c.b)) * 1099511628211ULL;
        }
    }
    return h;
}

// The work area the window manager announces, or the whole screen.
Geometry WorkArea() {
    Geometry g{0, 0, kScreenWidth, kScreenHeight};
    const std::string out = Run({"xprop", "-root", "_NET_WORKAREA"}).out;
    const auto eq = out.find('=');
    if (eq != std::string::npos) {
        std::sscanf(out.c_str() + eq + 1, " %d, %d, %d, %d", &g.x, &g.y, &g.width, &g.height);
    }
    return g;
}

// Where the program puts its window on that area: its middle on the area's.
std::pair<int, int> Centred(const Geometry& area) {
    return {(area.x + area.x + area.width) / 2 - kWidth / 2,
            (area.y + area.y + area.height) / 2 - kHeight / 2};
}

std::string Property(const std::string& xid, const std::string& name) {
    return Run({"xprop", "-id", xid, name}).out;
}

// The window the window manager calls active, as xdotool names windows.
std::string ActiveWindow() {
    auto out = Run({"xdotool", "getactivewindow"}).out;
    return out.substr(0, out.find('\n'));
}

// "Normal" or "Iconic", as the window manager keeps it in WM_STATE.
std::string WmState(const std::string& xid) {
    const std::string out = Property(xid, "WM_STATE");
    const std::string mark = "window state: ";
    const auto at = out.find(mark);
    if (at == std::string::npos) {
        return "";
    }
    const auto end = out.find('\n', at);
    return out.substr(at + mark.size(), end == std::string::npos ? end : end - at - mark.size());
}

class MainWindowE2E : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        service_ = std::make_unique<ServiceProcess>(TAVREL_SERVICE_BIN, MakeDir("service-data"),
                                                    TAVREL_PAGE_STAGE_DIR);
    }
    static void TearDownTestSuite() { service_.reset(); }

    void SetUp() override {
        ASSERT_TRUE(service_->Running()) << "the catalogue service did not start";
        // The single-instance lock and the window registry of each run apart.
        runtime_ = MakeDir("run-" + std::to_string(++serial_));
        // The user's browser: the addresses it is given land in a file.
        opened_ = runtime_ + "/opened.txt";
        opener_ = runtime_ + "/open.sh";
        WriteText(opener_, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened_ + "'\n");
        testsupport::Run({"chmod", "755", opener_});
    }

    void TearDown() override {
        if (app_ && !app_->WaitExit(0ms)) {
            RunProgram({"/ExitApp"});
            if (!app_->WaitExit()) {
                ADD_FAILURE() << "the program did not end";
                app_->Kill();
            }
        }
        app_.reset();
        hosts_.host.reset();
        hosts_.trayer.reset();
        hosts_.bus.reset();
        if (wm_) {
            wm_->Stop();
        }
    }

    EnvChanges Env() const {
        std::string base = service_->Base();  // "http://127.0.0.1:port/"
        base = base.substr(7, base.size() - 8);
        EnvChanges env{{"TAVREL_BACKEND", "gtk"},
                       {"NO_AT_BRIDGE", "1"},
                       {"XDG_RUNTIME_DIR", runtime_},
                       {"XDG_DATA_DIRS", SystemDataDirs()},
                       {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
                       {"TAVREL_SERVICE_HOST", base},
                       {"TAVREL_HOME_HOST", "127.0.0.1:9"},
                       {"TAVREL_FORUM_HOST", "127.0.0.1:9"},
                       {"TAVREL_URL_OPENER", opener_}};
        if (!hosts_.busAddress.empty()) {
            env["DBUS_SESSION_BUS_ADDRESS"] = hosts_.busAddress;
        }
        return env;
    }

    void StartProgram(const std::vector<std::string>& args = {}) {
        std::vector<std::string> argv{TAVREL_APP};
        argv.insert(argv.end(), args.begin(), args.end());
        app_ = std::make_unique<Child>(argv, Env());
        ASSERT_TRUE(app_->started());
    }

    // Starts the program, which shows its window centred on the work area.
    void StartCentred(std::string& xid, std::optional<Geometry>& at) {
        ASSERT_NO_FATAL_FAILURE(StartProgram());
        xid = WaitShown();
        ASSERT_FALSE(xid.empty()) << Join(app_->Lines());
        at = XGeometry(xid);
        ASSERT_TRUE(at);
        const auto [cx, cy] = Centred(WorkArea());
        EXPECT_EQ(at->x, cx);
        EXPECT_EQ(at->y, cy);
    }

    // Another start of the program: its exit code.
    std::optional<int> RunProgram(const std::vector<std::string>& args) {
        std::vector<std::string> argv{TAVREL_APP};
        argv.insert(argv.end(), args.begin(), args.end());
        Child other(argv, Env());
        return other.WaitExit();
    }

    bool Alive() { return app_ && !app_->WaitExit(0ms); }

    void StartWindowManager() {
        ASSERT_FALSE(WindowManagerRunning()) << "a window manager is already running";
        wm_ = std::make_unique<Child>(std::vector<std::string>{"openbox", "--sm-disable"},
                                      EnvChanges{{"XDG_DATA_DIRS", "/usr/share"}});
        ASSERT_TRUE(Eventually(&WindowManagerRunning)) << "openbox did not start";
    }

    // The main window on the screen, by its title and size; "" when not shown.
    static std::string ShownWindow() {
        for (const auto& id : Windows({"--onlyvisible", "--name", "^Tavrel$"})) {
            auto g = XGeometry(id);
            if (g && g->width == kWidth && g->height == kHeight) {
                return id;
            }
        }
        return "";
    }

    std::string WaitShown() {
        std::string xid;
        EXPECT_TRUE(Eventually([&] { return !(xid = ShownWindow()).empty(); }))
            << "the main window did not show";
        return xid;
    }

    void ExpectHidden() {
        EXPECT_TRUE(Eventually([] { return ShownWindow().empty(); }))
            << "the main window is still on the screen";
    }

    // Waits until the window at `at` shows the catalogue's list with its
    // thumbnails, unchanged between two screenshots; keeps the last one.
    void ExpectList(const Geometry& at, const std::string& shot) {
        std::optional<std::uint64_t> previous;
        double coverage = 0;
        bool shown = Eventually(
            [&] {
                auto img = Screenshot(OutDir() + "/" + shot);
                if (!img) {
                    return false;
                }
                const PixelAt pixel = [&](int x, int y) { return img->At(at.x + x, at.y + y); };
                coverage = ListCoverage(pixel);
                const auto signature = ListSignature(pixel);
                const bool same = previous == signature;
                previous = signature;
                return coverage > 0.35 && same;
            },
            40s);
        EXPECT_TRUE(shown) << "no catalogue list in the window at " << at.x << "," << at.y
                           << " (coloured " << coverage << " of the list area; see " << shot << ")";
    }

    // Drags the window by its band from (x, y) of the window by (dx, dy).
    void DragBand(const std::string& xid, const Geometry& at, int x, int y, int dx, int dy) {
        const int sx = at.x + x;
        const int sy = at.y + y;
        const int steps = 20;
        ASSERT_NO_FATAL_FAILURE(
            Xdo({"mousemove", std::to_string(sx), std::to_string(sy), "mousedown", "1"}));
        const bool follows =
            WindowFollowsPointer(xid, at.x, sx, sy, sx + dx / steps, sy + dy / steps);
        std::vector<std::string> moves;
        for (int i = 2; follows && i <= steps; ++i) {
            moves.insert(moves.end(), {"mousemove", std::to_string(sx + dx * i / steps),
                                       std::to_string(sy + dy * i / steps)});
        }
        moves.insert(moves.end(), {"mouseup", "1"});
        ASSERT_NO_FATAL_FAILURE(Xdo(moves));
        ASSERT_TRUE(follows) << "the window did not follow the pointer";
        std::optional<Geometry> g;
        EXPECT_TRUE(Eventually([&] {
            g = XGeometry(xid);
            return g && g->x == at.x + dx && g->y == at.y + dy;
        })) << "the window is at "
            << (g ? g->x : -1) << "," << (g ? g->y : -1) << ", not at " << at.x + dx << ","
            << at.y + dy;
    }

    void Click(int x, int y, const char* button = "1") {
        Xdo({"mousemove", std::to_string(x), std::to_string(y), "click", button});
    }

    // The icon in trayer's panel, as a screenshot shows it.
    std::optional<std::pair<int, int>> IconInTray(const std::string& shot) {
        auto area = hosts_.TrayArea();
        auto img = Screenshot(OutDir() + "/" + shot);
        if (!area || !img) {
            return std::nullopt;
        }
        return FindColour(*img, *area, IconColour(TAVREL_ICON_DIR));
    }

    static std::unique_ptr<ServiceProcess> service_;
    static int serial_;
    std::string runtime_;
    std::string opener_;
    std::string opened_;
    TrayHosts hosts_{{TAVREL_DBUS_DAEMON, TAVREL_SYSTEM_PYTHON, SNI_HOST, OutDir()}};
    ProgramMenus menus_{TAVREL_APP_ID, kWidth, kHeight, kScreenWidth};  // its window class
    std::unique_ptr<Child> wm_;
    std::unique_ptr<Child> app_;
};

std::unique_ptr<ServiceProcess> MainWindowE2E::service_;
int MainWindowE2E::serial_ = 0;

TEST_F(MainWindowE2E, OnABareXServerItIsCentredShowsTheCatalogueAndDragsByItsBand) {
    std::string xid;
    std::optional<Geometry> g;
    ASSERT_NO_FATAL_FAILURE(StartCentred(xid, g));
    EXPECT_NE(Property(xid, "_NET_WM_NAME").find("= \"Tavrel\""), std::string::npos);
    // The program's icon for the task bar and the window switcher, every size.
    const std::string icons = Property(xid, "_NET_WM_ICON");
    for (const char* size : {"Icon (16 x 16)", "Icon (32 x 32)", "Icon (48 x 48)"}) {
        EXPECT_NE(icons.find(size), std::string::npos) << size << " missing";
    }
    ExpectList(*g, "bare-main-window.png");

    // With nobody else to move it, the program moves itself.
    ASSERT_NO_FATAL_FAILURE(DragBand(xid, *g, 100, 30, 150, 80));
    g = XGeometry(xid);
    ASSERT_TRUE(g);
    ExpectList(*g, "bare-after-drag.png");

    // "/ExitApp", as the uninstaller starts it, ends the program with 0.
    EXPECT_EQ(RunProgram({"/ExitApp"}), std::optional<int>(0));
    EXPECT_EQ(app_->WaitExit(), std::optional<int>(0));
    EXPECT_TRUE(ShownWindow().empty());
}

TEST_F(MainWindowE2E, AutoStartsHiddenInTheStatusNotifierHostWhoseMenuEndsIt) {
    ASSERT_NO_FATAL_FAILURE(hosts_.StartBus());
    ASSERT_NO_FATAL_FAILURE(hosts_.StartHost());
    ASSERT_NO_FATAL_FAILURE(StartProgram({"/Auto"}));
    Child& host = *hosts_.host;
    ASSERT_GE(host.WaitLine("item Id=AppTavrel Title=Tavrel Category=ApplicationStatus "
                            "Status=Active ItemIsMenu=False Menu=/NO_DBUSMENU IconName= "
                            "ToolTip=Tavrel"),
              0)
        << Join(host.Lines());
    // Set up, with its icon in the tray, and nothing of it on the screen.
    EXPECT_TRUE(ShownWindow().empty());

    // The host's activation is a left click: the window shows.
    host.Send("activate 10 20");
    const std::string xid = WaitShown();
    ASSERT_FALSE(xid.empty());
    auto g = XGeometry(xid);
    ASSERT_TRUE(g);
    ExpectList(*g, "auto-shown.png");

    // The tray menu opens where the host says; Escape or a click elsewhere
    // dismisses it, and nothing happens.
    host.Send("context 640 480");
    ASSERT_TRUE(menus_.ExpectAt(640, 480, OutDir() + "/sni-tray-menu.png"));
    ASSERT_NO_FATAL_FAILURE(Xdo({"key", "Escape"}));
    menus_.ExpectGone();
    host.Send("context 300 200");
    ASSERT_TRUE(menus_.ExpectAt(300, 200, OutDir() + "/sni-tray-menu-2.png"));
    ASSERT_NO_FATAL_FAILURE(Click(1200, 980));
    menus_.ExpectGone();
    EXPECT_TRUE(Alive());
    EXPECT_EQ(ShownWindow(), xid);

    // "进入官网" opens the home page in the user's browser.
    host.Send("context 640 480");
    auto menu = menus_.ExpectAt(640, 480, OutDir() + "/sni-tray-menu-3.png");
    ASSERT_TRUE(menu);
    const auto [hx, hy] = ProgramMenus::Item(*menu, 2);
    ASSERT_NO_FATAL_FAILURE(Click(hx, hy));
    menus_.ExpectGone();
    EXPECT_TRUE(Eventually([&] { return ReadText(opened_) == "http://127.0.0.1:9/\n"; }))
        << "opened: " << ReadText(opened_);

    // "退出", the menu's last item, ends the program with 0.
    host.Send("context 640 480");
    menu = menus_.ExpectAt(640, 480, OutDir() + "/sni-tray-menu-4.png");
    ASSERT_TRUE(menu);
    const auto [ix, iy] = ProgramMenus::Item(*menu, 4);
    ASSERT_NO_FATAL_FAILURE(Click(ix, iy));
    EXPECT_EQ(app_->WaitExit(), std::optional<int>(0));
    ExpectHidden();
}

// Last of the program's own runs: the window manager stays on the display's root.
TEST_F(MainWindowE2E, UnderAWindowManagerItHidesToTheTrayAndComesBack) {
    ASSERT_NO_FATAL_FAILURE(StartWindowManager());
    const std::vector<std::string> strut{"--SetPartialStrut", "true"};
    ASSERT_NO_FATAL_FAILURE(hosts_.StartTrayer(strut));
    // trayer's panel takes its strip off the work area.
    ASSERT_TRUE(Eventually([] { return WorkArea().y >= 32; })) << "no strut for the tray";
    std::string xid;
    std::optional<Geometry> g;
    ASSERT_NO_FATAL_FAILURE(StartCentred(xid, g));
    // Undecorated: the window manager gives it no frame.
    EXPECT_NE(Property(xid, "_NET_FRAME_EXTENTS").find("= 0, 0, 0, 0"), std::string::npos)
        << Property(xid, "_NET_FRAME_EXTENTS");
    ExpectList(*g, "main-window.png");

    // The main menu opens under the menu button; Escape dismisses it.
    ASSERT_NO_FATAL_FAILURE(Click(g->x + kMenuButtonX, g->y + kButtonY));
    ASSERT_TRUE(menus_.ExpectAt(g->x + kMenuButtonLeft, g->y + 18, OutDir() + "/main-menu.png"));
    ASSERT_NO_FATAL_FAILURE(Xdo({"key", "Escape"}));
    menus_.ExpectGone();

    // The minimise button: iconic; the task bar's activation restores it.
    ASSERT_NO_FATAL_FAILURE(Click(g->x + kMinButtonX, g->y + kButtonY));
    EXPECT_TRUE(Eventually([&] { return WmState(xid) == "Iconic"; })) << WmState(xid);
    ExpectHidden();
    ASSERT_NO_FATAL_FAILURE(Xdo({"windowactivate", xid}));
    EXPECT_TRUE(Eventually([&] { return WmState(xid) == "Normal" && ShownWindow() == xid; }))
        << WmState(xid);

    // Dragged by its band: the window manager moves it.
    ASSERT_NO_FATAL_FAILURE(DragBand(xid, *g, 100, 30, 120, 70));
    g = XGeometry(xid);
    ASSERT_TRUE(g);

    // The close button hides it to the tray; the program goes on, its icon stays.
    ASSERT_NO_FATAL_FAILURE(Click(g->x + kCloseButtonX, g->y + kButtonY));
    ExpectHidden();
    EXPECT_TRUE(Alive());
    std::optional<std::pair<int, int>> icon;
    ASSERT_TRUE(Eventually([&] { return (icon = IconInTray("hidden-tray.png")).has_value(); }))
        << "the icon is not in the tray";

    // A left click on the icon shows the window again, where it was.
    ASSERT_NO_FATAL_FAILURE(Click(icon->first, icon->second));
    xid = WaitShown();
    ASSERT_FALSE(xid.empty());
    auto shown = XGeometry(xid);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->x, g->x);
    EXPECT_EQ(shown->y, g->y);

    // Hidden again, a second start shows and activates it and ends with 0.
    ASSERT_NO_FATAL_FAILURE(Click(g->x + kCloseButtonX, g->y + kButtonY));
    ExpectHidden();
    EXPECT_EQ(RunProgram({}), std::optional<int>(0));
    EXPECT_FALSE(WaitShown().empty());
    EXPECT_TRUE(Eventually([&] { return ActiveWindow() == xid; }))
        << "the active window is " << ActiveWindow();
    EXPECT_TRUE(Alive());

    // The tray restarts: the icon comes back by itself.
    hosts_.trayer->Stop();
    hosts_.trayer.reset();
    ASSERT_NO_FATAL_FAILURE(hosts_.StartTrayer(strut));
    ASSERT_TRUE(Eventually([&] { return (icon = IconInTray("tray-restarted.png")).has_value(); }))
        << "the icon did not come back";

    // A right click opens the tray menu at the pointer; "退出" ends the
    // program with 0 and takes the icon away.
    ASSERT_NO_FATAL_FAILURE(Click(icon->first, icon->second, "3"));
    // It keeps out of the tray's strip: below it when the pointer is in it.
    auto menu = menus_.ExpectAt(icon->first, std::max(icon->second, WorkArea().y),
                                OutDir() + "/tray-menu.png");
    ASSERT_TRUE(menu);
    const auto [ix, iy] = ProgramMenus::Item(*menu, 4);
    ASSERT_NO_FATAL_FAILURE(Click(ix, iy));
    EXPECT_EQ(app_->WaitExit(), std::optional<int>(0));
    ExpectHidden();
    EXPECT_TRUE(Eventually([&] { return !IconInTray("ended-tray.png"); }))
        << "the icon stayed in the tray";
}

// scripts/run --screenshot: the service on a free port, the program on a
// private display of its own, a screenshot of the main window with the list,
// and the end. In folders of its own: a page unpacked earlier would still ask
// the service of the runs above.
TEST(ScriptsRun, TakesTheMainWindowsScreenshotAndEnds) {
    if (std::string(TAVREL_BINARY_DIR) != std::string(TAVREL_SOURCE_DIR) + "/build") {
        GTEST_SKIP() << "scripts/run runs the build in build/";
    }
    const std::string shot = OutDir() + "/run-screenshot.png";
    std::remove(shot.c_str());
    Child run(
        {std::string(TAVREL_SOURCE_DIR) + "/scripts/run", "--no-build", "--screenshot=" + shot},
        EnvChanges{{"TAVREL_SERVICE_HOST", "127.0.0.1:0"},
                   {"TAVREL_BACKEND", "gtk"},
                   {"NO_AT_BRIDGE", "1"},
                   {"XDG_RUNTIME_DIR", MakeDir("script/run")},
                   {"XDG_CONFIG_HOME", MakeDir("script/config")},
                   {"XDG_CACHE_HOME", MakeDir("script/cache")},
                   {"XDG_DATA_HOME", MakeDir("script/data")},
                   {"TMPDIR", MakeDir("script/tmp")},
                   {"XDG_DATA_DIRS", SystemDataDirs()},
                   {"DBUS_SESSION_BUS_ADDRESS", std::nullopt}});
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.WaitExit(90s), std::optional<int>(0)) << Join(run.Lines());
    EXPECT_GE(run.WaitLine("run: screenshot of the main window: " + shot), 0) << Join(run.Lines());
    auto picture = ReadPng(shot);
    ASSERT_TRUE(picture) << "no screenshot at " << shot;
    EXPECT_EQ(picture->width, kWidth);
    EXPECT_EQ(picture->height, kHeight);
    const double coverage = ListCoverage([&](int x, int y) {
        const unsigned char* p = picture->At(x, y);
        return Rgb{p[0], p[1], p[2]};
    });
    EXPECT_GT(coverage, 0.35) << "the screenshot shows no list";
}

}  // namespace
