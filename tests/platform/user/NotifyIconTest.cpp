/*
 * Checks the tray icon path of Shell_NotifyIconW against the headless tray. Each test owns a
 * window whose procedure logs tray callbacks, together with the pointer position it reads inside
 * them. Data() fills NOTIFYICONDATAW the same way for every call, and the uFlags argument decides
 * which members a call actually takes. Tests add, modify or delete icons, and they inject host
 * clicks with headless::TrayEvent. They then pump the queue and inspect what the owner saw.
 * TearDown deletes the icon, so every test starts with an empty tray for its owner.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "platform/api/shell.h"
#include "platform/backend/headless/Headless.h"
#include "tests/platform/user/UserTestSupport.h"

using namespace testsupport;
namespace headless = platform::headless;

namespace {

// The callback message every icon here registers; OwnerProc recognises tray events by it.
constexpr UINT kTrayNotify = 0x803;
constexpr UINT kIconId = 102;
constexpr UINT kNested = WM_APP + 7;

// One tray callback as the owner received it, with the pointer position read inside the handler.
struct Seen {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    POINT cursor;  // GetCursorPos in the handler
};
std::vector<Seen> g_seen;
// Pointer positions read by a handler nested inside the tray handler, and by
// the tray handler after the nested one.
std::vector<POINT> g_nestedCursor;
// When set, OwnerProc imitates a menu's nested message loop inside the tray handler. SetUp resets
// it to false.
bool g_nestInside = false;

// Records each tray callback with the cursor position it sees. With g_nestInside set, it also
// posts kNested and pumps it before returning, so both the nested handler and the resumed tray
// handler append a position to g_nestedCursor.
LRESULT CALLBACK OwnerProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == kTrayNotify) {
        POINT p{};
        GetCursorPos(&p);
        g_seen.push_back({msg, wp, lp, p});
        if (g_nestInside) {
            // What a menu's nested loop does: other messages are dispatched meanwhile.
            PostMessageW(hwnd, kNested, 0, 0);
            // Dispatches kNested while the tray handler is still on the stack, as a nested menu
            // loop would.
            PumpPending();
            GetCursorPos(&p);
            g_nestedCursor.push_back(p);
        }
        return 0;
    }
    if (msg == kNested) {
        POINT p{};
        GetCursorPos(&p);
        g_nestedCursor.push_back(p);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

class NotifyIcon : public ::testing::Test {
protected:
    void SetUp() override {
        g_seen.clear();
        g_nestedCursor.clear();
        g_nestInside = false;
        std::u16string cls = UniqueClass(u"TrayOwner");
        Register(cls, &OwnerProc);
        // A hidden popup is enough; tray callbacks are posted to it whether or not it is shown.
        owner_ = CreateWindowExW(0, cls.c_str(), u"Tavrel", WS_POPUP, 0, 0, 100, 100, nullptr,
                                 nullptr, nullptr, nullptr);
        ASSERT_TRUE(owner_);
        // Loads resource icon 102 at the small-icon metric; AddModifyDelete expects this picture
        // to be 16x16.
        small_ = static_cast<HICON>(LoadImageW(nullptr, MAKEINTRESOURCEW(102), IMAGE_ICON,
                                               GetSystemMetrics(SM_CXSMICON),
                                               GetSystemMetrics(SM_CYSMICON), LR_DEFAULTSIZE));
        ASSERT_TRUE(small_);
    }
    void TearDown() override {
        // Deleting is attempted even when the test already removed the icon; its failure there is
        // ignored.
        NOTIFYICONDATAW d = Data(0);
        Shell_NotifyIconW(NIM_DELETE, &d);
        DestroyIcon(small_);
        DestroyWindow(owner_);
    }

    // The tray icon data as the main window fills it.
    NOTIFYICONDATAW Data(UINT flags) {
        // Value-initialised, so szTip is zero-filled and the copied tip stays terminated.
        NOTIFYICONDATAW d{};
        d.cbSize = sizeof d;
        d.hWnd = owner_;
        d.uID = kIconId;
        d.uFlags = flags;
        d.uCallbackMessage = kTrayNotify;
        d.hIcon = small_;
        std::u16string tip = u"Tavrel";
        std::copy(tip.begin(), tip.end(), d.szTip);
        return d;
    }

    // Keeps only the tray entries whose owner is this test's window, so icons from other owners do
    // not count.
    std::vector<platform::backend::TrayIcon> Icons() {
        std::vector<platform::backend::TrayIcon> out;
        for (const auto& t : headless::TrayIcons()) {
            if (t.owner == owner_) {
                out.push_back(t);
            }
        }
        return out;
    }

    HWND owner_ = nullptr;
    HICON small_ = nullptr;
};

// Checks NOTIFYICONDATAW's size and member offsets, for both 32-bit and 64-bit pointers, against
// the fixed values the structure must have.
TEST(NotifyIconData, IsLaidOutAsThePlatformLaysItOut) {
    if (sizeof(void*) == 4) {
        EXPECT_EQ(sizeof(NOTIFYICONDATAW), 956u);
        EXPECT_EQ(offsetof(NOTIFYICONDATAW, szTip), 24u);
        EXPECT_EQ(offsetof(NOTIFYICONDATAW, hBalloonIcon), 952u);
    } else {
        EXPECT_EQ(sizeof(NOTIFYICONDATAW), 976u);
        EXPECT_EQ(offsetof(NOTIFYICONDATAW, hIcon), 32u);
        EXPECT_EQ(offsetof(NOTIFYICONDATAW, szTip), 40u);
        EXPECT_EQ(offsetof(NOTIFYICONDATAW, dwState), 296u);
        EXPECT_EQ(offsetof(NOTIFYICONDATAW, szInfo), 304u);
        EXPECT_EQ(offsetof(NOTIFYICONDATAW, uTimeout), 816u);
        EXPECT_EQ(offsetof(NOTIFYICONDATAW, szInfoTitle), 820u);
        EXPECT_EQ(offsetof(NOTIFYICONDATAW, dwInfoFlags), 948u);
        EXPECT_EQ(offsetof(NOTIFYICONDATAW, guidItem), 952u);
        EXPECT_EQ(offsetof(NOTIFYICONDATAW, hBalloonIcon), 968u);
    }
}

TEST_F(NotifyIcon, AddModifyDelete) {
    NOTIFYICONDATAW d = Data(NIF_MESSAGE | NIF_ICON | NIF_TIP);
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &d));
    auto icons = Icons();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].id, kIconId);
    EXPECT_EQ(icons[0].callbackMessage, kTrayNotify);
    EXPECT_EQ(icons[0].tip, u"Tavrel");
    // The icon's own 16-pixel picture, then the resource's other sizes.
    auto sizes = headless::TrayIconSizes(owner_, kIconId);
    ASSERT_EQ(sizes.size(), 3u);
    EXPECT_EQ(sizes[0].cx, 16);
    EXPECT_EQ(sizes[0].cy, 16);
    EXPECT_EQ(sizes[1].cx, 32);
    EXPECT_EQ(sizes[2].cx, 48);
    auto middle = headless::TrayIconPixel(owner_, kIconId, 8, 8);
    ASSERT_TRUE(middle);
    EXPECT_EQ(*middle >> 24, 0xFFu);
    // Adding the same owner and id a second time is refused.
    EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &d));  // there already

    // NIM_MODIFY takes only the members its flags name.
    NOTIFYICONDATAW tipOnly = Data(NIF_TIP);
    // These two members are not named by NIF_TIP. Giving them odd values shows that a modify
    // leaves the stored callback message and icon as they were.
    tipOnly.uCallbackMessage = 0x999;
    tipOnly.hIcon = nullptr;
    std::u16string tip = u"另一个";
    // Clears the tip left by Data() first, so the shorter text is terminated and no old characters
    // follow it.
    std::fill(std::begin(tipOnly.szTip), std::end(tipOnly.szTip), 0);
    std::copy(tip.begin(), tip.end(), tipOnly.szTip);
    ASSERT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &tipOnly));
    icons = Icons();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].tip, tip);
    EXPECT_EQ(icons[0].callbackMessage, kTrayNotify);
    EXPECT_EQ(headless::TrayIconSizes(owner_, kIconId).size(), 3u);

    HICON big = static_cast<HICON>(
        LoadImageW(nullptr, MAKEINTRESOURCEW(102), IMAGE_ICON, 32, 32, LR_DEFAULTSIZE));
    NOTIFYICONDATAW iconOnly = Data(NIF_ICON);
    iconOnly.hIcon = big;
    ASSERT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &iconOnly));
    // The tray keeps its copy when the program destroys the icon.
    DestroyIcon(big);
    sizes = headless::TrayIconSizes(owner_, kIconId);
    ASSERT_EQ(sizes.size(), 3u);
    EXPECT_EQ(sizes[0].cx, 32);
    EXPECT_EQ(Icons()[0].tip, tip);

    NOTIFYICONDATAW del = Data(0);
    ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &del));
    EXPECT_TRUE(Icons().empty());
    EXPECT_TRUE(headless::TrayIconSizes(owner_, kIconId).empty());
    // Once removed, both a second delete and a modify of the same id fail. A later NIM_ADD works
    // again, and TearDown removes that icon.
    EXPECT_FALSE(Shell_NotifyIconW(NIM_DELETE, &del));
    EXPECT_FALSE(Shell_NotifyIconW(NIM_MODIFY, &d));
    // Added again after its removal.
    EXPECT_TRUE(Shell_NotifyIconW(NIM_ADD, &d));
}

TEST_F(NotifyIcon, RefusesWhatItCannotTake) {
    NOTIFYICONDATAW d = Data(NIF_MESSAGE | NIF_ICON | NIF_TIP);
    // With this cbSize the call is expected to fail.
    d.cbSize = 88;  // an older, shorter layout
    EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &d));
    d = Data(NIF_MESSAGE);
    // A value that names no window created here; the add must fail.
    d.hWnd = reinterpret_cast<HWND>(0x7777);
    EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &d));
    d = Data(NIF_MESSAGE);
    // 5 is not one of the NIM_ commands the tests use, and the call is expected to fail.
    EXPECT_FALSE(Shell_NotifyIconW(5, &d));
    EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, nullptr));
    EXPECT_TRUE(Icons().empty());
}

TEST_F(NotifyIcon, TipTakesAtMost127Characters) {
    NOTIFYICONDATAW d = Data(NIF_TIP);
    // All 128 slots hold 'x' with no terminator. The tray keeps only the first 127 characters, as
    // checked below.
    std::fill(std::begin(d.szTip), std::end(d.szTip), u'x');  // no terminating zero
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &d));
    auto icons = Icons();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].tip, std::u16string(127, u'x'));
    EXPECT_TRUE(headless::TrayIconSizes(owner_, kIconId).empty());  // no NIF_ICON
}

TEST_F(NotifyIcon, CallbackIsPostedWithTheIdAndTheMouseMessage) {
    NOTIFYICONDATAW d = Data(NIF_MESSAGE | NIF_ICON | NIF_TIP);
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &d));
    headless::SetPointer(5, 6);
    for (UINT mouse : {WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_RBUTTONUP, WM_MBUTTONUP}) {
        SCOPED_TRACE(mouse);
        g_seen.clear();
        // The host reports a click at (1900, 1070) while the real pointer stays at (5, 6).
        ASSERT_TRUE(headless::TrayEvent(owner_, kIconId, mouse, {1900, 1070}));
        // TrayEvent posts the callback, so nothing reaches the handler until the queue is pumped.
        EXPECT_TRUE(g_seen.empty());  // posted, not sent
        MSG m{};
        // PM_NOREMOVE leaves the message queued for PumpPending, while its pt already carries the
        // host's click point.
        ASSERT_TRUE(PeekMessageW(&m, owner_, kTrayNotify, kTrayNotify, PM_NOREMOVE));
        EXPECT_EQ(m.pt.x, 1900);
        EXPECT_EQ(m.pt.y, 1070);
        PumpPending();
        ASSERT_EQ(g_seen.size(), 1u);
        EXPECT_EQ(g_seen[0].message, kTrayNotify);
        EXPECT_EQ(g_seen[0].wParam, kIconId);
        EXPECT_EQ(g_seen[0].lParam, static_cast<LPARAM>(mouse));
        // The handler reads the pointer where the tray host saw it...
        EXPECT_EQ(g_seen[0].cursor.x, 1900);
        EXPECT_EQ(g_seen[0].cursor.y, 1070);
    }
    // ... and everybody else where it is.
    POINT p{};
    GetCursorPos(&p);
    EXPECT_EQ(p.x, 5);
    EXPECT_EQ(p.y, 6);
    // No icon with this id exists, so no event can be delivered.
    EXPECT_FALSE(headless::TrayEvent(owner_, kIconId + 1, WM_LBUTTONUP, {0, 0}));
}

TEST_F(NotifyIcon, OnlyTheTrayHandlerReadsTheHostsPointer) {
    NOTIFYICONDATAW d = Data(NIF_MESSAGE | NIF_ICON | NIF_TIP);
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &d));
    headless::SetPointer(40, 50);
    g_nestInside = true;
    ASSERT_TRUE(headless::TrayEvent(owner_, kIconId, WM_RBUTTONUP, {700, 800}));
    PumpPending();
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].cursor.x, 700);
    ASSERT_EQ(g_nestedCursor.size(), 2u);
    // The nested handler ran inside the tray handler but reads the real pointer (40, 50).
    EXPECT_EQ(g_nestedCursor[0].x, 40);  // a message handled inside the menu's loop
    EXPECT_EQ(g_nestedCursor[0].y, 50);
    // After the nested pump returns, the tray handler reads the host point (700, 800) again.
    EXPECT_EQ(g_nestedCursor[1].x, 700);  // the tray handler again afterwards
    EXPECT_EQ(g_nestedCursor[1].y, 800);

    // The same message posted by the program itself is no tray event.
    g_seen.clear();
    g_nestInside = false;
    // A self-posted message with the tray id and mouse code carries no host point, so the handler
    // sees the real pointer.
    PostMessageW(owner_, kTrayNotify, kIconId, WM_RBUTTONUP);
    PumpPending();
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].cursor.x, 40);
}

TEST_F(NotifyIcon, NoCallbackWithoutACallbackMessage) {
    // Data() always sets uCallbackMessage, but without NIF_MESSAGE the add does not take it. The
    // host event is accepted, yet nothing is posted.
    NOTIFYICONDATAW d = Data(NIF_ICON | NIF_TIP);
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &d));
    ASSERT_TRUE(headless::TrayEvent(owner_, kIconId, WM_LBUTTONUP, {1, 1}));
    PumpPending();
    EXPECT_TRUE(g_seen.empty());
    // Given later with NIM_MODIFY, it comes.
    NOTIFYICONDATAW withMessage = Data(NIF_MESSAGE);
    ASSERT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &withMessage));
    ASSERT_TRUE(headless::TrayEvent(owner_, kIconId, WM_LBUTTONUP, {1, 1}));
    PumpPending();
    EXPECT_EQ(g_seen.size(), 1u);
}

}  // namespace
