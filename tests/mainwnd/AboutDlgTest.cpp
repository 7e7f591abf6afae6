/*
 * Tests the about dialog as a live modal window. Each test runs it through RunModal with a
 * callback that inspects the open window and then ends it by a click, a key, a close request or a
 * posted command; most tests also check the value RunModal returns. Layout checks compare control
 * rectangles, texts and fonts with fixed coordinates inside the 330 by 200 window, and paint
 * checks read pixels from the skinned background. The parameterised suite pairs each way of
 * closing with its expected result. The last test shows that the dialog centres over its owner
 * only while the owner is visible.
 */
#include "mainwnd/AboutDlg.h"

#include <gtest/gtest.h>

#include "base/AppPaths.h"
#include "tests/support/SkinnedDialog.h"
#include "skin/SomBitmap.h"

namespace {

constexpr int kWidth = 330;
constexpr int kHeight = 200;

// Scans the rectangle row by row with right and bottom excluded, and returns true at the first
// pixel that differs from color; an empty rectangle returns false.
bool AnyPixelOtherThan(HWND hwnd, const RECT& r, COLORREF color) {
    for (int y = r.top; y < r.bottom; ++y) {
        for (int x = r.left; x < r.right; ++x) {
            if (testsupport::Pixel(hwnd, x, y) != color) {
                return true;
            }
        }
    }
    return false;
}

TEST(AboutDlg, LaysOutTitleLogoVersionNoticeAndButtonsOnTheSkinnedBackground) {
    CAboutDlg dlg;
    INT_PTR result = testsupport::RunModal(dlg, [&](HWND hwnd) {
        const RECT w = testsupport::WindowRect(hwnd);
        EXPECT_EQ(w.right - w.left, kWidth);
        EXPECT_EQ(w.bottom - w.top, kHeight);
        const POINT centred = testsupport::CentredInWorkArea(kWidth, kHeight);
        EXPECT_EQ(w.left, centred.x);
        EXPECT_EQ(w.top, centred.y);

        // The close button fills the top-right 32 by 22 corner (330 - 32 = 298), and m_rcClose
        // must hold the same rectangle as the button.
        EXPECT_EQ(dlg.m_btnClose.GetRect(), testsupport::Rect(298, 0, 330, 22));
        EXPECT_EQ(dlg.m_rcClose, testsupport::Rect(298, 0, 330, 22));
        EXPECT_EQ(dlg.m_btnOk.GetRect(), testsupport::Rect(256, 159, 320, 185));
        EXPECT_EQ(dlg.m_btnOk.m_text, u"确定");
        EXPECT_EQ(dlg.m_btnOk.GetId(), IDOK);
        EXPECT_EQ(dlg.m_btnClose.GetId(), IDCANCEL);
        EXPECT_EQ(dlg.m_title.GetRect().left, 5);
        EXPECT_EQ(dlg.m_title.GetRect().top, 8);
        EXPECT_EQ(dlg.m_title.m_markup, u"关于我们");
        EXPECT_EQ(dlg.m_title.m_hFont, g_somFonts[5]);
        EXPECT_EQ(dlg.m_version.GetRect().left, 40);
        EXPECT_EQ(dlg.m_version.GetRect().top, 120);
        EXPECT_EQ(dlg.m_version.m_markup, u"当前版本 : 1.0.0.1");
        EXPECT_EQ(dlg.m_version.m_hFont, g_somFonts[2]);
        EXPECT_EQ(dlg.m_notice.GetRect().left, 40);
        EXPECT_EQ(dlg.m_notice.GetRect().top, 140);
        EXPECT_FALSE(dlg.m_notice.m_markup.empty());
        // The notice's rectangle must end by column 329, inside the 330-pixel width.
        EXPECT_LE(dlg.m_notice.GetRect().right, kWidth - 1) << "the notice fits on its line";

        testsupport::ExpectSkinnedBackground(hwnd, kWidth, kHeight, {200, 20}, {300, 60});
        EXPECT_TRUE(
            testsupport::AnyPixel(hwnd, testsupport::Rect(5, 8, 80, 28), testsupport::kWhite));
        // Logo frame 0 at (40, 66); the body around it stays plain.
        EXPECT_TRUE(
            AnyPixelOtherThan(hwnd, testsupport::Rect(40, 66, 248, 123), testsupport::kBody));
        EXPECT_FALSE(
            AnyPixelOtherThan(hwnd, testsupport::Rect(2, 40, 38, 118), testsupport::kBody));
        // Black text on the version and notice lines.
        EXPECT_TRUE(testsupport::AnyPixel(hwnd, dlg.m_version.GetRect(), RGB(0, 0, 0)));
        EXPECT_TRUE(testsupport::AnyPixel(hwnd, dlg.m_notice.GetRect(), RGB(0, 0, 0)));

        // Clicking OK ends the modal loop, so RunModal returns the IDOK checked below.
        testsupport::ClickCentre(hwnd, dlg.m_btnOk.GetRect());
    });
    EXPECT_EQ(result, IDOK);
}

// Describes one way of ending the dialog: a name that PrintTo and the instance namer use as the
// test label, an action run inside the modal callback, and the result RunModal should return.
struct CloseWay {
    const char* name;
    void (*close)(CAboutDlg& dlg, HWND hwnd);
    INT_PTR result;
};

void PrintTo(const CloseWay& c, std::ostream* os) {
    *os << c.name;
}

class AboutDlgClose : public ::testing::TestWithParam<CloseWay> {};

TEST_P(AboutDlgClose, EndsTheDialogWithItsResult) {
    CAboutDlg dlg;
    EXPECT_EQ(testsupport::RunModal(dlg, [&](HWND hwnd) { GetParam().close(dlg, hwnd); }),
              GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, AboutDlgClose,
    ::testing::Values(
        CloseWay{"CloseButtonAt310x10", [](CAboutDlg&, HWND h) { testsupport::Click(h, 310, 10); },
                 IDCANCEL},
        CloseWay{"Escape", [](CAboutDlg&, HWND) { testsupport::headless::KeyPress(VK_ESCAPE); },
                 IDCANCEL},
        CloseWay{"Enter", [](CAboutDlg&, HWND) { testsupport::headless::KeyPress(VK_RETURN); },
                 IDOK},
        CloseWay{"SystemClose", [](CAboutDlg&, HWND h) { testsupport::headless::RequestClose(h); },
                 IDCANCEL},
        CloseWay{"OtherCommandsAreIgnored",
                 [](CAboutDlg&, HWND h) {
                     // Command 1026 must not close the dialog, so the window still exists after
                     // this synchronous send; the posted IDOK then ends the loop.
                     SendMessageW(h, WM_COMMAND, MAKEWPARAM(1026, 0), 0);
                     EXPECT_TRUE(IsWindow(h));
                     PostMessageW(h, WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
                 },
                 IDOK}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AboutDlg, TheTitleBandDragsExceptOnTheCloseButton) {
    CAboutDlg dlg;
    testsupport::RunModal(dlg, [&](HWND hwnd) {
        // The caption band runs down to row 34, since row 35 is already client. The close button
        // at (310, 10) lies inside the band but reports HTCLIENT so that clicks reach it.
        EXPECT_EQ(testsupport::HitTest(hwnd, 100, 20), HTCAPTION);
        EXPECT_EQ(testsupport::HitTest(hwnd, 310, 10), HTCLIENT);
        EXPECT_EQ(testsupport::HitTest(hwnd, 100, 40), HTCLIENT);
        EXPECT_EQ(testsupport::HitTest(hwnd, 100, 35), HTCLIENT);
        EXPECT_EQ(testsupport::HitTest(hwnd, 100, 34), HTCAPTION);

        // Dragging at (100, 20) moves the window by the pointer's travel.
        const RECT before = testsupport::WindowRect(hwnd);
        POINT from = testsupport::ToScreen(hwnd, 100, 20);
        testsupport::headless::MouseMove(from.x, from.y);
        testsupport::headless::MouseDown(from.x, from.y);
        testsupport::headless::MouseMove(from.x + 40, from.y + 30);
        testsupport::headless::MouseUp(from.x + 40, from.y + 30);
        MSG msg;
        // The queue is drained many times so that the synthetic press, move and release are
        // handled before the window rectangle is read.
        for (int i = 0; i < 50; ++i) {
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                DispatchMessageW(&msg);
            }
        }
        const RECT after = testsupport::WindowRect(hwnd);
        EXPECT_EQ(after.left - before.left, 40);
        EXPECT_EQ(after.top - before.top, 30);
        // The posted cancel only ends the loop; this test does not check the result.
        PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
    });
}

TEST(AboutDlg, IsCentredOverAVisibleOwnerAndOnTheWorkAreaOtherwise) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"AboutOwnerTest";
    RegisterClassW(&wc);
    HWND owner = CreateWindowExW(0, u"AboutOwnerTest", u"", WS_POPUP | WS_VISIBLE, 100, 100, 800,
                                 600, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(owner, nullptr);
    {
        CAboutDlg dlg;
        testsupport::RunModal(
            dlg,
            [&](HWND hwnd) {
                const RECT w = testsupport::WindowRect(hwnd);
                // The owner at (100, 100) measures 800 by 600, so its centre is (500, 400); left =
                // 500 - 165 = 335 and top = 400 - 100 = 300.
                EXPECT_EQ(w.left, 100 + 400 - kWidth / 2);
                EXPECT_EQ(w.top, 100 + 300 - kHeight / 2);
                PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
            },
            owner);
    }
    // Once the owner is hidden, the dialog falls back to the work area centre even though the same
    // owner is still passed.
    ShowWindow(owner, SW_HIDE);
    {
        CAboutDlg dlg;
        testsupport::RunModal(
            dlg,
            [&](HWND hwnd) {
                const RECT w = testsupport::WindowRect(hwnd);
                const POINT centred = testsupport::CentredInWorkArea(kWidth, kHeight);
                EXPECT_EQ(w.left, centred.x);
                EXPECT_EQ(w.top, centred.y);
                PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
            },
            owner);
    }
    DestroyWindow(owner);
}

}  // namespace
