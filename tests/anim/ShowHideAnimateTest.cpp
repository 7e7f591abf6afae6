/*
 * Tests the show/hide animation. CaptureWindowImage snapshots a window into a top-down 32-bit
 * image with full alpha; a hidden window is briefly shown far off screen for this. Start captures
 * the target and puts that picture in a layered window at the target's place. It then hides the
 * target and shrinks the picture toward a destination rect on the shared multimedia timer. Cases
 * reach into m_movingWnd and its m_layeredWnd to check the picture window, its image, rect and
 * alpha, and the timer registration. Headless screen queries show what is actually drawn.
 */
#include "anim/ShowHideAnimate.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/anim/AnimTestSupport.h"
#include "platform/backend/headless/Headless.h"

namespace {

using namespace testsupport;
namespace headless = platform::headless;

// The targets below sit at 100,100 with size 810×610, so this is their screen rect. kCorner is a
// 10×20 rect at the bottom-right of the 1920×1080 screen that ShowHideTest sets.
const RECT kWindow{100, 100, 910, 710};
const RECT kCorner{1910, 1060, 1920, 1080};

// ---- CaptureWindowImage ----

// Checks a snapshot of a Target of width × height: its size and row order,
// the painted colours, and alpha 255 in every pixel.
void ExpectSnapshotOf(HBITMAP image, int width, int height) {
    ASSERT_NE(image, nullptr);
    DibInfo dib = Describe(image);
    ASSERT_NE(dib.bits, nullptr);
    EXPECT_EQ(dib.width, width);
    EXPECT_EQ(dib.height, -height) << "top-down rows";
    EXPECT_EQ(dib.bitsPerPixel, 32);
    EXPECT_EQ(ColourOf(dib.At(width / 2, height / 4)), kTopColour);
    EXPECT_EQ(ColourOf(dib.At(width / 4, height * 3 / 4)), kBottomColour);
    // Alpha is the top byte of each 32-bit pixel. Every pixel is counted, so a capture that leaves
    // unpainted areas transparent fails.
    int notOpaque = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            notOpaque += (dib.At(x, y) >> 24) != 0xFF;
        }
    }
    EXPECT_EQ(notOpaque, 0) << "pixels without alpha 255, the unpainted corner among them";
}

class CaptureTest : public ::testing::Test {
protected:
    void TearDown() override { testsupport::PumpPending(); }
};

TEST_F(CaptureTest, AVisibleWindowIsTakenAsItIs) {
    Target target(50, 60, 200, 120, true);
    // Drops the moves made while the Target was created, so only the capture's own moves are
    // counted.
    target.placements.clear();
    HBITMAP image = CShowHideAnimate::CaptureWindowImage(target.hwnd());
    ExpectSnapshotOf(image, 200, 120);
    EXPECT_TRUE(IsWindowVisible(target.hwnd()));
    EXPECT_EQ(target.Rect(), (RECT{50, 60, 250, 180}));
    EXPECT_TRUE(target.placements.empty()) << "a visible window is not moved";
    DeleteObject(image);
}

TEST_F(CaptureTest, AHiddenWindowIsShownOutOfSightForTheMomentOnly) {
    Target target(50, 60, 200, 120, false);
    target.placements.clear();
    HBITMAP image = CShowHideAnimate::CaptureWindowImage(target.hwnd());
    ExpectSnapshotOf(image, 200, 120);
    DeleteObject(image);

    EXPECT_FALSE(IsWindowVisible(target.hwnd()));
    EXPECT_FALSE(headless::IsShown(target.hwnd()));
    EXPECT_EQ(target.Rect(), (RECT{50, 60, 250, 180}));
    ASSERT_EQ(target.placements.size(), 2u);
    // The hidden window is first shown 100000 pixels lower (60 → 100060, 180 → 100180), out of
    // sight and without taking activation. It is then put back at its rect without the show flag,
    // so it ends hidden where it was.
    EXPECT_EQ(target.placements[0].rect, (RECT{50, 100060, 250, 100180}));
    EXPECT_TRUE(target.placements[0].flags & SWP_SHOWWINDOW);
    EXPECT_TRUE(target.placements[0].flags & SWP_NOACTIVATE);
    EXPECT_EQ(target.placements[1].rect, (RECT{50, 60, 250, 180}));
    EXPECT_FALSE(target.placements[1].flags & SWP_SHOWWINDOW);
}

TEST_F(CaptureTest, BadWindowsGiveNoSnapshot) {
    EXPECT_EQ(CShowHideAnimate::CaptureWindowImage(nullptr), nullptr);
    EXPECT_EQ(CShowHideAnimate::CaptureWindowImage(reinterpret_cast<HWND>(0x7777)), nullptr);
    // The temporary Target is destroyed at the end of this statement, leaving a handle to a window
    // that no longer exists.
    HWND gone = Target(0, 0, 10, 10, true).hwnd();
    EXPECT_EQ(CShowHideAnimate::CaptureWindowImage(gone), nullptr);

    for (bool visible : {true, false}) {
        Target empty(10, 10, 0, 0, visible);
        EXPECT_EQ(CShowHideAnimate::CaptureWindowImage(empty.hwnd()), nullptr) << visible;
        // Beyond the layer's image limit: refused, not allocated.
        Target huge(0, 0, 20000, 20000, visible);
        EXPECT_EQ(CShowHideAnimate::CaptureWindowImage(huge.hwnd()), nullptr) << visible;
        // A refused capture also leaves the window's visibility and rect as they were.
        EXPECT_EQ(IsWindowVisible(huge.hwnd()) != FALSE, visible);
        EXPECT_EQ(huge.Rect(), (RECT{0, 0, 20000, 20000}));
    }
}

// ---- Start and the finish ----

class ShowHideTest : public ::testing::Test {
protected:
    void SetUp() override { headless::SetScreen(1920, 1080); }
    void TearDown() override { testsupport::PumpPending(); }

    // Reaches the picture window inside the moving window so cases can check its handle, image,
    // rect and alpha.
    CLayeredWnd& Picture() { return animate_.m_movingWnd.m_layeredWnd; }
    // Makes the next frame the last one and runs it.
    void RunToTheEnd() {
        // The start time is moved 1000 ms back. One 15 ms dispatch then serves the moving window's
        // timer record at once, without waiting for the platform clock.
        animate_.m_movingWnd.m_startTime = GetTickCount() - 1000;
        CMultimediaTimer::GetInstance()->Dispatch(15);
    }

    CShowHideAnimate animate_;
};

TEST_F(ShowHideTest, ThePictureIsOnScreenAtTheWindowBeforeTheWindowHides) {
    Target target(100, 100, 810, 610, true);
    bool pictureShownAtHide = false;
    // Runs at the moment the target hides, so it sees whether the picture already covers the
    // window at full opacity, with no gap between the two.
    target.onHide = [&] {
        HWND p = Picture().m_hWnd;
        RECT r{};
        GetWindowRect(p, &r);
        pictureShownAtHide = IsWindowVisible(p) && headless::IsShown(p) && r == kWindow &&
                             headless::LayeredOpacity(p) == 255;
    };
    animate_.Attach(target.hwnd());
    animate_.Start(target.hwnd(), kWindow, kCorner);

    EXPECT_TRUE(pictureShownAtHide);
    EXPECT_FALSE(IsWindowVisible(target.hwnd()));
    EXPECT_FALSE(headless::IsShown(target.hwnd()));
    const HWND p = Picture().m_hWnd;
    ASSERT_TRUE(IsWindow(p));
    EXPECT_EQ(headless::NativeRect(p), kWindow);
    // The picture window is owned by the target window.
    EXPECT_EQ(GetWindow(p, GW_OWNER), target.hwnd());
    WCHAR title[32] = {};
    GetWindowTextW(p, title, 32);
    EXPECT_EQ(std::u16string(title), u"AnimateWnd");
    EXPECT_TRUE(animate_.m_running);
    // The picture is the window's, opaque.
    EXPECT_EQ(headless::PixelColor(p, 405, 100), kTopColour);
    EXPECT_EQ(headless::PixelColor(p, 200, 500), kBottomColour);
    EXPECT_EQ(*headless::Pixel(p, 800, 600) >> 24, 0xFFu);
    EXPECT_EQ(Picture().m_alpha, 255);

    RunToTheEnd();
    // After the last frame the picture window and its image are gone, the timer record is
    // unregistered (id 0), and the target stays hidden.
    EXPECT_FALSE(IsWindow(p));
    EXPECT_EQ(Picture().m_hWnd, nullptr);
    EXPECT_EQ(Picture().m_image, nullptr);
    EXPECT_EQ(Picture().m_rect, kCorner) << "the last frame was at the corner";
    EXPECT_EQ(Picture().m_alpha, 255);
    EXPECT_FALSE(animate_.m_running);
    EXPECT_EQ(animate_.m_movingWnd.m_timer.id, 0u);
    EXPECT_FALSE(IsWindowVisible(target.hwnd()));
}

TEST_F(ShowHideTest, TheAnimationRunsOnTheTimerAndShrinksIntoTheCorner) {
    Target target(100, 100, 810, 610, true);
    animate_.Attach(target.hwnd());
    const DWORD start = GetTickCount();
    animate_.Start(target.hwnd(), kWindow, kCorner);
    const HWND p = Picture().m_hWnd;

    std::vector<RECT> rects{headless::NativeRect(p)};
    std::vector<int> alphas{headless::LayeredOpacity(p)};
    bool targetShown = false;
    // Pumps real messages for up to 10 s, recording a new rect and opacity each time the picture
    // moves. The destruction of the picture window ends the wait.
    const bool ended = testsupport::PumpUntil(
        [&] {
            targetShown = targetShown || IsWindowVisible(target.hwnd());
            if (!IsWindow(p)) {
                return true;
            }
            RECT r = headless::NativeRect(p);
            if (!(rects.back() == r)) {
                rects.push_back(r);
                alphas.push_back(headless::LayeredOpacity(p));
            }
            return false;
        },
        10000);
    const DWORD end = GetTickCount();
    ASSERT_TRUE(ended) << "the picture was never removed";
    EXPECT_FALSE(targetShown) << "the real window showed during the animation";
    // On the real clock the run must last at least 300 ms from Start to the picture's removal.
    EXPECT_GE(end - start, 300u) << "ended before its time";
    EXPECT_EQ(Picture().m_rect, kCorner);
    EXPECT_FALSE(animate_.m_running);

    ASSERT_GE(rects.size(), 2u) << "no frame moved the picture";
    EXPECT_EQ(rects.front(), kWindow);
    EXPECT_EQ(alphas.front(), 255) << "the first picture is opaque";
    for (size_t i = 1; i < rects.size(); ++i) {
        const RECT& a = rects[i - 1];
        const RECT& b = rects[i];
        // Towards the corner on every edge, smaller each time.
        EXPECT_TRUE(b.left >= a.left && b.top >= a.top && b.right >= a.right &&
                    b.bottom >= a.bottom && b.right - b.left <= a.right - a.left &&
                    b.bottom - b.top <= a.bottom - a.top)
            << Text(a) << " then " << Text(b);
        EXPECT_GE(alphas[i], 150);
        EXPECT_LE(alphas[i], 255);
        // Starts at i = 2 because alphas[0] is the 255 read right after Start, and the first moved
        // frame may drop from it to anything from 150 up.
        if (i > 1) {
            EXPECT_GE(alphas[i], alphas[i - 1]) << "the opacity rises from 150";
        }
    }
}

TEST_F(ShowHideTest, ASecondStartRemovesTheFirstPictureAtOnceAndStartsAgain) {
    Target target(100, 100, 810, 610, true);
    animate_.Attach(target.hwnd());
    animate_.Start(target.hwnd(), kWindow, kCorner);
    const HWND first = Picture().m_hWnd;
    const UINT firstId = animate_.m_movingWnd.m_timer.id;
    bool firstGoneBeforeCapture = false;
    target.placements.clear();
    // The second Start hides the already hidden target again while capturing it out of sight. At
    // that hide the first picture must already be destroyed.
    target.onHide = [&] { firstGoneBeforeCapture = !IsWindow(first); };

    const RECT again{300, 200, 700, 500};
    animate_.Start(target.hwnd(), again, kCorner);
    EXPECT_TRUE(firstGoneBeforeCapture) << "the first picture outlived the second capture";
    EXPECT_FALSE(IsWindow(first));
    const HWND second = Picture().m_hWnd;
    ASSERT_TRUE(IsWindow(second));
    EXPECT_NE(second, first);
    EXPECT_EQ(headless::NativeRect(second), again);
    // A fresh timer registration, so its id is above the first one.
    EXPECT_GT(animate_.m_movingWnd.m_timer.id, firstId);
    EXPECT_TRUE(animate_.m_running);
    EXPECT_NE(Picture().m_image, nullptr) << "the hidden window was captured out of sight";
    // The hidden target stays hidden at its place.
    EXPECT_FALSE(IsWindowVisible(target.hwnd()));
    EXPECT_EQ(target.Rect(), kWindow);

    RunToTheEnd();
    EXPECT_FALSE(IsWindow(second));
    EXPECT_FALSE(animate_.m_running);
}

TEST_F(ShowHideTest, AttachWhileThePictureIsOnScreenRemovesIt) {
    Target target(100, 100, 810, 610, true);
    animate_.Attach(target.hwnd());
    animate_.Start(target.hwnd(), kWindow, kCorner);
    const HWND p = Picture().m_hWnd;
    // Attach again while running: the picture window is destroyed at once.
    animate_.Attach(target.hwnd());
    EXPECT_FALSE(IsWindow(p));
    EXPECT_FALSE(headless::IsShown(p));
    // The move goes on without a picture and finishes as usual.
    RunToTheEnd();
    EXPECT_FALSE(animate_.m_running);
    EXPECT_EQ(Picture().m_image, nullptr);
    EXPECT_EQ(Picture().m_hWnd, nullptr);
}

TEST_F(ShowHideTest, BadTargetsRunWithoutAPicture) {
    struct Case {
        const char* what;
        int width;
        int height;
        bool isWindow;
    };
    const Case cases[] = {{"not a window", 0, 0, false},
                          {"0 by 0", 0, 0, true},
                          {"20000 by 20000", 20000, 20000, true}};
    for (const Case& c : cases) {
        Target target(0, 0, c.width, c.height, true);
        // In the first case Start gets a handle value that names no window, while Attach still
        // gets the real target.
        const HWND h = c.isWindow ? target.hwnd() : reinterpret_cast<HWND>(0x7777);
        RECT from{0, 0, c.width, c.height};
        animate_.Attach(target.hwnd());
        animate_.Start(h, from, kCorner);
        EXPECT_EQ(Picture().m_image, nullptr) << c.what;
        EXPECT_TRUE(animate_.m_running) << c.what;
        if (c.isWindow) {
            EXPECT_FALSE(IsWindowVisible(h)) << c.what << ": the target is still hidden";
        }
        // If a picture window exists at all, its first pixel must be fully transparent.
        if (HWND p = Picture().m_hWnd; p && headless::Pixel(p, 0, 0)) {
            EXPECT_EQ(*headless::Pixel(p, 0, 0) >> 24, 0u) << c.what << ": nothing is drawn";
        }
        // Each case ends its run so the next Start begins idle.
        RunToTheEnd();
        EXPECT_FALSE(animate_.m_running) << c.what;
        EXPECT_EQ(Picture().m_hWnd, nullptr) << c.what;
    }
}

TEST_F(ShowHideTest, GoingAwayDuringTheAnimationLeavesNothing) {
    Target target(100, 100, 810, 610, true);
    HWND p = nullptr;
    {
        // Destroyed at the end of this block while the animation is still on the timer; its
        // picture window must go with it.
        CShowHideAnimate animate;
        animate.Attach(target.hwnd());
        animate.Start(target.hwnd(), kWindow, kCorner);
        p = animate.m_movingWnd.m_layeredWnd.m_hWnd;
        ASSERT_TRUE(IsWindow(p));
    }
    EXPECT_FALSE(IsWindow(p));
    EXPECT_FALSE(headless::IsShown(p));
}

}  // namespace
