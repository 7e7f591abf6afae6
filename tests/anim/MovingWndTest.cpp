/*
 * Tests CMovingWnd at two levels. Its static frame arithmetic (RectAt, AlphaAt, Round, Progress,
 * IsEnd) is checked against worked rows. Its state machine is driven by passes of
 * CMultimediaTimer::Dispatch, with an Events handler recording what the moving window looked like
 * at OnMoveEnd and OnMoveDone. Age rewinds m_startTime so that a chosen point of the 300 ms move
 * arrives with the next Frame.
 */
#include "anim/MovingWnd.h"

#include <gtest/gtest.h>

#include "tests/anim/AnimTestSupport.h"

namespace {

using namespace testsupport;

// A move from an 810 × 610 rectangle down to a 10 × 20 one whose bottom-right corner is (1920,
// 1080).
const RECT kFrom{100, 100, 910, 710};
const RECT kTo{1910, 1060, 1920, 1080};

// ---- The arithmetic of a frame ----

TEST(MovingArithmetic, RectAndOpacityAtProgress) {
    struct Row {
        const char* what;
        RECT from;
        RECT to;
        float t;
        RECT rect;
        int alpha;
    };
    // The rows expect each edge to be the from value plus the rounded change. Half way, left is
    // 100 + Round(1810 × 0.5) = 1005, and alpha is 150 + Round(105 × 0.5) = 150 + 53 = 203.
    const Row rows[] = {
        {"half way", kFrom, kTo, 0.5f, {1005, 580, 1415, 895}, 203},
        {"start", kFrom, kTo, 0.0f, kFrom, 150},
        {"end", kFrom, kTo, 1.0f, kTo, 255},
        // -2.5 rounds to -3 and 2.5 to 3: away from zero on both sides.
        {"half steps", {10, 10, 20, 20}, {5, 15, 15, 25}, 0.5f, {7, 13, 17, 23}, 203},
        {"a quarter", {0, 0, 100, 100}, {-10, 10, -30, 30}, 0.25f, {-3, 3, 67, 82}, 176},
    };
    // In the quarter row, right is 100 + Round(−130 × 0.25) = 100 − 33 = 67 and bottom is 100 +
    // Round(−17.5) = 82. Alpha is 150 + Round(26.25) = 176.
    for (const Row& r : rows) {
        EXPECT_EQ(CMovingWnd::RectAt(r.from, r.to, r.t), r.rect) << r.what;
        EXPECT_EQ(CMovingWnd::AlphaAt(150, 255, r.t), r.alpha) << r.what;
    }
}

TEST(MovingArithmetic, RoundsHalfAwayFromZero) {
    // The half is added exactly: in float, 0.49999997 + 0.5 would give 1, and
    // an odd 8388609 + 0.5 would round to 8388610.
    const std::pair<float, long long> rows[] = {{2.5f, 3},
                                                {-2.5f, -3},
                                                {2.49f, 2},
                                                {-2.49f, -2},
                                                {0.5f, 1},
                                                {-0.5f, -1},
                                                {0.0f, 0},
                                                {202.5f, 203},
                                                {-0.4f, 0},
                                                {1e9f, 1000000000},
                                                {0.49999997f, 0},
                                                {-0.49999997f, 0},
                                                {8388609.0f, 8388609},
                                                {-8388609.0f, -8388609}};
    // The rounded values are compared as long long, so 1e9 and 8388609 must come back exact.
    for (auto [value, rounded] : rows) {
        EXPECT_EQ(CMovingWnd::Round(value), rounded) << value;
    }
}

TEST(MovingArithmetic, ProgressFromTheWrappingTickDifference) {
    struct Row {
        const char* what;
        DWORD now;
        DWORD start;
        DWORD duration;
        float t;
    };
    // The differences are unsigned: 0x64 − 0xFFFFFFCE wraps to 150, half of 300, and 0x100 −
    // 0xFFFFFF00 wraps to 512, which is capped at 1. A zero duration counts as finished.
    const Row rows[] = {
        {"half way", 1150, 1000, 300, 0.5f},
        {"at the start", 1000, 1000, 300, 0.0f},
        {"on time", 1300, 1000, 300, 1.0f},
        {"late frames are capped at 1", 9000, 1000, 300, 1.0f},
        {"the tick count wrapped meanwhile", 0x00000064, 0xFFFFFFCE, 300, 0.5f},
        {"wrapped and late", 0x00000100, 0xFFFFFF00, 300, 1.0f},
        {"no duration", 5, 1000, 0, 1.0f},
    };
    for (const Row& r : rows) {
        EXPECT_FLOAT_EQ(CMovingWnd::Progress(r.now, r.start, r.duration), r.t) << r.what;
    }
}

TEST(MovingArithmetic, TheEndIsOneOrWithinOneTenThousandth) {
    // The band is ±0.0001, so 0.99995 and 1.00005 count as the end and 0.9998 does not.
    EXPECT_TRUE(CMovingWnd::IsEnd(1.0f));
    EXPECT_TRUE(CMovingWnd::IsEnd(0.99995f));
    EXPECT_TRUE(CMovingWnd::IsEnd(1.00005f));
    EXPECT_FALSE(CMovingWnd::IsEnd(0.9998f));
    EXPECT_FALSE(CMovingWnd::IsEnd(0.5f));
    EXPECT_FALSE(CMovingWnd::IsEnd(0.0f));
}

// ---- The state machine, with frames from the timer's dispatch pass ----

struct Events : CMovingWndEventHandler {
    // Counts each callback. When stopInEnd is set, OnMoveEnd calls StopMove.
    int ends = 0;
    int dones = 0;
    bool stopInEnd = false;
    // What the moving window looked like at each call.
    RECT rectAtEnd{};
    // Starts at -1, which no call writes, so a check can see that OnMoveEnd recorded it.
    int alphaAtEnd = -1;
    bool windowAtEnd = false;
    BOOL runningAtEnd = FALSE;
    // These start at values the checks expect to change, so a test can see that OnMoveDone really
    // wrote them.
    bool windowAtDone = true;
    UINT idAtDone = 1;

    void OnMoveEnd(CMovingWnd* wnd) override {
        ++ends;
        rectAtEnd = wnd->m_layeredWnd.m_rect;
        alphaAtEnd = wnd->m_layeredWnd.m_alpha;
        windowAtEnd = IsWindow(wnd->m_layeredWnd.m_hWnd) != FALSE;
        runningAtEnd = wnd->m_running;
        if (stopInEnd) {
            wnd->StopMove();
        }
    }
    void OnMoveDone(CMovingWnd* wnd) override {
        ++dones;
        windowAtDone = wnd->m_layeredWnd.m_hWnd != nullptr;
        idAtDone = wnd->m_timer.id;
    }
};

class MovingWndTest : public ::testing::Test {
protected:
    // Every callback of moving_ goes to events_.
    void SetUp() override { moving_.m_pEventHandler = &events_; }

    // A frame as the timer gives it: the next dispatch pass after 15 ms.
    void Frame() { CMultimediaTimer::GetInstance()->Dispatch(15); }
    // Moves the start back so that the next frame is `ms` into the move.
    void Age(DWORD ms) { moving_.m_startTime = GetTickCount() - ms; }

    CMovingWnd moving_;
    Events events_;
};

TEST_F(MovingWndTest, StartMoveSetsTheFirstPictureAndRegistersAFreshIdEachTime) {
    const DWORD before = GetTickCount();
    // StartMove sets the 300 ms duration, the 150 to 255 alpha and the first picture, but creates
    // no window.
    moving_.StartMove(kFrom, kTo);
    EXPECT_TRUE(moving_.m_running);
    EXPECT_EQ(moving_.m_duration, 300u);
    EXPECT_EQ(moving_.m_alphaFrom, 150);
    EXPECT_EQ(moving_.m_alphaTo, 255);
    EXPECT_GE(moving_.m_startTime, before);
    EXPECT_EQ(moving_.m_layeredWnd.m_rect, kFrom);
    EXPECT_EQ(moving_.m_layeredWnd.m_alpha, 150);
    EXPECT_EQ(moving_.m_layeredWnd.m_hWnd, nullptr) << "StartMove shows nothing by itself";
    const UINT first = moving_.m_timer.id;
    EXPECT_NE(first, 0u);

    const RECT second{300, 300, 500, 400};
    moving_.StartMove(second, kTo);
    const UINT id = moving_.m_timer.id;
    // Each StartMove registers a new, larger timer id.
    EXPECT_GT(id, first);
    EXPECT_EQ(moving_.m_layeredWnd.m_rect, second);

    // A late call for the old registration is ignored, even long after its end.
    Age(1000);
    // The old id is ignored even though the move is 1000 ms in, well past its end.
    moving_.OnMMTimer(first);
    EXPECT_TRUE(moving_.m_running);
    EXPECT_EQ(moving_.m_layeredWnd.m_rect, second);
    EXPECT_EQ(events_.ends, 0);
    moving_.StopMove();
}

TEST_F(MovingWndTest, AFrameFollowsTheClock) {
    moving_.StartMove(kFrom, kTo);
    Age(150);
    // The clock moves during Frame, so the frame's rectangle and alpha are bracketed by the
    // progress taken just before and just after it.
    const float earliest = CMovingWnd::Progress(GetTickCount(), moving_.m_startTime, 300);
    Frame();
    const float latest = CMovingWnd::Progress(GetTickCount(), moving_.m_startTime, 300);
    const RECT low = CMovingWnd::RectAt(kFrom, kTo, earliest);
    const RECT high = CMovingWnd::RectAt(kFrom, kTo, latest);
    const RECT& r = moving_.m_layeredWnd.m_rect;
    // Every edge grows with time here: the frame lies between the two.
    EXPECT_TRUE(r.left >= low.left && r.left <= high.left && r.top >= low.top &&
                r.top <= high.top && r.right >= low.right && r.right <= high.right &&
                r.bottom >= low.bottom && r.bottom <= high.bottom)
        << Text(r) << " is not between " << Text(low) << " and " << Text(high);
    EXPECT_GE(moving_.m_layeredWnd.m_alpha, CMovingWnd::AlphaAt(150, 255, earliest));
    EXPECT_LE(moving_.m_layeredWnd.m_alpha, CMovingWnd::AlphaAt(150, 255, latest));
    EXPECT_TRUE(moving_.m_running);
    EXPECT_EQ(events_.ends, 0);
    moving_.StopMove();
}

TEST_F(MovingWndTest, TheFirstFrameAtTheEndPlacesThePictureAtToThenCleansUp) {
    moving_.StartMove(kFrom, kTo);
    // Shown by hand, since StartMove creates no window.
    moving_.m_layeredWnd.ShowAtRect();
    const HWND picture = moving_.m_layeredWnd.m_hWnd;
    ASSERT_TRUE(IsWindow(picture));
    Age(300);
    Frame();
    // Progress 1 on the first frame fires OnMoveEnd while the move is still running, with the
    // picture at kTo and opaque. OnMoveDone follows once the window and timer are released.
    EXPECT_EQ(events_.ends, 1);
    EXPECT_EQ(events_.rectAtEnd, kTo);
    EXPECT_EQ(events_.alphaAtEnd, 255);
    EXPECT_TRUE(events_.windowAtEnd) << "the end is told before the clean-up";
    EXPECT_TRUE(events_.runningAtEnd);
    EXPECT_EQ(events_.dones, 1);
    EXPECT_FALSE(events_.windowAtDone);
    EXPECT_EQ(events_.idAtDone, 0u);
    EXPECT_FALSE(IsWindow(picture));
    EXPECT_FALSE(moving_.m_running);
    EXPECT_EQ(moving_.m_startTime, 0u);
    Frame();
    EXPECT_EQ(events_.ends, 1) << "no frame after the end";
}

TEST_F(MovingWndTest, StopMoveTellsNobody) {
    moving_.StartMove(kFrom, kTo);
    moving_.m_layeredWnd.ShowAtRect();
    const HWND picture = moving_.m_layeredWnd.m_hWnd;
    // StopMove releases the window and timer without calling either handler, and a later frame
    // does nothing.
    moving_.StopMove();
    EXPECT_FALSE(moving_.m_running);
    EXPECT_FALSE(IsWindow(picture));
    EXPECT_EQ(moving_.m_layeredWnd.m_hWnd, nullptr);
    EXPECT_EQ(moving_.m_timer.id, 0u);
    Age(1000);
    Frame();
    EXPECT_EQ(events_.ends, 0);
    EXPECT_EQ(events_.dones, 0);
}

TEST_F(MovingWndTest, AHandlerThatStopsInOnMoveEndStillGetsOnMoveDoneOnce) {
    // Calling StopMove inside OnMoveEnd must neither lose nor repeat OnMoveDone.
    events_.stopInEnd = true;
    moving_.StartMove(kFrom, kTo);
    moving_.m_layeredWnd.ShowAtRect();
    Age(400);
    Frame();
    EXPECT_EQ(events_.ends, 1);
    EXPECT_EQ(events_.dones, 1);
    EXPECT_FALSE(moving_.m_running);
    EXPECT_EQ(moving_.m_timer.id, 0u);
    Frame();
    EXPECT_EQ(events_.dones, 1);
}

TEST_F(MovingWndTest, WithoutAWindowTheFramesStillAdvanceAndEnd) {
    moving_.StartMove(kFrom, kTo);
    // With no window shown, frames still update m_rect, and the end still fires both callbacks.
    Age(100);
    Frame();
    EXPECT_EQ(events_.ends, 0);
    EXPECT_EQ(moving_.m_layeredWnd.m_hWnd, nullptr);
    Age(300);
    Frame();
    EXPECT_EQ(events_.ends, 1);
    EXPECT_EQ(events_.dones, 1);
    EXPECT_EQ(moving_.m_layeredWnd.m_rect, kTo);
}

}  // namespace
