/*
 * Checks the multimedia-timer functions. Asking for capabilities or a period starts no thread. The
 * first timeSetEvent starts one worker that serves every timer. A killed periodic timer goes
 * quiet, a one-shot fires once, and timeGetTime counts milliseconds. Each timer reports through
 * Count into a Counter passed as the user word, and the tests wait on that Counter's condition
 * variable instead of sleeping for fixed times.
 */
#include "platform/api/mmtimer.h"

#include <gtest/gtest.h>
#include <dirent.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// Each entry of /proc/self/task other than "." and ".." is one thread of this process, so entries
// whose names start with a dot are skipped.
int ThreadCount() {
    int n = 0;
    DIR* dir = opendir("/proc/self/task");
    while (dirent* e = readdir(dir)) {
        n += e->d_name[0] != '.';
    }
    closedir(dir);
    return n;
}

// Shared between a test and the timer thread: every field is read or written only under mutex, and
// changed is signalled after each callback.
struct Counter {
    std::mutex mutex;
    std::condition_variable changed;
    int calls = 0;
    UINT lastId = 0;

    // Returns false if fewer than n callbacks have run within 30 seconds, so a stalled timer fails
    // the test instead of hanging it.
    bool WaitFor(int n) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(30), [&] { return calls >= n; });
    }
};

// The user word carries the Counter address given to timeSetEvent; the call is counted, the firing
// timer's id is kept, and any WaitFor is woken.
void Count(UINT id, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    auto* c = reinterpret_cast<Counter*>(user);
    std::lock_guard lock(c->mutex);
    ++c->calls;
    c->lastId = id;
    c->changed.notify_all();
}

TEST(MmTimer, TheTimerThreadExistsOnlyOnceATimerWasSet) {
    // A sanitizer's runtime may start a thread of its own with the process's first
    // thread: one made and joined first keeps that out of the count.
    std::thread([] {}).join();
    // Taken after the warm-up thread is joined, so it is the baseline against which the timer
    // worker is counted.
    const int before = ThreadCount();
    TIMECAPS caps{};
    ASSERT_EQ(timeGetDevCaps(&caps, sizeof caps), TIMERR_NOERROR);
    EXPECT_GE(caps.wPeriodMin, 1u);
    EXPECT_EQ(timeBeginPeriod(caps.wPeriodMin), TIMERR_NOERROR);
    EXPECT_EQ(ThreadCount(), before) << "asking for capabilities starts nothing";

    Counter a;
    Counter b;
    // Two periodic timers with different intervals both call Count, each with its own Counter, so
    // their calls can be told apart.
    const UINT first = timeSetEvent(5, 1, Count, reinterpret_cast<DWORD_PTR>(&a), TIME_PERIODIC);
    const UINT second = timeSetEvent(7, 1, Count, reinterpret_cast<DWORD_PTR>(&b), TIME_PERIODIC);
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, first);
    // before + 1 rather than before + 2: the second timer must reuse the worker the first one
    // started.
    EXPECT_EQ(ThreadCount(), before + 1) << "one thread serves every timer";
    ASSERT_TRUE(a.WaitFor(3));
    ASSERT_TRUE(b.WaitFor(3));
    EXPECT_EQ(a.lastId, first);
    EXPECT_EQ(timeKillEvent(first), TIMERR_NOERROR);
    EXPECT_EQ(timeKillEvent(second), TIMERR_NOERROR);
    // A second kill of the same id must fail, showing the first kill removed it.
    EXPECT_EQ(timeKillEvent(second), MMSYSERR_INVALPARAM);
    EXPECT_EQ(timeEndPeriod(caps.wPeriodMin), TIMERR_NOERROR);
}

TEST(MmTimer, AKilledTimerStopsAndAOneShotFiresOnce) {
    Counter periodic;
    Counter once;
    const UINT id =
        timeSetEvent(5, 1, Count, reinterpret_cast<DWORD_PTR>(&periodic), TIME_PERIODIC);
    ASSERT_NE(timeSetEvent(5, 1, Count, reinterpret_cast<DWORD_PTR>(&once), TIME_ONESHOT), 0u);
    ASSERT_TRUE(periodic.WaitFor(2));
    ASSERT_EQ(timeKillEvent(id), TIMERR_NOERROR);
    // Snapshot of the killed timer's calls under its lock; the later check allows one more for a
    // callback already running when the kill returned.
    int stopped;
    {
        std::lock_guard lock(periodic.mutex);
        stopped = periodic.calls;
    }
    // A later timer proves the thread went on while the killed one stayed silent.
    Counter later;
    ASSERT_NE(timeSetEvent(20, 1, Count, reinterpret_cast<DWORD_PTR>(&later), TIME_ONESHOT), 0u);
    // By the time the 20 ms timer fires, a still-live 5 ms timer would have run several more
    // times, and the one-shot has had ample time to fire.
    ASSERT_TRUE(later.WaitFor(1));
    std::lock_guard lock(periodic.mutex);
    EXPECT_LE(periodic.calls, stopped + 1) << "at most a call already under way";
    std::lock_guard lockOnce(once.mutex);
    EXPECT_EQ(once.calls, 1);
}

TEST(MmTimer, ClockIsMonotonicMilliseconds) {
    const DWORD a = timeGetTime();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const DWORD b = timeGetTime();
    // Unsigned subtraction keeps the difference right even if the counter wraps between the two
    // reads; the upper bound catches a clock in the wrong unit.
    EXPECT_GE(b - a, 20u);
    EXPECT_LT(b - a, 60000u);
    // A null callback is refused with id 0.
    EXPECT_EQ(timeSetEvent(5, 1, nullptr, 0, TIME_PERIODIC), 0u);
}

}  // namespace
