// Which window takes input: the enabled state, the active and foreground
// windows, and the focus.
#include <algorithm>

#include "platform/api/errors.h"
#include "platform/user/Remote.h"
#include "platform/user/WindowManager.h"

namespace platform::user {

// After the active window goes away or hides: its owner, else the next
// visible top-level window of the thread.
void ActivateNext(const std::shared_ptr<Window>& gone) {
    HWND next = nullptr;
    {
        std::lock_guard lk(S().mu);
        // Nothing to do unless the departing window is still its queue's active window.
        if (gone->queue->active != gone->hwnd) {
            return;
        }
        // The owner is taken only when it is visible and not minimized.
        if (auto o = gone->owner ? FindLocked(gone->owner) : nullptr) {
            if ((o->style & WS_VISIBLE) && !(o->style & WS_MINIMIZE)) {
                next = o->hwnd;
            }
        }
        if (!next) {
            // topLevels is kept front first by BringToFrontLocked, so the first match is the
            // topmost window that can take over; windows with WS_EX_NOACTIVATE or WS_EX_LAYERED
            // are passed over.
            for (HWND h : S().topLevels) {
                auto w = FindLocked(h);
                if (w && h != gone->hwnd && w->threadId == gone->threadId &&
                    (w->style & WS_VISIBLE) && !(w->style & WS_MINIMIZE) &&
                    !(w->exStyle & (WS_EX_NOACTIVATE | WS_EX_LAYERED))) {
                    next = h;
                    break;
                }
            }
        }
    }
    if (next) {
        // Called after the lock is released, because SetActiveWindow takes it again and sends
        // messages.
        SetActiveWindow(next);
    } else {
        // Nothing takes over: the thread has no active window.
        CallProc(gone, WM_ACTIVATE, WA_INACTIVE, 0);
        std::lock_guard lk(S().mu);
        gone->queue->active = nullptr;
        if (S().foreground == gone->hwnd) {
            S().foreground = nullptr;
        }
    }
}

// SetActiveWindow, and the desktop's report that it made a window active:
// that report is not passed back to the desktop, or two windows that each
// got the focus in turn would hand it to each other for ever.
HWND SetActive(HWND hwnd, bool byDesktop) {
    auto q = CurrentQueue();
    std::shared_ptr<Window> win;
    HWND old;
    {
        std::lock_guard lk(S().mu);
        old = q->active;
        if (hwnd) {
            // Activating a child activates its top-level root; windows of another thread and
            // message-only windows fail with ERROR_INVALID_WINDOW_HANDLE.
            HWND root = RootLocked(hwnd);
            win = FindLocked(root);
            if (!win || win->threadId != q->threadId || win->messageOnly) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return nullptr;
            }
            hwnd = root;
        }
        // The foreground follows activation; deactivating with a null window leaves it unchanged.
        S().foreground = hwnd ? hwnd : S().foreground;
        // Re-activating the active window sends no messages but still asks the desktop to activate
        // it, unless the desktop itself reported it.
        if (old == hwnd) {
            if (win && win->native && !byDesktop) {
                backend::Get().Activate(hwnd);
            }
            return old;
        }
        q->active = hwnd;
        if (win) {
            BringToFrontLocked(hwnd);
        }
    }
    // Messages go out with the lock released, old window first; each lParam names the other
    // window.
    if (auto ow = old ? Find(old) : nullptr) {
        CallProc(ow, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(hwnd));
    }
    if (win) {
        CallProc(win, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(old));
        std::lock_guard lk(S().mu);
        if (win->native && !byDesktop) {
            backend::Get().Activate(hwnd);
        }
    }
    return old;
}

// The caller must hold S().mu. Moves the window to the front of topLevels; a window not in the
// list is ignored.
void BringToFrontLocked(HWND hwnd) {
    auto& tl = S().topLevels;
    auto it = std::find(tl.begin(), tl.end(), hwnd);
    if (it != tl.end()) {
        tl.erase(it);
        tl.insert(tl.begin(), hwnd);
    }
}

}  // namespace platform::user

using namespace platform::user;
namespace backend = platform::backend;

BOOL IsWindowEnabled(HWND hwnd) {
    std::lock_guard lk(S().mu);
    auto w = FindLocked(hwnd);
    return w && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
    auto w = FindOrFail(hwnd);
    if (!w) {
        return FALSE;
    }
    bool wasDisabled;
    {
        std::lock_guard lk(S().mu);
        wasDisabled = (w->style & WS_DISABLED) != 0;
        // Already in the requested state: no message, and the previous state is returned, for
        // example FALSE when enabling an enabled window.
        if (wasDisabled == !enable) {
            return wasDisabled;
        }
        if (enable) {
            w->style &= ~WS_DISABLED;
        } else {
            w->style |= WS_DISABLED;
        }
    }
    // A window being disabled gives up the mouse capture before it is told.
    if (!enable && GetCapture() == hwnd) {
        ReleaseCapture();
    }
    SendMessageW(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return wasDisabled;
}

HWND GetActiveWindow() {
    auto q = CurrentQueue();
    std::lock_guard lk(S().mu);
    return q->active;
}

HWND SetActiveWindow(HWND hwnd) {
    return SetActive(hwnd, false);
}

HWND GetForegroundWindow() {
    std::lock_guard lk(S().mu);
    return S().foreground;
}

BOOL SetForegroundWindow(HWND hwnd) {
    if (remote::IsForeign(hwnd)) {
        return remote::SetForeground(hwnd).value_or(false) ? TRUE : FALSE;
    }
    auto win = FindOrFail(hwnd);
    if (!win) {
        return FALSE;
    }
    // On the caller's own thread this is a full activation; for another thread only the foreground
    // and stacking order change, and that thread's active window stays as it was.
    if (win->threadId == CurrentThreadId()) {
        SetActiveWindow(hwnd);
        return TRUE;
    }
    std::lock_guard lk(S().mu);
    HWND root = RootLocked(hwnd);
    S().foreground = root;
    BringToFrontLocked(root);
    return TRUE;
}

HWND GetFocus() {
    auto q = CurrentQueue();
    std::lock_guard lk(S().mu);
    return q->focus;
}

HWND SetFocus(HWND hwnd) {
    auto q = CurrentQueue();
    HWND old;
    {
        std::lock_guard lk(S().mu);
        old = q->focus;
        // Unlike SetActive, no root is taken: a child window can hold the focus. A null window
        // clears it.
        if (hwnd) {
            auto w = FindLocked(hwnd);
            if (!w || w->threadId != q->threadId) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return nullptr;
            }
        }
        if (old == hwnd) {
            return old;
        }
        q->focus = hwnd;
    }
    // The old focus window may have been destroyed since it got the focus, so it is checked before
    // WM_KILLFOCUS.
    if (old && IsWindow(old)) {
        SendMessageW(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    }
    if (hwnd) {
        SendMessageW(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    }
    return old;
}
