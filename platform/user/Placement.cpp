// Where windows stand and whether they show: ShowWindow, SetWindowPos, the
// visible and minimized states, window rectangles and coordinate mapping.
#include <algorithm>

#include "platform/api/errors.h"
#include "platform/user/Icon.h"
#include "platform/user/Remote.h"
#include "platform/user/WindowManager.h"

namespace platform::user {

// Creates the backend window for a top-level, non-message-only window that has none yet. Children
// and message-only windows never get one. On failure native stays null, so the next call tries
// again. Icons are applied once the native window exists.
void EnsureNativeLocked(Window& win) {
    if (win.native || win.parent || win.messageOnly) {
        return;
    }
    backend::NativeWindowParams p;
    p.hwnd = win.hwnd;
    p.owner = win.owner;
    p.rect = win.rect;
    p.title = win.text;
    p.layered = (win.exStyle & WS_EX_LAYERED) != 0;
    p.toolWindow = (win.exStyle & WS_EX_TOOLWINDOW) != 0;
    p.topmost = (win.exStyle & WS_EX_TOPMOST) != 0;
    win.native = backend::Get().CreateWindow(p);
    // onDisplay is set on the owning queue only when a native window was actually created.
    if (win.native && win.queue) {
        win.queue->onDisplay = true;
    }
    if (win.native && (win.bigIcon || win.smallIcon)) {
        ApplyWindowIconsLocked(win);
    }
}

// Reads rect and style under the lock, then sends WM_SIZE unlocked. A minimized window sends
// SIZE_MINIMIZED with size 0. Otherwise the size is packed as width and height, so 300×200 gives
// MAKELPARAM(300,200).
void SendSize(const std::shared_ptr<Window>& win) {
    RECT r;
    DWORD style;
    {
        std::lock_guard lk(S().mu);
        r = win->rect;
        style = win->style;
    }
    CallProc(win, WM_SIZE, (style & WS_MINIMIZE) ? SIZE_MINIMIZED : SIZE_RESTORED,
             (style & WS_MINIMIZE) ? 0 : MAKELPARAM(r.right - r.left, r.bottom - r.top));
}

namespace {
// Shows or hides without activation; sends WM_SHOWWINDOW when it changes.
void SetVisible(const std::shared_ptr<Window>& win, bool show, bool sendShowMsg) {
    // The state is read and changed under separate locks, so the WM_SHOWWINDOW handler runs
    // unlocked. A call that would not change visibility does nothing and sends nothing.
    bool was;
    {
        std::lock_guard lk(S().mu);
        was = (win->style & WS_VISIBLE) != 0;
    }
    if (was == show) {
        return;
    }
    if (sendShowMsg) {
        CallProc(win, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    }
    std::lock_guard lk(S().mu);
    if (show) {
        win->style |= WS_VISIBLE;
    } else {
        win->style &= ~WS_VISIBLE;
    }
    if (win->parent) {
        // The parent shows through where a hidden child was; a shown child paints itself.
        auto p = FindLocked(win->parent);
        if (p) {
            RECT r = win->rect;
            // win->rect is already in the parent's client coordinates, which is what
            // InvalidateLocked expects.
            InvalidateLocked(*p, &r, true, false);
        }
        if (show) {
            InvalidateLocked(*win, nullptr, true, true);
        }
        return;
    }
    if (win->messageOnly) {
        return;
    }
    if (show) {
        // The native window is made on first show, before the surface is invalidated and
        // presented.
        EnsureNativeLocked(*win);
        InvalidateLocked(*win, nullptr, true, true);
        // A layered window is not painted through invalidation, so its last image is sent again on
        // show.
        if (win->native && win->layeredImage) {
            backend::Get().PresentLayered(win->hwnd, win->layeredImage, win->layeredOpacity);
        }
    }
    if (win->native) {
        bool minimized = (win->style & WS_MINIMIZE) != 0;
        // A hidden native window is hidden in the backend. A window that was minimized while
        // hidden comes back minimized, and a shown window is never activated here.
        backend::Get().ShowWindow(win->hwnd, !show       ? backend::ShowMode::Hide
                                             : minimized ? backend::ShowMode::Minimize
                                                         : backend::ShowMode::ShowNoActivate);
    }
}
}  // namespace

}  // namespace platform::user

using namespace platform::user;
namespace backend = platform::backend;

BOOL IsWindowVisible(HWND hwnd) {
    std::lock_guard lk(S().mu);
    auto w = FindLocked(hwnd);
    return w && IsVisibleLocked(*w);
}

BOOL IsIconic(HWND hwnd) {
    std::lock_guard lk(S().mu);
    auto w = FindLocked(hwnd);
    return w && (w->style & WS_MINIMIZE) ? TRUE : FALSE;
}

// Returns the visibility before the call, except for SW_HIDE, which returns FALSE when the window
// was already hidden. Windows of other processes go through remote::Show. Windows of other threads
// go through kInternalShow.
BOOL ShowWindow(HWND hwnd, int cmd) {
    if (remote::IsForeign(hwnd)) {
        return remote::Show(hwnd, cmd).value_or(false) ? TRUE : FALSE;
    }
    auto win = FindOrFail(hwnd);
    if (!win) {
        return FALSE;
    }
    if (win->threadId != CurrentThreadId()) {
        // Another thread's window: its own thread carries it out, and the
        // caller waits for it, as the platform's ShowWindow does.
        return static_cast<BOOL>(SendMessageW(hwnd, kInternalShow, static_cast<WPARAM>(cmd), 0));
    }
    bool wasVisible;
    bool wasMinimized;
    bool topLevel;
    {
        std::lock_guard lk(S().mu);
        wasVisible = (win->style & WS_VISIBLE) != 0;
        wasMinimized = (win->style & WS_MINIMIZE) != 0;
        topLevel = !win->parent && !win->messageOnly;
    }
    // Changes WS_MINIMIZE and the backend state under the lock, then sends WM_SIZE unlocked. When
    // the state already matches, it does nothing, so no repeated WM_SIZE goes out. Restoring
    // invalidates the whole window.
    auto setMinimized = [&](bool minimized) {
        {
            std::lock_guard lk(S().mu);
            if (((win->style & WS_MINIMIZE) != 0) == minimized) {
                return;
            }
            if (minimized) {
                win->style |= WS_MINIMIZE;
            } else {
                win->style &= ~WS_MINIMIZE;
                InvalidateLocked(*win, nullptr, true, true);
            }
            if (win->native) {
                backend::Get().ShowWindow(
                    hwnd, minimized ? backend::ShowMode::Minimize : backend::ShowMode::Restore);
            }
        }
        SendSize(win);
    };
    bool activate = false;
    switch (cmd) {
        case SW_HIDE:
            if (!wasVisible) {
                return FALSE;
            }
            SetVisible(win, false, true);
            if (topLevel) {
                // A hidden top-level window gives activation to another window.
                ActivateNext(win);
            }
            return TRUE;
        case SW_MINIMIZE:
        case SW_SHOWMINIMIZED:
        case SW_SHOWMINNOACTIVE:
            // The minimize commands also show the window, so a hidden window becomes visible and
            // minimized.
            SetVisible(win, true, true);
            setMinimized(true);
            if (topLevel) {
                ActivateNext(win);
            }
            break;
        case SW_RESTORE:
        case SW_SHOWNORMAL:
        case SW_SHOWDEFAULT:
        // SW_SHOWMAXIMIZED behaves like a restore, since no maximized state is kept.
        case SW_SHOWMAXIMIZED:
            SetVisible(win, true, true);
            setMinimized(false);
            activate = true;
            break;
        case SW_SHOW:
            SetVisible(win, true, true);
            // SW_SHOW activates unless the window was minimized before the call.
            activate = !wasMinimized;
            break;
        case SW_SHOWNA:
        case SW_SHOWNOACTIVATE:
            SetVisible(win, true, true);
            break;
        // An unknown command sets the error and changes nothing.
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return wasVisible;
    }
    if (activate && topLevel) {
        SetActiveWindow(hwnd);
    }
    return wasVisible;
}

// Fills in the target position and size, lets WM_WINDOWPOSCHANGING edit them, then clamps the
// size. Under the lock it updates the rect, z-order, invalidation and backend. Visibility,
// activation and WM_WINDOWPOSCHANGED follow unlocked.
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    auto win = FindOrFail(hwnd);
    if (!win) {
        return FALSE;
    }
    WINDOWPOS wp{hwnd, insertAfter, x, y, cx, cy, flags};
    RECT old;
    {
        std::lock_guard lk(S().mu);
        old = win->rect;
    }
    if (flags & SWP_NOMOVE) {
        wp.x = old.left;
        wp.y = old.top;
    }
    if (flags & SWP_NOSIZE) {
        wp.cx = old.right - old.left;
        wp.cy = old.bottom - old.top;
    }
    // The procedure may rewrite wp, and the values it leaves are the ones used.
    CallProc(win, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp));
    // A negative width or height becomes 0.
    wp.cx = std::max(0, wp.cx);
    wp.cy = std::max(0, wp.cy);
    RECT now{wp.x, wp.y, wp.x + wp.cx, wp.y + wp.cy};
    bool moved = now.left != old.left || now.top != old.top;
    bool sized = (now.right - now.left) != (old.right - old.left) ||
                 (now.bottom - now.top) != (old.bottom - old.top);
    {
        std::lock_guard lk(S().mu);
        // The old position in the parent is exposed, so it is repainted with erase.
        if (win->parent && (moved || sized) && (win->style & WS_VISIBLE) &&
            !(flags & SWP_NOREDRAW)) {
            if (auto p = FindLocked(win->parent)) {
                InvalidateLocked(*p, &old, true, false);
            }
        }
        win->rect = now;
        // Only top-level windows change z-order. Anything except HWND_BOTTOM brings the window to
        // the front, and HWND_BOTTOM leaves the order alone.
        if (!(flags & SWP_NOZORDER) && !win->parent) {
            if (insertAfter == HWND_TOPMOST) {
                win->exStyle |= WS_EX_TOPMOST;
            } else if (insertAfter == HWND_NOTOPMOST) {
                win->exStyle &= ~WS_EX_TOPMOST;
            }
            if (insertAfter != HWND_BOTTOM) {
                BringToFrontLocked(hwnd);
            }
        }
        // A size change repaints the whole window. A top-level window that only moves is not
        // repainted, because its surface moves with it.
        if (sized && !(flags & SWP_NOREDRAW)) {
            InvalidateLocked(*win, nullptr, true, true);
        } else if (moved && win->parent && !(flags & SWP_NOREDRAW)) {
            InvalidateLocked(*win, nullptr, true, true);
        }
        if (win->native && (moved || sized)) {
            backend::Get().SetWindowRect(hwnd, now);
        }
    }
    // When both flags are set, SWP_SHOWWINDOW wins. No WM_SHOWWINDOW is sent on this path.
    if (flags & SWP_SHOWWINDOW) {
        SetVisible(win, true, false);
    } else if (flags & SWP_HIDEWINDOW) {
        SetVisible(win, false, false);
        if (!win->parent) {
            ActivateNext(win);
        }
    }
    // Activation applies only to visible top-level windows owned by the calling thread.
    if (!(flags & SWP_NOACTIVATE) && !win->parent && !win->messageOnly && IsWindowVisible(hwnd) &&
        win->threadId == CurrentThreadId()) {
        SetActiveWindow(hwnd);
    }
    // NOMOVE and NOSIZE are set from what actually changed. For example, if SWP_NOMOVE was passed
    // but the handler changed x, the flag is cleared.
    WINDOWPOS done{hwnd,
                   insertAfter,
                   now.left,
                   now.top,
                   now.right - now.left,
                   now.bottom - now.top,
                   flags & ~(SWP_NOMOVE | SWP_NOSIZE)};
    if (!moved) {
        done.flags |= SWP_NOMOVE;
    }
    if (!sized) {
        done.flags |= SWP_NOSIZE;
    }
    CallProc(win, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&done));
    return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
    return SetWindowPos(hwnd, nullptr, x, y, width, height,
                        SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

// The window rect on screen is the client origin plus the size, since there is no frame.
BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
    if (!rect) {
        return FALSE;
    }
    std::lock_guard lk(S().mu);
    auto w = FindOrFailLocked(hwnd);
    if (!w) {
        return FALSE;
    }
    POINT o = ClientOriginOnScreenLocked(*w);
    *rect = {o.x, o.y, o.x + w->rect.right - w->rect.left, o.y + w->rect.bottom - w->rect.top};
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, LPRECT rect) {
    if (!rect) {
        return FALSE;
    }
    std::lock_guard lk(S().mu);
    auto w = FindOrFailLocked(hwnd);
    if (!w) {
        return FALSE;
    }
    *rect = {0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    return TRUE;
}

namespace {
// Moves a point by the window's client origin on the screen, `sign` times.
BOOL ShiftByClientOrigin(HWND hwnd, LPPOINT point, int sign) {
    if (!point) {
        return FALSE;
    }
    std::lock_guard lk(S().mu);
    auto w = FindOrFailLocked(hwnd);
    if (!w) {
        return FALSE;
    }
    POINT o = ClientOriginOnScreenLocked(*w);
    point->x += sign * o.x;
    point->y += sign * o.y;
    return TRUE;
}
}  // namespace

BOOL ClientToScreen(HWND hwnd, LPPOINT point) {
    return ShiftByClientOrigin(hwnd, point, 1);
}

BOOL ScreenToClient(HWND hwnd, LPPOINT point) {
    return ShiftByClientOrigin(hwnd, point, -1);
}

// Shifts points by the offset between the two client origins. A null handle stands for the screen,
// with origin (0,0). The result packs dx in the low word and dy in the high word, each cut to 16
// bits. For example, dx −5 and dy 10 give low 0xFFFB and high 0x000A.
int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count) {
    std::lock_guard lk(S().mu);
    POINT a{0, 0};
    POINT b{0, 0};
    if (from) {
        auto w = FindOrFailLocked(from);
        if (!w) {
            return 0;
        }
        a = ClientOriginOnScreenLocked(*w);
    }
    if (to) {
        auto w = FindOrFailLocked(to);
        if (!w) {
            return 0;
        }
        b = ClientOriginOnScreenLocked(*w);
    }
    int dx = a.x - b.x;
    int dy = a.y - b.y;
    for (UINT i = 0; points && i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    // Clearing the error lets a caller tell a genuine 0 result, from coinciding origins, apart
    // from a failure.
    SetLastError(0);
    return MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy));
}

// Our windows have no frame: the desktop's decorations are off, and every
// window draws its own border, so client and window rectangles coincide.
BOOL AdjustWindowRectEx(LPRECT rect, DWORD, BOOL, DWORD) {
    // The rectangle comes back unchanged. Only a null pointer fails.
    return rect ? TRUE : FALSE;
}
