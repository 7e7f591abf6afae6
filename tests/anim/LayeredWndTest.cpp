/*
 * Tests CLayeredWnd on the headless display using a 40 × 40 picture of four coloured quadrants.
 * Each case sets the public fields m_rect, m_image and m_alpha and calls ShowAtRect, UpdateLayered
 * or SetOwner. The results are read back through the headless backend's native rectangle, opacity,
 * present count and pixels. The cases cover creation and styles, stretching, layer opacity,
 * premultiplied blending, click-through, owner changes, rectangles that must be skipped, and the
 * object's lifetime.
 */
#include "anim/LayeredWnd.h"

#include <gtest/gtest.h>

#include "tests/anim/AnimTestSupport.h"
#include "platform/backend/headless/Headless.h"

namespace {

using namespace testsupport;
namespace headless = platform::headless;

constexpr std::uint32_t kRed = 0xFFFF0000;
constexpr std::uint32_t kGreen = 0xFF00FF00;
constexpr std::uint32_t kBlue = 0xFF0000FF;
constexpr std::uint32_t kWhite = 0xFFFFFFFF;

// 40 × 40 in four quadrants: red, green / blue, white.
HBITMAP Quadrants() {
    return MakeImage(40, 40, [](int x, int y) {
        return y < 20 ? (x < 20 ? kRed : kGreen) : (x < 20 ? kBlue : kWhite);
    });
}

COLORREF At(HWND hwnd, int x, int y) {
    auto p = headless::Pixel(hwnd, x, y);
    return p ? ColourOf(*p) : CLR_INVALID;
}

class LayeredWndTest : public ::testing::Test {
protected:
    // Every test starts with a 1920 × 1080 screen, and TearDown delivers the messages still
    // pending.
    void SetUp() override { headless::SetScreen(1920, 1080); }
    void TearDown() override { testsupport::PumpPending(); }

    // Shows the picture at `rect` and says whether the quadrants show at the
    // centres of the rectangle's quarters.
    ::testing::AssertionResult ShowsQuadrants(const RECT& rect) {
        layered_.m_rect = rect;
        layered_.ShowAtRect();
        const int w = rect.right - rect.left;
        const int h = rect.bottom - rect.top;
        const COLORREF want[4] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255),
                                  RGB(255, 255, 255)};
        for (int q = 0; q < 4; ++q) {
            // The quarter centres are computed relative to the window, and (q % 2) * w / 2 is
            // evaluated left to right. For a 10 × 20 rectangle, the green sample is at x = 5 + 2 =
            // 7, y = 5, and the white one is at (7, 15).
            const int x = (q % 2) * w / 2 + w / 4;
            const int y = (q / 2) * h / 2 + h / 4;
            const COLORREF got = At(layered_.m_hWnd, x, y);
            if (!Near(got, want[q])) {
                return ::testing::AssertionFailure()
                       << "at (" << x << ", " << y << ") of " << Text(rect) << ": " << Text(got)
                       << " instead of " << Text(want[q]);
            }
        }
        return ::testing::AssertionSuccess();
    }

    CLayeredWnd layered_;
};

TEST_F(LayeredWndTest, UpdateLayeredBeforeTheWindowExistsDoesNothing) {
    layered_.m_rect = {10, 10, 50, 50};
    layered_.m_image = Quadrants();
    // With no window yet, UpdateLayered must not create one.
    layered_.UpdateLayered();
    EXPECT_EQ(layered_.m_hWnd, nullptr);
}

TEST_F(LayeredWndTest, ShowAtRectShowsTheImageStretchedWithoutActivating) {
    Target owner(100, 100, 300, 200, true);
    SetActiveWindow(owner.hwnd());
    layered_.SetOwner(owner.hwnd());
    layered_.m_image = Quadrants();
    // m_alpha is the layer's overall opacity, separate from the image's per-pixel alpha checked
    // below.
    layered_.m_alpha = 200;
    ASSERT_TRUE(ShowsQuadrants({300, 200, 380, 240}));

    const HWND h = layered_.m_hWnd;
    ASSERT_TRUE(IsWindow(h));
    EXPECT_TRUE(IsWindowVisible(h));
    EXPECT_TRUE(headless::IsShown(h));
    EXPECT_EQ(headless::NativeRect(h), (RECT{300, 200, 380, 240}));
    EXPECT_EQ(headless::LayeredOpacity(h), 200);
    WCHAR title[32] = {};
    GetWindowTextW(h, title, 32);
    EXPECT_EQ(std::u16string(title), u"AnimateWnd");
    // WS_VISIBLE is masked off so that only the creation style is compared.
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE)) & ~WS_VISIBLE, WS_POPUP);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(h, GWL_EXSTYLE)), WS_EX_LAYERED | WS_EX_TOOLWINDOW);
    EXPECT_EQ(GetWindow(h, GW_OWNER), owner.hwnd());
    EXPECT_EQ(GetActiveWindow(), owner.hwnd()) << "the picture never becomes active";
    // Fully opaque where the image is.
    EXPECT_EQ(*headless::Pixel(h, 0, 0) >> 24, 0xFFu);

    // Moved and resized by one call, the same window.
    layered_.m_rect = {500, 400, 520, 440};
    layered_.m_alpha = 255;
    // UpdateLayered reuses the existing window: the same HWND gets the new rectangle and opacity.
    layered_.UpdateLayered();
    EXPECT_EQ(layered_.m_hWnd, h);
    RECT r{};
    GetWindowRect(h, &r);
    EXPECT_EQ(r, (RECT{500, 400, 520, 440}));
    EXPECT_EQ(headless::NativeRect(h), r);
    EXPECT_EQ(headless::LayeredOpacity(h), 255);
}

TEST_F(LayeredWndTest, TheWholeImageShowsAtEverySize) {
    layered_.m_image = Quadrants();
    EXPECT_TRUE(ShowsQuadrants({0, 0, 10, 20})) << "10 by 20 shows it all, shrunk";
    EXPECT_TRUE(ShowsQuadrants({0, 0, 400, 120}));
    // The samples come from w and h alone, so a rectangle partly off the screen is still sampled
    // inside the window.
    EXPECT_TRUE(ShowsQuadrants({-30, -30, 10, 10})) << "partly off the screen";
}

TEST_F(LayeredWndTest, OpacityZeroHidesNothingAwayAndTwoHundredFiftyFiveIsOpaque) {
    layered_.m_image = Quadrants();
    layered_.m_rect = {0, 0, 40, 40};
    layered_.m_alpha = 0;
    // Opacity 0 still creates and shows the window; only the layer opacity is zero.
    layered_.ShowAtRect();
    EXPECT_TRUE(IsWindow(layered_.m_hWnd));
    EXPECT_TRUE(IsWindowVisible(layered_.m_hWnd));
    EXPECT_EQ(headless::LayeredOpacity(layered_.m_hWnd), 0);
    layered_.m_alpha = 255;
    layered_.UpdateLayered();
    EXPECT_EQ(headless::LayeredOpacity(layered_.m_hWnd), 255);
}

TEST_F(LayeredWndTest, TheImageIsBlendedOverBlackAndNothingIsDrawnWithoutOne) {
    // Half-transparent red, premultiplied: over black it is dark red, opaque.
    layered_.m_image = MakeImage(8, 8, [](int, int) { return 0x80800000u; });
    layered_.m_rect = {0, 0, 8, 8};
    layered_.ShowAtRect();
    // Over opaque black, premultiplied red 0x80 stays 0x80 and the black adds no colour, so the
    // result is the opaque 0xFF800000.
    EXPECT_EQ(headless::Pixel(layered_.m_hWnd, 4, 4), std::optional<std::uint32_t>(0xFF800000u));

    DeleteObject(layered_.m_image);
    layered_.m_image = nullptr;
    // With the image cleared, the next frame draws all-zero pixels into the same window.
    layered_.UpdateLayered();
    EXPECT_EQ(headless::Pixel(layered_.m_hWnd, 4, 4), std::optional<std::uint32_t>(0u))
        << "without an image the picture is wholly transparent";
}

TEST_F(LayeredWndTest, ClicksGoToTheWindowBelow) {
    // Static so that the capture-free procedure can count. It is reset here because the static
    // outlives each run.
    static int downs = 0;
    downs = 0;
    const std::u16string cls = testsupport::UniqueClass(u"Below");
    testsupport::Register(cls, [](HWND hw, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_LBUTTONDOWN) {
            ++downs;
        }
        return DefWindowProcW(hw, m, w, l);
    });
    HWND below = CreateWindowExW(0, cls.c_str(), u"below", WS_POPUP | WS_VISIBLE, 0, 0, 600, 400,
                                 nullptr, nullptr, nullptr, nullptr);
    layered_.m_image = Quadrants();
    layered_.m_rect = {100, 100, 300, 300};
    layered_.ShowAtRect();

    // The picture answers HTTRANSPARENT at a screen point inside it, so hit-testing and the
    // mouse-down pass to the window below.
    EXPECT_EQ(SendMessageW(layered_.m_hWnd, WM_NCHITTEST, 0, MAKELPARAM(150, 150)), HTTRANSPARENT);
    EXPECT_EQ(WindowFromPoint({150, 150}), below);
    headless::MouseDown(150, 150);
    headless::MouseUp(150, 150);
    EXPECT_TRUE(testsupport::PumpUntil([] { return downs == 1; }));
    // The click must not activate the picture.
    EXPECT_NE(GetActiveWindow(), layered_.m_hWnd);
    DestroyWindow(below);
}

TEST_F(LayeredWndTest, SetOwnerRemovesThePictureAtOnce) {
    Target first(0, 0, 100, 100, true);
    Target second(200, 0, 100, 100, true);
    layered_.SetOwner(first.hwnd());
    layered_.m_image = Quadrants();
    layered_.m_rect = {10, 10, 50, 50};
    layered_.ShowAtRect();
    const HWND old = layered_.m_hWnd;
    ASSERT_TRUE(headless::IsShown(old));

    // Changing the owner destroys the window at once and zeroes m_rect, but leaves m_image in
    // place.
    EXPECT_TRUE(layered_.SetOwner(second.hwnd()));
    EXPECT_FALSE(IsWindow(old));
    EXPECT_FALSE(headless::IsShown(old));
    EXPECT_EQ(layered_.m_hWnd, nullptr);
    EXPECT_EQ(layered_.m_rect, (RECT{0, 0, 0, 0}));
    EXPECT_NE(layered_.m_image, nullptr) << "the image is the animation's to clear";

    layered_.m_rect = {10, 10, 50, 50};
    // A new show creates a window owned by the new owner.
    layered_.ShowAtRect();
    EXPECT_EQ(GetWindow(layered_.m_hWnd, GW_OWNER), second.hwnd());
}

TEST_F(LayeredWndTest, AnEmptyInvertedOrHugeRectDrawsNothingForThatFrame) {
    layered_.m_image = Quadrants();
    const RECT good{100, 100, 140, 140};
    ASSERT_TRUE(ShowsQuadrants(good));
    const HWND h = layered_.m_hWnd;
    // Records the present count so far; none of the bad rectangles below may add to it.
    const int presents = headless::PresentCount(h);

    const RECT bad[] = {
        {200, 200, 200, 260},     // no width
        {200, 200, 260, 200},     // no height
        {300, 300, 250, 250},     // inverted
        {0, 0, 20000, 20000},     // beyond the layer's image limit
        {10, 10, -20000, 30000},  // inverted one way, huge the other
    };
    for (const RECT& r : bad) {
        layered_.m_rect = r;
        layered_.UpdateLayered();
        EXPECT_EQ(headless::NativeRect(h), good) << Text(r);
        EXPECT_EQ(headless::PresentCount(h), presents) << Text(r);
        // (10, 10) lies in the red quarter of the 40 × 40 good frame, which must still be on show.
        EXPECT_TRUE(Near(At(h, 10, 10), RGB(255, 0, 0))) << Text(r);
    }
    EXPECT_TRUE(ShowsQuadrants({400, 300, 480, 380})) << "the next good frame shows again";
}

TEST_F(LayeredWndTest, TheLayerRefusesImagesBeyondItsLimit) {
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 20000, -20000, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    // Seeded with a non-null value so the check can see CreateDIBSection clear it on failure.
    void* bits = reinterpret_cast<void*>(1);
    SetLastError(0);
    EXPECT_EQ(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_EQ(bits, nullptr);
    // A screen-sized one is fine.
    info.bmiHeader.biWidth = 3840;
    info.bmiHeader.biHeight = -2160;
    HBITMAP ok = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    EXPECT_NE(ok, nullptr);
    DeleteObject(ok);
}

TEST_F(LayeredWndTest, TheObjectTakesItsWindowAndImageWithIt) {
    HWND h = nullptr;
    {
        CLayeredWnd layered;
        layered.m_image = Quadrants();
        layered.m_rect = {0, 0, 40, 40};
        layered.ShowAtRect();
        h = layered.m_hWnd;
        ASSERT_TRUE(IsWindow(h));
    }
    // Leaving the scope has destroyed the window and removed it from the display.
    EXPECT_FALSE(IsWindow(h));
    EXPECT_FALSE(headless::IsShown(h));
}

}  // namespace
