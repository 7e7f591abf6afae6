#include <gtest/gtest.h>

#include "platform/backend/headless/Headless.h"
#include "tests/platform/user/UserTestSupport.h"

using namespace testsupport;
namespace headless = platform::headless;

namespace {

// The desktop's reports of the focus moving between two windows are taken
// as they are: asking the desktop again would make each window take the
// focus back from the other, and the two would trade it for ever.
TEST(DesktopActivation, AReportIsTakenWithoutAskingTheDesktopAgain) {
    static int activations = 0;
    activations = 0;
    const std::u16string cls = UniqueClass(u"Activated");
    Register(cls, [](HWND hw, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_ACTIVATE && LOWORD(w) != WA_INACTIVE) {
            ++activations;
        }
        return DefWindowProcW(hw, m, w, l);
    });
    HWND a = CreateWindowExW(0, cls.c_str(), u"a", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr,
                             nullptr, nullptr, nullptr);
    HWND b = CreateWindowExW(0, cls.c_str(), u"b", WS_POPUP | WS_VISIBLE, 200, 0, 100, 100, nullptr,
                             nullptr, nullptr, nullptr);
    ASSERT_EQ(GetActiveWindow(), b);
    const int askedA = headless::ActivateCount(a);
    const int askedB = headless::ActivateCount(b);
    const int before = activations;

    // The focus went to a, then back to b, then to a again, as the desktop says.
    for (HWND h : {a, b, a}) {
        headless::ReportActivated(h);
        EXPECT_TRUE(PumpUntil([&] { return GetActiveWindow() == h; }));
    }
    PumpPending();
    EXPECT_EQ(activations, before + 3) << "each report activates once";
    EXPECT_EQ(GetForegroundWindow(), a);
    EXPECT_EQ(headless::ActivateCount(a), askedA) << "the desktop was asked again";
    EXPECT_EQ(headless::ActivateCount(b), askedB) << "the desktop was asked again";

    // The program's own activation still goes to the desktop.
    SetActiveWindow(b);
    EXPECT_EQ(headless::ActivateCount(b), askedB + 1);
    SetForegroundWindow(b);
    EXPECT_EQ(headless::ActivateCount(b), askedB + 2) << "brought to the front again";
    DestroyWindow(a);
    DestroyWindow(b);
}

}  // namespace
