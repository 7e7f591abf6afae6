#include <gtest/gtest.h>

#include "platform/backend/headless/Headless.h"
#include "tests/platform/user/UserTestSupport.h"

using namespace testsupport;
namespace headless = platform::headless;

namespace {

int g_paints = 0;

LRESULT CALLBACK CountPaints(HWND hw, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_PAINT) {
        ++g_paints;
        PAINTSTRUCT ps{};
        BeginPaint(hw, &ps);
        EndPaint(hw, &ps);
        return 0;
    }
    return DefWindowProcW(hw, m, w, l);
}

// A layered window shows only what UpdateLayeredWindow gives it: showing,
// sizing or invalidating it leaves nothing to paint.
TEST(LayeredPaint, ALayeredWindowIsNeverAskedToPaint) {
    const std::u16string cls = UniqueClass(u"LayeredPaint");
    Register(cls, &CountPaints);
    HWND h = CreateWindowExW(WS_EX_LAYERED | WS_EX_TOOLWINDOW, cls.c_str(), u"AnimateWnd", WS_POPUP,
                             10, 10, 40, 30, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(h);
    g_paints = 0;
    SetWindowPos(h, nullptr, 20, 20, 80, 60, SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    InvalidateRect(h, nullptr, TRUE);
    RECT r{1, 1, 1, 1};
    EXPECT_FALSE(GetUpdateRect(h, &r, FALSE));
    PumpPending();
    UpdateWindow(h);
    EXPECT_EQ(g_paints, 0);
    EXPECT_TRUE(IsWindowVisible(h));

    // A plain window of the same class paints as usual.
    HWND plain = CreateWindowExW(0, cls.c_str(), u"", WS_POPUP | WS_VISIBLE, 0, 0, 40, 30, nullptr,
                                 nullptr, nullptr, nullptr);
    PumpUntil([] { return g_paints > 0; });
    EXPECT_EQ(g_paints, 1);
    DestroyWindow(plain);
    DestroyWindow(h);
}

// A window beyond the graphics layer's image limit gets no surface, so no
// device context, instead of gigabytes.
TEST(LayeredPaint, AWindowBeyondTheImageLimitHasNoDeviceContext) {
    const std::u16string cls = UniqueClass(u"Huge");
    Register(cls, &CountPaints);
    HWND huge = CreateWindowExW(0, cls.c_str(), u"", WS_POPUP | WS_VISIBLE, 0, 0, 20000, 20000,
                                nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(huge);
    PumpPending();
    EXPECT_EQ(GetDC(huge), nullptr);
    HDC mem = CreateCompatibleDC(nullptr);
    EXPECT_FALSE(PrintWindow(huge, mem, 0));
    DeleteDC(mem);
    // Brought back to a sane size it draws again.
    SetWindowPos(huge, nullptr, 0, 0, 400, 300, SWP_NOZORDER | SWP_NOACTIVATE);
    HDC dc = GetDC(huge);
    EXPECT_NE(dc, nullptr);
    ReleaseDC(huge, dc);
    DestroyWindow(huge);
}

}  // namespace
