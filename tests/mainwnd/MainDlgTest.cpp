/*
 * Drives the main window, CMainDlg, through the headless backend: its layout, painting, hit
 * testing, tray icon, menus, WM_COPYDATA handling, the page's clientAPI call and exit. The fixture
 * fixes the screen, points the service, home and forum hosts at example names through environment
 * variables, initialises the application paths and writes the local page the window loads.
 * TearDown destroys the window and drains the queue so that no message reaches the next test.
 * OpenedAddresses collects the addresses the program opens, and ModalProbe with ProbeTick inspects
 * and closes the modal dialogs that commands run in loops of their own.
 */
#include "mainwnd/MainDlg.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <string>
#include <thread>

#include "tests/support/TestEnv.h"
#include "base/AppMessages.h"
#include "base/AppPaths.h"
#include "tests/support/SkinnedDialog.h"
#include "platform/backend/headless/HeadlessWebView.h"
#include "update/BriskoUpdater.h"

namespace {

namespace headless = platform::headless;
namespace webview = platform::headless::webview;
using testsupport::Rect;

// The window's outer size in pixels; the positions and hit tests below are in window coordinates
// within it.
constexpr int kWidth = 810;
constexpr int kHeight = 610;

// Addresses the program opens in the user's browser land in a file.
class OpenedAddresses {
public:
    OpenedAddresses() {
        // The counter gives each instance its own directory, so a log from an earlier test never
        // holds a later test's addresses.
        static int made = 0;
        const std::string dir = testsupport::MakeDir("opener-" + std::to_string(++made));
        log_ = dir + "/opened.txt";
        const std::string script = dir + "/open.sh";
        // The script appends its first argument and a newline to the log, so several opens read
        // back as one line each.
        testsupport::WriteText(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + log_ + "'\n");
        chmod(script.c_str(), 0755);
        // The third argument 1 overwrites any value already in the environment; the destructor
        // removes the variable again.
        setenv("TAVREL_URL_OPENER", script.c_str(), 1);
    }
    ~OpenedAddresses() { unsetenv("TAVREL_URL_OPENER"); }

    // The addresses opened so far, waiting a little for the opener to run.
    std::string WaitFor(const std::string& expected) const {
        std::string text;
        // Polls up to 200 times at 10 ms each, about two seconds, because the opener may run after
        // the call has returned; if expected never appears it still returns the log's contents, so
        // the caller's comparison reports the failure.
        for (int i = 0; i < 200; ++i) {
            text = testsupport::ReadText(log_);
            if (text.find(expected) != std::string::npos) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return text;
    }
    std::string Now() const { return testsupport::ReadText(log_); }

private:
    std::string log_;
};

// Handles what input and timers left in this thread's queue.
void Pump() {
    MSG msg;
    // Handles only messages that are already queued and never waits for new ones.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessageW(&msg);
    }
}

// Runs `check` once from inside the next modal loop, then ends that dialog.
struct ModalProbe {
    HWND mainWindow;
    std::function<void(HWND dialog)> check;
    bool ran = false;
};
// The probe that ProbeTick reads; each test sets it before starting the timer and clears it
// afterwards, so only one probe is in use at a time.
ModalProbe* g_probe = nullptr;

// A thread timer with no window still fires inside a modal dialog's message loop, which lets the
// code reach a dialog opened by a SendMessage that has not yet returned.
void CALLBACK ProbeTick(HWND, UINT, UINT_PTR timer, DWORD) {
    HWND active = GetActiveWindow();
    // Waits until some window other than the main one is active and takes that window as the
    // dialog; the ran flag keeps a later tick from probing a second time.
    if (g_probe == nullptr || g_probe->ran || active == nullptr || active == g_probe->mainWindow) {
        return;
    }
    // The timer is stopped and ran is set before check runs, so ticks during check do nothing;
    // EndDialog with IDCANCEL then lets the blocked modal call return.
    KillTimer(nullptr, timer);
    g_probe->ran = true;
    g_probe->check(active);
    EndDialog(active, IDCANCEL);
}

class MainDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A 1920 by 1080 screen; the centred window and the menu positions expected below are
        // worked out from it.
        headless::SetScreen(1920, 1080);
        setenv("TAVREL_SERVICE_HOST", "svc.example:8470", 1);
        setenv("TAVREL_HOME_HOST", "home.example", 1);
        setenv("TAVREL_FORUM_HOST", "forum.example", 1);
        // InitAppPaths must run before szPageFolder is read; the page is written here so that Open
        // loads it, unless a test removes it first.
        InitAppPaths();
        page_ = platform::ToUtf8(AppPaths.szPageFolder) + "/tavrel.html";
        testsupport::WriteText(page_, "<html></html>");
    }
    void TearDown() override {
        // An exit test destroys the window itself, so IsWindow guards this destroy.
        if (dlg_.m_hWnd != nullptr && IsWindow(dlg_.m_hWnd)) {
            DestroyWindow(dlg_.m_hWnd);
        }
        MSG msg;
        // Drains the queue, including a WM_QUIT posted on exit, so that nothing leaks into the
        // next test.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
        unsetenv("TAVREL_SERVICE_HOST");
        unsetenv("TAVREL_HOME_HOST");
        unsetenv("TAVREL_FORUM_HOST");
    }

    // UpdateWindow after ShowWindow makes the first paint happen before any pixel is read.
    HWND Open(int show = SW_SHOWNORMAL) {
        dlg_.Create(nullptr);
        ShowWindow(dlg_.m_hWnd, show);
        UpdateWindow(dlg_.m_hWnd);
        return dlg_.m_hWnd;
    }

    static RECT ClientRectOf(HWND child) {
        RECT r{};
        GetWindowRect(child, &r);
        // Turns screen coordinates into the parent's client coordinates, treating the RECT as two
        // POINTs.
        MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
        return r;
    }

    CMainDlg dlg_;
    std::string page_;
};

TEST_F(MainDlgTest, SetUpGivesTheWindowItsSizePlaceTitleButtonsBrowserAndTrayIcon) {
    HWND hwnd = Open();
    // (1920 − 810) / 2 = 555 across and (1040 − 610) / 2 = 215 down.
    const RECT w = testsupport::WindowRect(hwnd);
    // Centred on the work area 1920 x 1040.
    EXPECT_EQ(w, Rect(555, 215, 555 + kWidth, 215 + kHeight));
    WCHAR title[32] = {};
    GetWindowTextW(hwnd, title, 32);
    EXPECT_EQ(std::u16string(title), u"Tavrel");

    // Three 32 by 22 buttons sit side by side from x 711 to 807, leaving 3 pixels before the
    // 810-pixel right edge.
    EXPECT_EQ(dlg_.m_btnMenu.GetRect(), Rect(711, 0, 743, 22));
    EXPECT_EQ(dlg_.m_btnMin.GetRect(), Rect(743, 0, 775, 22));
    EXPECT_EQ(dlg_.m_btnClose.GetRect(), Rect(775, 0, 807, 22));
    EXPECT_EQ(dlg_.m_btnMenu.GetId(), IDC_MENU_BUTTON);
    EXPECT_EQ(dlg_.m_btnMin.GetId(), IDC_MIN_BUTTON);
    EXPECT_EQ(dlg_.m_btnClose.GetId(), IDC_CLOSE_BUTTON);
    // The drag band runs to x 714, so its last 3 pixels overlap the menu button that starts at
    // 711.
    EXPECT_EQ(dlg_.m_rcDrag, Rect(0, 0, 714, 60));
    EXPECT_FALSE((dlg_.m_errorBanner.GetStyle() & SWS_VISIBLE));

    ASSERT_NE(dlg_.Browser(), nullptr);
    HWND host = dlg_.Browser()->GetHostWindow();
    // The browser host starts at (1, 63), below the band, and ends at (808, 607) inside the 810 by
    // 610 window.
    EXPECT_EQ(ClientRectOf(host), Rect(1, 63, 808, 607));
    HWND view = webview::Find(hwnd);
    ASSERT_NE(view, nullptr);
    const auto navigations = webview::Navigations(view);
    ASSERT_EQ(navigations.size(), 1u);
    // There is exactly one navigation, to the local page as a file URL.
    EXPECT_EQ(navigations[0], u"file://" + platform::FromUtf8(page_));

    const auto icons = headless::TrayIcons();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].owner, hwnd);
    // Icon id 102 is the one that every WM_TRAY_NOTIFY below passes as wParam.
    EXPECT_EQ(icons[0].id, 102u);
    EXPECT_EQ(icons[0].callbackMessage, WM_TRAY_NOTIFY);
    EXPECT_EQ(icons[0].tip, u"Tavrel");
    EXPECT_FALSE(headless::TrayIconSizes(hwnd, 102).empty()) << "the icon has a picture";
    EXPECT_EQ(dlg_.m_nid.cbSize, sizeof(NOTIFYICONDATAW));
}

TEST_F(MainDlgTest, TheBackgroundIsTheBorderTheBandAndTheLogo) {
    HWND hwnd = Open();
    EXPECT_EQ(testsupport::Pixel(hwnd, 0, 0), testsupport::kBorder);
    EXPECT_EQ(testsupport::Pixel(hwnd, kWidth - 1, kHeight - 1), testsupport::kBorder);
    EXPECT_EQ(testsupport::Pixel(hwnd, 1, 62), testsupport::kBand);
    EXPECT_EQ(testsupport::Pixel(hwnd, 400, 40), testsupport::kBand);
    // The logo's frame covers (3, 1) to (211, 58) with something besides the band.
    bool logo = false;
    // Samples every second pixel; a single pixel that differs from the band colour is enough.
    for (int x = 3; x < 211 && !logo; x += 2) {
        for (int y = 1; y < 58 && !logo; y += 2) {
            logo = testsupport::Pixel(hwnd, x, y) != testsupport::kBand;
        }
    }
    EXPECT_TRUE(logo);
}

TEST_F(MainDlgTest, TheDragBandAnswersCaptionOutsideTheButtons) {
    HWND hwnd = Open();
    const struct {
        int x, y;
        LRESULT hit;
    } cases[] = {
        {100, 30, HTCAPTION}, {0, 0, HTCAPTION},   {713, 59, HTCAPTION}, {720, 10, HTCLIENT},
        {750, 10, HTCLIENT},  {800, 10, HTCLIENT}, {100, 61, HTCLIENT},  {100, 300, HTCLIENT},
        {714, 40, HTCLIENT},  {712, 10, HTCLIENT},
    };
    // (713, 59) is the band's last pixel, (714, 40) and (100, 61) lie just outside it, and (712,
    // 10) lies inside the band but on the menu button, which wins.
    for (const auto& c : cases) {
        EXPECT_EQ(testsupport::HitTest(hwnd, c.x, c.y), c.hit) << c.x << "," << c.y;
    }
}

TEST_F(MainDlgTest, AMissingPageShowsTheBannerWhoseLinkOpensTheWebVersion) {
    // Without the page, no browser or web view is made and the banner is shown at (250, 250) in
    // its place.
    std::remove(page_.c_str());
    OpenedAddresses opened;
    HWND hwnd = Open();
    EXPECT_EQ(dlg_.Browser(), nullptr);
    EXPECT_EQ(webview::Find(hwnd), nullptr);
    ASSERT_TRUE((dlg_.m_errorBanner.GetStyle() & SWS_VISIBLE));
    EXPECT_EQ(dlg_.m_errorBanner.GetRect().left, 250);
    EXPECT_EQ(dlg_.m_errorBanner.GetRect().top, 250);
    EXPECT_GT(dlg_.m_errorBanner.GetWidth(), 0);
    // A black pixel inside the banner's rectangle shows that it was painted.
    EXPECT_TRUE(testsupport::AnyPixel(hwnd, dlg_.m_errorBanner.GetRect(), RGB(0, 0, 0)));
    testsupport::ClickCentre(hwnd, dlg_.m_errorBanner.GetRect());
    Pump();
    // The banner opens the root of TAVREL_SERVICE_HOST, and the log must hold that one line and
    // nothing else.
    EXPECT_EQ(opened.WaitFor("http://svc.example:8470/"), "http://svc.example:8470/\n");
}

TEST_F(MainDlgTest, CopyDataRestoresAfterTheMinimiseButtonAndHidesOnAnEmptyString) {
    HWND hwnd = Open();
    const std::u16string text = u"restore";
    // cbData counts bytes including the terminating zero: (7 + 1) * 2 = 16.
    COPYDATASTRUCT withText{0, static_cast<DWORD>((text.size() + 1) * 2),
                            const_cast<char16_t*>(text.c_str())};
    // Without a minimise by the button, a string does nothing.
    EXPECT_EQ(SendMessageW(hwnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&withText)), 1);
    EXPECT_TRUE(IsWindowVisible(hwnd));
    EXPECT_FALSE(IsIconic(hwnd));

    SendMessageW(hwnd, WM_COMMAND, IDC_MIN_BUTTON, 0);
    EXPECT_TRUE(IsIconic(hwnd));
    // The minimise button sets m_minimizedByButton, which is what makes a later string restore the
    // window; restoring clears it back to 0.
    EXPECT_EQ(dlg_.m_minimizedByButton, 1);
    EXPECT_EQ(SendMessageW(hwnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&withText)), 1);
    EXPECT_FALSE(IsIconic(hwnd));
    EXPECT_EQ(dlg_.m_minimizedByButton, 0);
    // A count of bytes far beyond the string: it still ends at its zero.
    SendMessageW(hwnd, WM_COMMAND, IDC_MIN_BUTTON, 0);
    COPYDATASTRUCT huge{0, 0xFFFFFFFF, const_cast<char16_t*>(text.c_str())};
    EXPECT_EQ(SendMessageW(hwnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&huge)), 1);
    EXPECT_FALSE(IsIconic(hwnd));

    // No data structure at all.
    EXPECT_EQ(SendMessageW(hwnd, WM_COPYDATA, 0, 0), 0);
    EXPECT_TRUE(IsWindowVisible(hwnd));

    // An empty string, or one whose end lies beyond the data given, counts as
    // none: with dwData 0 nothing happens, with 1 or 2 the window hides. Only
    // the data given is read: a string cut inside its terminating zero (an odd
    // count of bytes) has no end.
    const char16_t empty[] = u"";
    // Four characters and no zero, so its 8 bytes hold no end.
    const char16_t unterminated[] = {u'a', u'b', u'c', u'd'};
    const char16_t shortOne[] = u"a";
    // sizeof(shortOne) - 1 is 3 bytes and cuts the zero in half, 1 and 0 bytes cut sooner, and a
    // null pointer comes with a count of 0.
    COPYDATASTRUCT cases[] = {
        {0, sizeof(empty), const_cast<char16_t*>(empty)},
        {0, sizeof(unterminated), const_cast<char16_t*>(unterminated)},
        {0, sizeof(shortOne) - 1, const_cast<char16_t*>(shortOne)},
        {0, 1, const_cast<char16_t*>(shortOne)},
        {0, 0, const_cast<char16_t*>(shortOne)},
        {0, 0, nullptr},
    };
    for (COPYDATASTRUCT& c : cases) {
        EXPECT_EQ(SendMessageW(hwnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&c)), 1);
        EXPECT_TRUE(IsWindowVisible(hwnd));
    }
    // With dwData 1 or 2 the same unended string hides the window, which is shown again before
    // each case.
    for (ULONG_PTR dwData : {1, 2}) {
        ShowWindow(hwnd, SW_SHOW);
        COPYDATASTRUCT c{dwData, sizeof(unterminated), const_cast<char16_t*>(unterminated)};
        EXPECT_EQ(SendMessageW(hwnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&c)), 1);
        EXPECT_FALSE(IsWindowVisible(hwnd)) << dwData;
    }
}

TEST(MainDlgDecrypt, TheTimeWithItsSixthCharacterReplaced) {
    const struct {
        std::int64_t seconds;
        const char16_t* answer;
    } cases[] = {
        {1394000000, u"1394090000"},
        {1400000123, u"1400090123"},
        {12345, u"12345"},
        {123456, u"123459"},
        {-5, u"-5"},
        {0x80000000LL, u"-2147983648"},  // the low 32 bits as a signed number
    };
    // Index 5 becomes '9' when the decimal text has at least six characters: 1394000000 gives
    // 1394090000, while 12345 and -5 stay as they are; 0x80000000 is first read as its signed low
    // 32 bits, -2147483648, whose sixth character is the 4 that turns into 9.
    for (const auto& c : cases) {
        EXPECT_EQ(CMainDlg::DecryptAnswer(c.seconds), c.answer) << c.seconds;
    }
}

TEST_F(MainDlgTest, ThePageGetsTheTokenForGetDecryptOnly) {
    HWND hwnd = Open();
    HWND view = webview::Find(hwnd);
    ASSERT_NE(view, nullptr);
    // The answer depends on the clock, so it is compared with the answers for the seconds before
    // and after the call, which covers a tick in between.
    const std::time_t before = std::time(nullptr);
    auto answer = webview::CallExternal(view, u"clientAPI", {webview::String(u"GetDecrypt")});
    const std::time_t after = std::time(nullptr);
    EXPECT_FALSE(answer.threw);
    ASSERT_EQ(answer.value.kind, platform::backend::ScriptValue::Kind::String);
    EXPECT_TRUE(answer.value.string == CMainDlg::DecryptAnswer(before) ||
                answer.value.string == CMainDlg::DecryptAnswer(after))
        << platform::ToUtf8(answer.value.string);

    // Only the exact string GetDecrypt as the single argument is answered; another case, a number,
    // no argument or an extra argument each give undefined without throwing.
    for (const auto& args : std::vector<std::vector<platform::backend::ScriptValue>>{
             {webview::String(u"getdecrypt")},
             {webview::Number(5)},
             {},
             {webview::String(u"GetDecrypt"), webview::Number(1)}}) {
        auto other = webview::CallExternal(view, u"clientAPI", args);
        EXPECT_FALSE(other.threw);
        EXPECT_EQ(other.value.kind, platform::backend::ScriptValue::Kind::Undefined);
    }
}

TEST_F(MainDlgTest, EnterAndEscapeStopAtTheMainWindowsFilter) {
    HWND hwnd = Open();
    for (UINT message : {WM_KEYDOWN, WM_KEYUP, WM_CHAR}) {
        for (WPARAM key : {VK_RETURN, VK_ESCAPE}) {
            MSG msg{hwnd, message, key, 0, 0, {}};
            // Enter and Escape are taken for all three key messages, and the window is still shown
            // afterwards.
            EXPECT_TRUE(dlg_.PreTranslateMessage(&msg)) << message << " " << key;
        }
    }
    MSG paint{hwnd, WM_PAINT, 0, 0, 0, {}};
    MSG other{nullptr, WM_KEYDOWN, 'A', 0, 0, {}};
    // Other messages for the window take IsDialogMessageW's answer, and a message with no window
    // is not taken.
    EXPECT_EQ(dlg_.PreTranslateMessage(&paint), IsDialogMessageW(hwnd, &paint));
    EXPECT_FALSE(dlg_.PreTranslateMessage(&other));
    EXPECT_TRUE(IsWindowVisible(hwnd));
}

TEST_F(MainDlgTest, TheCloseButtonHidesTheWindowAndTheProgramGoesOn) {
    HWND hwnd = Open();
    // Close only hides: the window and its tray icon remain, m_pAnimate is set, and no WM_QUIT is
    // posted.
    testsupport::ClickCentre(hwnd, dlg_.m_btnClose.GetRect());
    Pump();
    EXPECT_FALSE(IsWindowVisible(hwnd));
    EXPECT_TRUE(IsWindow(hwnd));
    EXPECT_NE(dlg_.m_pAnimate, nullptr);
    EXPECT_EQ(headless::TrayIcons().size(), 1u);
    MSG msg;
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE));
}

TEST_F(MainDlgTest, TheTrayIconShowsRestoresAndOpensTheTrayMenuAtThePointer) {
    HWND hwnd = Open();
    ShowWindow(hwnd, SW_HIDE);
    // Mouse moves and button-down return 1 but change nothing; the window is shown on button-up.
    EXPECT_EQ(SendMessageW(hwnd, WM_TRAY_NOTIFY, 102, WM_MOUSEMOVE), 1);
    EXPECT_EQ(SendMessageW(hwnd, WM_TRAY_NOTIFY, 102, WM_LBUTTONDOWN), 1);
    EXPECT_FALSE(IsWindowVisible(hwnd));
    EXPECT_EQ(SendMessageW(hwnd, WM_TRAY_NOTIFY, 102, WM_LBUTTONUP), 1);
    EXPECT_TRUE(IsWindowVisible(hwnd));

    ShowWindow(hwnd, SW_MINIMIZE);
    EXPECT_EQ(SendMessageW(hwnd, WM_TRAY_NOTIFY, 102, WM_LBUTTONDBLCLK), 1);
    EXPECT_FALSE(IsIconic(hwnd));

    // The pointer goes near the bottom right, and the tray menu must open exactly there without
    // being moved.
    headless::SetPointer(1800, 1060);
    headless::ScriptMenuChoice(0);
    EXPECT_EQ(SendMessageW(hwnd, WM_TRAY_NOTIFY, 102, WM_RBUTTONDOWN), 1);
    EXPECT_EQ(SendMessageW(hwnd, WM_TRAY_NOTIFY, 102, WM_RBUTTONUP), 1);
    const auto items = headless::LastMenu();
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[3].text, u"打开Tavrel");
    EXPECT_EQ(headless::LastMenuPosition().x, 1800);
    EXPECT_EQ(headless::LastMenuPosition().y, 1060);
    EXPECT_TRUE(IsWindowVisible(hwnd)) << "a dismissed menu does nothing";
}

TEST_F(MainDlgTest, TheMainMenuOpensUnderTheMenuButton) {
    HWND hwnd = Open();
    headless::ScriptMenuChoice(0);
    testsupport::ClickCentre(hwnd, dlg_.m_btnMenu.GetRect());
    Pump();
    const auto items = headless::LastMenu();
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].id, ID_MAIN_SETTINGS);
    const RECT w = testsupport::WindowRect(hwnd);
    // The main menu opens at the menu button's left edge, 711, and 18 pixels below the window's
    // top, both in screen coordinates.
    EXPECT_EQ(headless::LastMenuPosition().x, w.left + 711);
    EXPECT_EQ(headless::LastMenuPosition().y, w.top + 18);
}

TEST_F(MainDlgTest, MenuCommandsOpenTheAddressesAndRestoreTheWindow) {
    OpenedAddresses opened;
    HWND hwnd = Open();
    const struct {
        UINT id;
        bool trayMenu;
        const char* address;
    } cases[] = {
        {ID_MAIN_HOMEPAGE, false, "http://home.example/"},
        {ID_MAIN_FORUM, false, "http://forum.example/forum.php?mod=forumdisplay&fid=56"},
        {ID_TRAY_HOMEPAGE, true, "http://home.example/"},
    };
    std::string expected;
    // The log keeps growing, so each case waits for every address so far, in order.
    for (const auto& c : cases) {
        headless::ScriptMenuChoice(c.id);
        if (c.trayMenu) {
            SendMessageW(hwnd, WM_TRAY_NOTIFY, 102, WM_RBUTTONUP);
        } else {
            SendMessageW(hwnd, WM_COMMAND, IDC_MENU_BUTTON, 0);
        }
        expected += std::string(c.address) + "\n";
        EXPECT_EQ(opened.WaitFor(expected), expected);
    }

    ShowWindow(hwnd, SW_HIDE);
    // The boxes are removed first, so their return shows that the open command restores them.
    SetWindowLongW(hwnd, GWL_STYLE,
                   GetWindowLongW(hwnd, GWL_STYLE) & ~(WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
    headless::ScriptMenuChoice(ID_TRAY_OPEN);
    SendMessageW(hwnd, WM_TRAY_NOTIFY, 102, WM_RBUTTONUP);
    EXPECT_TRUE(IsWindowVisible(hwnd));
    EXPECT_EQ(GetForegroundWindow(), hwnd);
    const LONG style = GetWindowLongW(hwnd, GWL_STYLE);
    EXPECT_TRUE(style & WS_MINIMIZEBOX);
    EXPECT_TRUE(style & WS_MAXIMIZEBOX);
}

TEST_F(MainDlgTest, SettingsAndAboutAreOwnedAsTheirMenuSays) {
    HWND hwnd = Open();
    const struct {
        UINT id;
        bool trayMenu;
        bool hidden;
        HWND owner;
    } cases[] = {
        {ID_MAIN_SETTINGS, false, false, hwnd},
        {ID_MAIN_ABOUT, false, false, hwnd},  // the active window
        {ID_TRAY_SETTINGS, true, false, hwnd},
        {ID_TRAY_SETTINGS, true, true, nullptr},  // nothing of ours is active
    };
    // A visible, active main window owns the dialogs; when it is hidden, the tray's settings
    // dialog has no owner.
    for (const auto& c : cases) {
        ShowWindow(hwnd, c.hidden ? SW_HIDE : SW_SHOW);
        if (!c.hidden) {
            SetActiveWindow(hwnd);
        }
        // -1 shows that the probe never ran, as distinct from a null owner.
        HWND owner = reinterpret_cast<HWND>(-1);
        ModalProbe probe{hwnd, [&](HWND dialog) { owner = GetWindow(dialog, GW_OWNER); }};
        g_probe = &probe;
        // The timer has to be started before the command, since the dialog's modal loop blocks
        // SendMessage until ProbeTick ends it.
        const UINT_PTR timer = SetTimer(nullptr, 0, 10, &ProbeTick);
        headless::ScriptMenuChoice(c.id);
        if (c.trayMenu) {
            SendMessageW(hwnd, WM_TRAY_NOTIFY, 102, WM_RBUTTONUP);
        } else {
            SendMessageW(hwnd, WM_COMMAND, IDC_MENU_BUTTON, 0);
        }
        KillTimer(nullptr, timer);
        g_probe = nullptr;
        EXPECT_TRUE(probe.ran) << c.id;
        EXPECT_EQ(owner, c.owner) << c.id;
    }
}

TEST_F(MainDlgTest, ASecondUpdateResultWhileTheDialogIsOpenIsDropped) {
    HWND hwnd = Open();
    LRESULT second = -1;
    ModalProbe probe{hwnd, [&](HWND) {
                         // While the update dialog is open, m_updateDlgOpen is 1 and a second
                         // WM_UPDATE_RESULT returns 0 without opening another dialog.
                         EXPECT_EQ(dlg_.m_updateDlgOpen, 1);
                         second = SendMessageW(hwnd, WM_UPDATE_RESULT, 0, 0);
                     }};
    g_probe = &probe;
    const UINT_PTR timer = SetTimer(nullptr, 0, 10, &ProbeTick);
    // Returns 1 only after the probe has closed the dialog, by which time the flag is back to 0.
    EXPECT_EQ(SendMessageW(hwnd, WM_UPDATE_RESULT, 0, 0), 1);
    KillTimer(nullptr, timer);
    g_probe = nullptr;
    EXPECT_TRUE(probe.ran);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(dlg_.m_updateDlgOpen, 0);
}

TEST_F(MainDlgTest, TheUpdateTimerStartsNoCheckWhileOneRuns) {
    HWND hwnd = Open();
    CBriskoUpdater* updater = GetUpdater();
    // With a check marked as running, the timer leaves m_notifyWindow null, which shows that no
    // new check began; the state is reset afterwards for later tests.
    updater->m_checkState = CBriskoUpdater::kCheckRunning;
    updater->m_notifyWindow = nullptr;
    EXPECT_EQ(SendMessageW(hwnd, WM_TIMER, IDT_UPDATE_CHECK, 0), 1);
    EXPECT_EQ(updater->m_notifyWindow, nullptr);
    updater->m_checkState = CBriskoUpdater::kNoCheckYet;
}

TEST_F(MainDlgTest, ExitRemovesTheTrayIconAndPostsQuitWithZero) {
    // Runs twice on one fixture, once through WM_EXIT_REQUEST and once through the tray's exit
    // item.
    for (bool fromTray : {false, true}) {
        HWND hwnd = Open();
        ASSERT_EQ(headless::TrayIcons().size(), 1u);
        if (fromTray) {
            headless::ScriptMenuChoice(ID_TRAY_EXIT);
            SendMessageW(hwnd, WM_TRAY_NOTIFY, 102, WM_RBUTTONUP);
        } else {
            SendMessageW(hwnd, WM_EXIT_REQUEST, 0, 0);
        }
        EXPECT_FALSE(IsWindow(hwnd));
        EXPECT_TRUE(headless::TrayIcons().empty());
        MSG msg;
        ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
        EXPECT_EQ(msg.wParam, 0u);
        // The window is gone, so its handle is cleared before the next Open and before TearDown.
        dlg_.m_hWnd = nullptr;
    }
}

TEST(MainDlgMenus, ClampMenuXKeepsTheMenuOnTheNearestWorkArea) {
    // Two monitors: the first's work area ends 40 pixels above its bottom, while the second's work
    // area is the whole monitor.
    headless::SetMonitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true},
                           {{1920, 0, 3200, 1024}, {1920, 0, 3200, 1024}, false}});
    const struct {
        int x, y, expected;
    } cases[] = {
        {100, 100, 100},    // on a monitor: as it is
        {2500, 500, 2500},  // on the second monitor
        {-300, 500, 0},     // left of everything: the nearest work area's left edge
        {4000, 500, 3200},  // right of everything: its right edge
        {500, 1070, 500},   // on the task bar, still on the monitor
        {-300, 2000, 0},    // below and left
    };
    // Only x is returned; y helps decide which work area is nearest.
    for (const auto& c : cases) {
        EXPECT_EQ(CMainDlg::ClampMenuX(c.x, c.y), c.expected) << c.x << "," << c.y;
    }
    // Puts back the single 1920 by 1080 screen that the fixture uses.
    headless::SetScreen(1920, 1080);
}

}  // namespace
