/*
 * Checks that TrackPopupMenu keeps serving the calling thread's messages while the menu stays
 * open. SetUp turns on headless::HoldMenusOpen, so a tracked menu stays open until something calls
 * headless::CloseMenu with a command or the loop is ended. OwnerProc closes the menu in two ways:
 * from the third WM_TIMER, through a posted message, and from any thread through kSentClose. The
 * tests check what the menu returns, what the loop dispatched on the way, and that only one menu
 * is open at a time.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/backend/headless/Headless.h"
#include "tests/platform/user/UserTestSupport.h"

using namespace testsupport;
namespace headless = platform::headless;

namespace {

constexpr UINT kClose = WM_APP + 3;
constexpr UINT kSentClose = WM_APP + 4;
int g_ticks = 0;

// On the third tick it stops the timer and posts kClose, so the close arrives through the
// posted-message path, not directly from the timer.
LRESULT CALLBACK OwnerProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_TIMER:
            if (++g_ticks == 3) {
                KillTimer(hwnd, wp);
                PostMessageW(hwnd, kClose, 40017, 0);
            }
            return 0;
        case kClose:
        case kSentClose:
            // Ends the open menu with wp as the chosen command; the 42 return lets a sender
            // confirm its message was served.
            headless::CloseMenu(static_cast<UINT>(wp));
            return 42;
        default:
            return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

class PopupMenuLoop : public ::testing::Test {
protected:
    void SetUp() override {
        g_ticks = 0;
        std::u16string cls = UniqueClass(u"MenuLoop");
        Register(cls, &OwnerProc);
        owner_ = CreateWindowExW(0, cls.c_str(), u"", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr,
                                 nullptr, nullptr);
        ASSERT_TRUE(owner_);
        menu_ = CreatePopupMenu();
        AppendMenuW(menu_, MF_STRING, 40016, u"设置");
        AppendMenuW(menu_, MF_STRING, 40017, u"检查更新");
        // Without this, menus would return at once and the loop behaviour under test would never
        // run. TearDown must switch it back off.
        headless::HoldMenusOpen(true);
    }
    void TearDown() override {
        headless::HoldMenusOpen(false);
        DestroyMenu(menu_);
        DestroyWindow(owner_);
    }
    int Track() {
        return TrackPopupMenu(menu_, TPM_RETURNCMD | TPM_RIGHTBUTTON, 70, 80, 0, owner_, nullptr);
    }

    HWND owner_ = nullptr;
    HMENU menu_ = nullptr;
};

TEST_F(PopupMenuLoop, TimersAndPostedMessagesGoOnWhileTheMenuIsOpen) {
    SetTimer(owner_, 7, 10, nullptr);
    // Three 10 ms ticks plus one posted kClose must all be dispatched inside TrackPopupMenu for
    // 40017 to come back.
    EXPECT_EQ(Track(), 40017);  // chosen by the third tick, through a posted message
    EXPECT_EQ(g_ticks, 3);
    EXPECT_EQ(headless::LastMenuPosition().x, 70);
    EXPECT_EQ(headless::LastMenuPosition().y, 80);
    EXPECT_FALSE(headless::MenuOpen());
}

TEST_F(PopupMenuLoop, MessagesSentFromAnotherThreadAreServed) {
    LRESULT answer = 0;
    std::thread other([&] {
        while (!headless::MenuOpen()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Sent only once the menu is open. The menu's loop on the main thread must serve this
        // cross-thread send, or both threads would wait forever.
        answer = SendMessageW(owner_, kSentClose, 40016, 0);
    });
    EXPECT_EQ(Track(), 40016);
    other.join();
    EXPECT_EQ(answer, 42);
}

TEST_F(PopupMenuLoop, QuitDismissesTheMenuAndStaysForTheOuterLoop) {
    PostQuitMessage(3);
    // The queued quit ends the menu with 0. The following PeekMessageW shows that WM_QUIT is left
    // in the queue, with its code of 3, for the outer loop.
    EXPECT_EQ(Track(), 0);
    MSG msg{};
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 3u);
}

TEST_F(PopupMenuLoop, OneMenuAtATime) {
    std::thread other([&] {
        while (!headless::MenuOpen()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // A second menu while one is open gets nothing.
        EXPECT_EQ(TrackPopupMenu(menu_, TPM_RETURNCMD, 0, 0, 0, nullptr, nullptr), 0);
        // Closes the first menu so that Track on the main thread returns and the thread can be
        // joined.
        headless::CloseMenu(40016);
    });
    EXPECT_EQ(Track(), 40016);
    other.join();
}

}  // namespace
