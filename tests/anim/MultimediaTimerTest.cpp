/*
 * Tests the process-wide multimedia timer. Handlers register through a record that receives an id.
 * Dispatch serves every registered handler in ascending id order once 15 ms have built up for it.
 * The platform clock runs only while something is registered. Recorder writes each call's id into
 * a vector that the whole case shares, so order and counts can be compared directly. All cases
 * share one instance, so each case unregisters every record it registered: a leftover entry would
 * keep the clock ticking and break later IsTicking checks.
 */
#include "anim/MultimediaTimer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// Handler that appends the id it is called with to a shared log. Its record points back at itself,
// and unregisterOnCall makes it remove its own record from inside the dispatch pass.
struct Recorder : IMMTimerEventHandler {
    std::vector<UINT>* calls;
    MMTimerRegistration record;
    bool unregisterOnCall = false;
    explicit Recorder(std::vector<UINT>* log) : calls(log) { record.handler = this; }
    void OnMMTimer(UINT id) override {
        calls->push_back(id);
        if (unregisterOnCall) {
            UnregisterMMTimerRecord(record);
        }
    }
};

// One timer object per process: every case works on its own records and ids.
class MultimediaTimerTest : public ::testing::Test {
protected:
    CMultimediaTimer* timer_ = CMultimediaTimer::GetInstance();
    std::vector<UINT> calls_;
};

TEST_F(MultimediaTimerTest, IdsGrowAndAreNeverReused) {
    Recorder a(&calls_), b(&calls_);
    timer_->RegisterMMTimerHandler(a.record);
    timer_->RegisterMMTimerHandler(b.record);
    EXPECT_EQ(b.record.id, a.record.id + 1);
    const UINT old = a.record.id;
    timer_->RegisterMMTimerHandler(a.record);  // a registered record gets a new id
    EXPECT_GT(a.record.id, b.record.id);
    // One 15 ms dispatch serves each live handler once, so the log holds exactly one call per live
    // id.
    timer_->Dispatch(15);
    EXPECT_EQ(calls_, (std::vector<UINT>{b.record.id, a.record.id}))
        << "ascending ids, the old one is gone";
    timer_->UnregisterMMTimerHandler(old);  // not in the table: no effect
    a.record.handler = nullptr;
    timer_->RegisterMMTimerHandler(a.record);
    EXPECT_EQ(a.record.id, 0u) << "a null handler only removes the old entry";
    UnregisterMMTimerRecord(b.record);
    EXPECT_EQ(b.record.id, 0u);
}

TEST_F(MultimediaTimerTest, EachHandlerIsServedEvery15Milliseconds) {
    Recorder a(&calls_);
    timer_->RegisterMMTimerHandler(a.record);
    const UINT steps[] = {5, 5, 5, 5, 5, 5, 40, 5};
    std::vector<size_t> after;
    for (UINT e : steps) {
        timer_->Dispatch(e);
        // Keeps the running total after each step, so the expected vector shows which step
        // produced each call.
        after.push_back(calls_.size());
    }
    // Every third 5 ms tick; 40 ms calls once and restarts the countdown at 15.
    EXPECT_EQ(after, (std::vector<size_t>{0, 0, 1, 1, 1, 2, 3, 3}));
    UnregisterMMTimerRecord(a.record);
}

TEST_F(MultimediaTimerTest, AHandlerRemovingItselfDuringAPassGetsNoFurtherCall) {
    Recorder self(&calls_), other(&calls_);
    self.unregisterOnCall = true;
    timer_->RegisterMMTimerHandler(self.record);
    timer_->RegisterMMTimerHandler(other.record);
    const UINT otherId = other.record.id;
    timer_->Dispatch(15);
    timer_->Dispatch(15);
    // Self is called only in the first pass and removes itself there, while other is called in
    // both passes: 1 + 2 = 3 entries.
    EXPECT_EQ(calls_.size(), 3u);
    EXPECT_EQ(std::count(calls_.begin(), calls_.end(), otherId), 2);
    EXPECT_EQ(self.record.id, 0u);
    UnregisterMMTimerRecord(other.record);
}

// The 5 ms clock runs only while something is registered; an idle program sleeps.
TEST_F(MultimediaTimerTest, ThePlatformTimerRunsOnlyWhileAHandlerIsRegistered) {
    // Holds only if earlier cases left nothing registered.
    EXPECT_FALSE(timer_->IsTicking());
    Recorder a(&calls_), self(&calls_);
    self.unregisterOnCall = true;
    timer_->RegisterMMTimerHandler(a.record);
    timer_->RegisterMMTimerHandler(self.record);
    EXPECT_TRUE(timer_->IsTicking());
    UnregisterMMTimerRecord(a.record);
    EXPECT_TRUE(timer_->IsTicking());
    timer_->Dispatch(15);  // the last handler removes itself during the pass
    EXPECT_FALSE(timer_->IsTicking());
    timer_->RegisterMMTimerHandler(a.record);
    EXPECT_TRUE(timer_->IsTicking());
    timer_->UnregisterMMTimerHandler(a.record.id);
    EXPECT_FALSE(timer_->IsTicking());
    // The by-id call gets only a number and cannot reach the record, so the record's id is cleared
    // by hand, as UnregisterMMTimerRecord does.
    a.record.id = 0;
}

TEST_F(MultimediaTimerTest, TicksReachTheMainThreadThroughItsMessageLoop) {
    Recorder a(&calls_);
    timer_->RegisterMMTimerHandler(a.record);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    MSG msg;
    // Nothing calls Dispatch here. The three calls must come from the platform timer as messages
    // pumped on this thread, and the 30 s deadline only bounds a failing run.
    while (calls_.size() < 3 && std::chrono::steady_clock::now() < deadline) {
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&msg);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Unregistered before the check, leaving the shared timer idle for later cases.
    UnregisterMMTimerRecord(a.record);
    EXPECT_GE(calls_.size(), 3u);
}

}  // namespace
