// Per-thread message queues: posting, sending, retrieving, timers.
#include <algorithm>
#include <map>

#include "platform/api/errors.h"
#include "platform/api/text.h"
#include "platform/user/Remote.h"
#include "platform/user/WindowManager.h"

namespace platform::user {
namespace {

// A 0,0 range means every message. Otherwise both ends are inclusive, so 0x100..0x100 matches only
// 0x100.
bool InRange(UINT msg, UINT lo, UINT hi) {
    return (lo == 0 && hi == 0) || (msg >= lo && msg <= hi);
}

// Callers hold S().mu. A null filter matches everything, and -1 matches only messages with no
// window. Any other window matches itself and every window below it in the parent chain.
bool MatchesWindowLocked(HWND msgHwnd, HWND filter) {
    if (!filter) {
        return true;
    }
    if (filter == reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1))) {
        return msgHwnd == nullptr;
    }
    if (msgHwnd == filter) {
        return true;
    }
    auto w = FindLocked(msgHwnd);
    while (w && w->parent) {
        if (w->parent == filter) {
            return true;
        }
        w = FindLocked(w->parent);
    }
    return false;
}

// Showing or activating a window for another thread, on the window's own thread.
LRESULT InternalShow(HWND hwnd, WPARAM command) {
    // kActivate and kActivatedByDesktop are commands of their own. Any other value is passed to
    // ShowWindow as its show command.
    if (command == kActivate) {
        return reinterpret_cast<LRESULT>(SetActiveWindow(hwnd));
    }
    if (command == kActivatedByDesktop) {
        return reinterpret_cast<LRESULT>(SetActive(hwnd, true));
    }
    return ShowWindow(hwnd, static_cast<int>(command));
}

// The window procedure runs without S().mu held. The result is then stored under the lock and the
// sender is woken, which ends its wait in SendMessageW. A window gone by then yields 0.
void ServeSent(const std::shared_ptr<SentMessage>& sm) {
    auto win = Find(sm->hwnd);
    LRESULT r = 0;
    if (win && sm->msg == kInternalShow) {
        r = InternalShow(sm->hwnd, sm->wParam);
    } else if (win) {
        r = CallProc(win, sm->msg, sm->wParam, sm->lParam);
    }
    std::lock_guard lk(S().mu);
    sm->result = r;
    sm->done = true;
    WakeLocked(*sm->sender);
}

// First window of the queue's thread with something to paint, parents first.
HWND FindPaintLocked(const ThreadQueue& q, HWND filter) {
    // Depth-first from each top-level window. A hidden or minimized window hides its whole
    // subtree, and windows of other threads are passed through to reach children that belong to
    // this thread.
    std::function<HWND(HWND)> visit = [&](HWND h) -> HWND {
        auto w = FindLocked(h);
        if (!w || !(w->style & WS_VISIBLE) || (w->style & WS_MINIMIZE)) {
            return nullptr;
        }
        if (w->invalid && w->threadId == q.threadId && MatchesWindowLocked(h, filter)) {
            return h;
        }
        for (HWND c : w->children) {
            if (HWND r = visit(c)) {
                return r;
            }
        }
        return nullptr;
    };
    for (HWND h : S().topLevels) {
        if (HWND r = visit(h)) {
            return r;
        }
    }
    return nullptr;
}

void WaitLocked(std::unique_lock<std::mutex>& lk, ThreadQueue& q, Clock::time_point deadline) {
    // Display threads block in the backend's Wait with the lock released. Other threads wait on
    // the queue's condition variable.
    if (q.onDisplay) {
        auto now = Clock::now();
        int ms = -1;
        if (deadline != Clock::time_point::max()) {
            // -1 waits without limit. The remaining time is truncated to whole milliseconds and
            // one is added, so 2.4 ms becomes 3 and the wait never ends before the deadline.
            ms = deadline <= now
                     ? 0
                     : static_cast<int>(
                           std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now)
                               .count()) +
                           1;
        }
        lk.unlock();
        backend::Get().Wait(ms);
        lk.lock();
        return;
    }
    if (deadline == Clock::time_point::max()) {
        q.cv.wait(lk);
    } else {
        q.cv.wait_until(lk, deadline);
    }
}

}  // namespace

// The heart of GetMessageW and PeekMessageW. Sent messages are served
// first; then posted messages, quit, input, paint and timers in that order.
bool Retrieve(MSG* out, HWND filter, UINT lo, UINT hi, UINT flags, bool wait) {
    auto q = CurrentQueue();
    std::unique_lock lk(S().mu);
    const bool remove = (flags & PM_REMOVE) != 0;
    for (;;) {
        // Sent messages come first and are served with the lock released. The loop restarts after
        // each one, since the queue may have changed meanwhile.
        if (!q->incoming.empty()) {
            auto sm = q->incoming.front();
            q->incoming.pop_front();
            lk.unlock();
            ServeSent(sm);
            lk.lock();
            continue;
        }
        // The first posted message in arrival order that passes both filters wins. Under
        // PM_NOREMOVE it stays queued.
        for (auto it = q->posted.begin(); it != q->posted.end(); ++it) {
            if (InRange(it->message, lo, hi) && MatchesWindowLocked(it->hwnd, filter)) {
                *out = *it;
                if (remove) {
                    q->posted.erase(it);
                }
                q->lastPos = out->pt;
                return true;
            }
        }
        // Quit is reported only when no posted message matched, and it stays pending under
        // PM_NOREMOVE.
        if (q->quit && InRange(WM_QUIT, lo, hi)) {
            *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q->quitCode), 0, NowMs(), q->lastPos};
            if (remove) {
                q->quit = false;
            }
            return true;
        }
        // Raw input is taken off the queue even on a peek. When the range covers none of the three
        // message kinds tested here, the input is left queued.
        if (!q->input.empty() && (InRange(WM_MOUSEMOVE, lo, hi) || InRange(WM_KEYDOWN, lo, hi) ||
                                  InRange(WM_NCMOUSEMOVE, lo, hi))) {
            InputEvent ev = q->input.front();
            q->input.pop_front();
            lk.unlock();
            MSG m{};
            bool produced = ProcessInput(ev, &m);
            lk.lock();
            if (produced) {
                // A peeked message made from input is put at the head of the posted list, so the
                // next retrieval returns the same message instead of losing it.
                if (!remove) {
                    q->posted.push_front(m);
                }
                *out = m;
                q->lastPos = m.pt;
                return true;
            }
            // Input that produced no message is dropped, and the loop looks again.
            continue;
        }
        // WM_PAINT is never removed here. It keeps coming for a window until that window's invalid
        // flag is cleared.
        if (InRange(WM_PAINT, lo, hi)) {
            if (HWND h = FindPaintLocked(*q, filter)) {
                *out = MSG{h, WM_PAINT, 0, 0, NowMs(), q->lastPos};
                return true;
            }
        }
        auto now = Clock::now();
        auto next = Clock::time_point::max();
        if (InRange(WM_TIMER, lo, hi)) {
            Timer* due = nullptr;
            // Among timers whose window matches, the one due earliest is picked. next records the
            // earliest due time of them all, so the wait below ends when one falls due.
            for (auto& t : q->timers) {
                if (!MatchesWindowLocked(t.hwnd, filter)) {
                    continue;
                }
                if (t.due <= now && (!due || t.due < due->due)) {
                    due = &t;
                }
                next = std::min(next, t.due);
            }
            if (due) {
                *out = MSG{due->hwnd, WM_TIMER,  due->id, reinterpret_cast<LPARAM>(due->proc),
                           NowMs(),   q->lastPos};
                if (remove) {
                    // The next due time counts from now, so a late retrieval delays later ticks
                    // instead of bunching them up.
                    due->due = now + std::chrono::milliseconds(due->period);
                }
                return true;
            }
        }
        if (!wait) {
            return false;
        }
        // With WM_TIMER outside the range, next stays at max and the wait has no deadline.
        WaitLocked(lk, *q, next);
    }
}

// Returns at once if anything is pending or a timer is already due. Otherwise it waits until the
// next timer or a wake-up, and it never retrieves anything.
void WaitOnce() {
    auto q = CurrentQueue();
    std::unique_lock lk(S().mu);
    if (!q->incoming.empty() || !q->posted.empty() || !q->input.empty() || q->quit) {
        return;
    }
    auto next = Clock::time_point::max();
    for (const auto& t : q->timers) {
        next = std::min(next, t.due);
    }
    if (next <= Clock::now()) {
        return;
    }
    WaitLocked(lk, *q, next);
}

}  // namespace platform::user

using namespace platform::user;

BOOL GetMessageW(LPMSG msg, HWND hwnd, UINT lo, UINT hi) {
    if (!msg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        // -1 marks an error, distinct from FALSE for WM_QUIT.
        return -1;
    }
    // Since wait is true, Retrieve returns only once it has a message. The result then only tells
    // WM_QUIT apart.
    Retrieve(msg, hwnd, lo, hi, PM_REMOVE, true);
    return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL PeekMessageW(LPMSG msg, HWND hwnd, UINT lo, UINT hi, UINT flags) {
    if (!msg) {
        return FALSE;
    }
    return Retrieve(msg, hwnd, lo, hi, flags, false) ? TRUE : FALSE;
}

BOOL TranslateMessage(const MSG* msg) {
    if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) {
        return FALSE;
    }
    // Only Enter, Escape, Tab, Backspace, space, digits and letters produce a character. Letters
    // always come out lower case: 'A' (0x41) plus 32 gives 'a' (0x61).
    WPARAM vk = msg->wParam;
    char16_t ch = 0;
    if (vk == VK_RETURN) {
        ch = u'\r';
    } else if (vk == VK_ESCAPE) {
        ch = 0x1B;
    } else if (vk == VK_TAB) {
        ch = u'\t';
    } else if (vk == 0x08) {
        ch = 0x08;
    } else if (vk == VK_SPACE || (vk >= '0' && vk <= '9')) {
        ch = static_cast<char16_t>(vk);
    } else if (vk >= 'A' && vk <= 'Z') {
        ch = static_cast<char16_t>(vk + 32);
    }
    if (!ch) {
        return FALSE;
    }
    // The character is posted, so it arrives after any messages already queued for the window.
    PostMessageW(msg->hwnd, msg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR, ch, msg->lParam);
    return TRUE;
}

LRESULT DispatchMessageW(const MSG* msg) {
    if (!msg) {
        return 0;
    }
    // A timer with a callback has that callback called directly with the message time, bypassing
    // the window procedure.
    if (msg->message == WM_TIMER && msg->lParam) {
        auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
        proc(msg->hwnd, WM_TIMER, msg->wParam, msg->time);
        return 0;
    }
    if (!msg->hwnd) {
        return 0;
    }
    auto win = Find(msg->hwnd);
    // Window messages are delivered only on the thread that owns the window.
    if (!win || win->threadId != CurrentThreadId()) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (msg->message == kInternalShow) {
        return InternalShow(msg->hwnd, msg->wParam);
    }
    if (msg->message == kInternalMove) {
        // The target point is packed into lParam as x and y.
        return SetWindowPos(msg->hwnd, nullptr, GET_X_LPARAM(msg->lParam),
                            GET_Y_LPARAM(msg->lParam), 0, 0,
                            SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    TrayPointerScope trayPointer(*msg);
    return CallProc(win, msg->message, msg->wParam, msg->lParam);
}

LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (remote::IsForeign(hwnd)) {
        auto r = remote::Send(hwnd, msg, wParam, lParam);
        if (!r) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        }
        return r.value_or(0);
    }
    auto win = FindOrFail(hwnd);
    if (!win) {
        return 0;
    }
    auto me = CurrentQueue();
    // A window on the calling thread has its procedure called directly, with no queueing.
    if (win->threadId == me->threadId) {
        return CallProc(win, msg, wParam, lParam);
    }
    // The record is shared by both threads: the receiver fills in result and done, and this thread
    // reads them after being woken.
    auto sm = std::make_shared<SentMessage>();
    sm->hwnd = hwnd;
    sm->msg = msg;
    sm->wParam = wParam;
    sm->lParam = lParam;
    sm->sender = me;
    std::unique_lock lk(S().mu);
    // A receiver whose queue is no longer alive gives 0 at once, without queueing.
    if (!win->queue->alive) {
        return 0;
    }
    win->queue->incoming.push_back(sm);
    WakeLocked(*win->queue);
    // While waiting, messages sent to this thread are served, so two threads
    // sending to each other never deadlock.
    while (!sm->done) {
        if (!me->incoming.empty()) {
            auto in = me->incoming.front();
            me->incoming.pop_front();
            lk.unlock();
            ServeSent(in);
            lk.lock();
            continue;
        }
        WaitLocked(lk, *me, Clock::time_point::max());
    }
    return sm->result;
}

BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!hwnd) {
        // A null window posts to the calling thread's own queue as a thread message, and this path
        // always reports TRUE.
        PostThreadMessageW(CurrentThreadId(), msg, wParam, lParam);
        return TRUE;
    }
    if (remote::IsForeign(hwnd)) {
        if (!remote::Post(hwnd, msg, wParam, lParam).value_or(false)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        return TRUE;
    }
    std::lock_guard lk(S().mu);
    auto win = FindLocked(hwnd);
    if (!win || !win->queue->alive) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // The message is stamped with the receiving queue's last pointer position.
    win->queue->posted.push_back(MSG{hwnd, msg, wParam, lParam, NowMs(), win->queue->lastPos});
    WakeLocked(*win->queue);
    return TRUE;
}

BOOL PostThreadMessageW(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (threadId == CurrentThreadId()) {
        CurrentQueue();
    }
    std::lock_guard lk(S().mu);
    auto it = S().queues.find(threadId);
    if (it == S().queues.end() || !it->second->alive) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    it->second->posted.push_back(MSG{nullptr, msg, wParam, lParam, NowMs(), it->second->lastPos});
    WakeLocked(*it->second);
    return TRUE;
}

// Only a flag and a code are kept, so several calls before the loop sees them give one WM_QUIT
// carrying the last code.
void PostQuitMessage(int exitCode) {
    auto q = CurrentQueue();
    std::lock_guard lk(S().mu);
    q->quit = true;
    q->quitCode = exitCode;
    WakeLocked(*q);
}

UINT RegisterWindowMessageW(LPCWSTR name) {
    static std::mutex mu;
    static std::map<std::u16string, UINT> names;
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::lock_guard lk(mu);
    auto key = platform::FoldCase(platform::View(name));
    auto it = names.find(key);
    if (it != names.end()) {
        return it->second;
    }
    // Ids count up from 0xC000 in order of first registration, so the first name gets 0xC000 and
    // the second 0xC001. A name that differs only in case returns the same id.
    UINT id = 0xC000 + static_cast<UINT>(names.size());
    names[key] = id;
    return id;
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
    std::shared_ptr<ThreadQueue> q;
    if (hwnd) {
        auto win = FindOwn(hwnd);
        if (!win) {
            return 0;
        }
        q = win->queue;
    } else {
        q = CurrentQueue();
    }
    // Intervals below 10 ms are raised to 10, and larger values are capped at 0x7FFFFFFF.
    elapse = std::clamp<UINT>(elapse, 10, 0x7FFFFFFF);
    std::lock_guard lk(S().mu);
    if (!hwnd) {
        // Thread timers get ids of their own; a given id names one to replace.
        bool known = id && std::any_of(q->timers.begin(), q->timers.end(),
                                       [&](const Timer& t) { return !t.hwnd && t.id == id; });
        if (!known) {
            id = q->nextThreadTimer++;
        }
    }
    auto due = Clock::now() + std::chrono::milliseconds(elapse);
    // A timer with the same window and id is updated in place and restarted from now, not added a
    // second time.
    for (auto& t : q->timers) {
        if (t.hwnd == hwnd && t.id == id) {
            t.period = elapse;
            t.proc = proc;
            t.due = due;
            return hwnd ? (id ? id : 1) : id;
        }
    }
    q->timers.push_back(Timer{hwnd, id, elapse, proc, due});
    WakeLocked(*q);
    return hwnd ? (id ? id : 1) : id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    std::shared_ptr<ThreadQueue> q;
    if (hwnd) {
        auto win = FindOrFail(hwnd);
        if (!win) {
            return FALSE;
        }
        q = win->queue;
    } else {
        q = CurrentQueue();
    }
    std::lock_guard lk(S().mu);
    // Only a timer matching both window and id is removed. FALSE means there was none.
    auto n = std::erase_if(q->timers, [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
    return n ? TRUE : FALSE;
}
