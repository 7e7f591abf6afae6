// Input from the display backend: routing to queues, hit testing, the
// cursor, capture and moving a window by its caption.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <deque>

#include "platform/api/errors.h"
#include "platform/user/WindowManager.h"

namespace platform::user {

namespace {
// Two presses of the same button on the same window count as a double click when they are at most
// this many milliseconds apart and within 2 pixels on each axis (see OnPointer).
constexpr UINT kDoubleClickMs = 500;

// Gives the MK_ flag that a backend button sets in the shared button mask. Any other button gives
// 0, so it neither sets nor clears a bit.
WPARAM ButtonBit(backend::Button b) {
    switch (b) {
        case backend::Button::Left:
            return MK_LBUTTON;
        case backend::Button::Right:
            return MK_RBUTTON;
        case backend::Button::Middle:
            return MK_MBUTTON;
        default:
            return 0;
    }
}

// Relies on the usual message layout, where each button's UP message is DOWN + 1 and its DBLCLK
// message is DOWN + 2. For example, a Right release gives WM_RBUTTONDOWN + 1, which is
// WM_RBUTTONUP. Any button that is not Left or Right is treated as Middle.
UINT ClientMessage(const backend::PointerEvent& ev, bool dbl) {
    if (ev.kind == backend::PointerKind::Move) {
        return WM_MOUSEMOVE;
    }
    if (ev.kind == backend::PointerKind::Wheel) {
        return WM_MOUSEWHEEL;
    }
    UINT base = ev.button == backend::Button::Left    ? WM_LBUTTONDOWN
                : ev.button == backend::Button::Right ? WM_RBUTTONDOWN
                                                      : WM_MBUTTONDOWN;
    if (ev.kind == backend::PointerKind::Up) {
        return base + 1;
    }
    return dbl ? base + 2 : base;
}

// Must be called with S().mu held. It stamps the routed target, queues the event on that window's
// thread and wakes the thread. Events for unknown windows or dead queues are dropped without any
// signal.
void PushLocked(HWND target, InputEvent ev) {
    auto w = FindLocked(target);
    if (!w || !w->queue->alive) {
        return;
    }
    ev.target = target;
    w->queue->input.push_back(ev);
    WakeLocked(*w->queue);
}

// Turns backend callbacks into queued input events or posted messages for the thread that owns the
// window. Each handler holds S().mu only while it touches shared state.
class Sink : public backend::EventSink {
public:
    // The button mask is updated first, so every event carries the mask as it stands after this
    // press or release. Routing then goes in order: an active caption drag first, then capture,
    // then the deepest child window under the pointer.
    void OnPointer(HWND target, const backend::PointerEvent& pe) override {
        State& s = S();
        std::lock_guard lk(s.mu);
        InputEvent ev{};
        ev.kind = InputEvent::Kind::Pointer;
        ev.pointer = pe;
        ev.time = NowMs();
        if (pe.kind == backend::PointerKind::Down) {
            s.buttons |= ButtonBit(pe.button);
        } else if (pe.kind == backend::PointerKind::Up) {
            s.buttons &= ~ButtonBit(pe.button);
        }
        ev.keys = s.buttons;
        // A layer drag takes every pointer event, with no capture check and no hit test.
        // ProcessInput moves the window from these events.
        if (s.drag.active) {
            PushLocked(s.drag.hwnd, ev);
            return;
        }
        HWND dest = s.capture;
        if (!dest) {
            // The window the backend named is used only while it is still known. Otherwise the
            // top-level window under the screen point is looked up instead.
            HWND top = target && FindLocked(target) ? target : TopLevelAtLocked(pe.screen);
            dest = top ? DeepestChildAtLocked(top, pe.screen) : nullptr;
        }
        if (!dest) {
            // Nothing under the pointer: only a caption drag that is about to
            // start from an earlier press can use it.
            if (s.pressTarget) {
                ev.outside = true;
                PushLocked(s.pressTarget, ev);
            }
            // Once the last button is up, the press target is forgotten, so later events outside
            // every window are no longer forwarded.
            if (pe.kind == backend::PointerKind::Up && !s.buttons) {
                s.pressTarget = nullptr;
            }
            return;
        }
        if (pe.kind == backend::PointerKind::Down) {
            auto& lc = s.lastClick;
            // Example: a press at (100,100) at t=1000 is followed by a press at (102,99) at t=1400
            // on the same window and button. The gap is 400 <= 500, dx is 2 and dy is 1, so it is
            // a double click. Clearing lc.hwnd makes a quick third press start a new pair.
            if (lc.hwnd == dest && lc.button == pe.button && ev.time - lc.time <= kDoubleClickMs &&
                std::abs(lc.pt.x - pe.screen.x) <= 2 && std::abs(lc.pt.y - pe.screen.y) <= 2) {
                ev.doubleClick = true;
                lc.hwnd = nullptr;
            } else {
                lc = {dest, pe.button, ev.time, pe.screen};
            }
            // Moves and the release that happen outside every window still reach this window,
            // flagged as outside.
            s.pressTarget = dest;
        } else if (pe.kind == backend::PointerKind::Up && !s.buttons) {
            s.pressTarget = nullptr;
        }
        PushLocked(dest, ev);
    }

    void OnKey(UINT vk, bool down, bool alt) override {
        State& s = S();
        std::lock_guard lk(s.mu);
        HWND fg = s.foreground;
        auto w = fg ? FindLocked(fg) : nullptr;
        if (!w) {
            return;
        }
        // The key goes to the focus window of the foreground window's queue, or to the foreground
        // window itself when that queue has no focus.
        HWND target = w->queue->focus ? w->queue->focus : fg;
        InputEvent ev{};
        ev.kind = InputEvent::Kind::Key;
        ev.keyMessage = alt ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
        ev.vk = vk;
        // Builds the key data: a repeat count of 1, bit 29 set when Alt is held, and bits 30 and
        // 31 set on a release. For example, an Alt key release gives 1 | 1<<29 | 3<<30.
        ev.keyData = 1 | (alt ? (1 << 29) : 0) | (down ? 0 : (3u << 30));
        ev.time = NowMs();
        PushLocked(target, ev);
    }

    void OnCloseRequest(HWND hwnd) override {
        std::lock_guard lk(S().mu);
        InputEvent ev{};
        ev.kind = InputEvent::Kind::Close;
        ev.time = NowMs();
        PushLocked(hwnd, ev);
    }

    void OnMovedByDesktop(HWND hwnd, POINT topLeft) override {
        std::lock_guard lk(S().mu);
        if (auto w = FindLocked(hwnd)) {
            // lParam packs each coordinate truncated to 16 bits, while pt keeps the full top-left
            // point.
            w->queue->posted.push_back(
                MSG{hwnd, kInternalMove, 0,
                    MAKELPARAM(static_cast<WORD>(topLeft.x), static_cast<WORD>(topLeft.y)), NowMs(),
                    topLeft});
            WakeLocked(*w->queue);
        }
    }

    void OnMinimizedByDesktop(HWND hwnd, bool minimized) override {
        // Posted, so the minimize or restore runs as a system command on the window's own thread.
        PostMessageW(hwnd, WM_SYSCOMMAND, minimized ? SC_MINIMIZE : SC_RESTORE, 0);
    }

    void OnActivatedByDesktop(HWND hwnd, bool active) override {
        // Only gaining activation is forwarded; losing it is ignored here.
        if (active) {
            PostMessageW(hwnd, kInternalShow, kActivatedByDesktop, 0);
        }
    }

    // Posted, not sent: the tray host does not wait for the owner, whose
    // handler may well run a menu in a nested loop.
    void OnTrayEvent(HWND owner, UINT id, UINT callbackMessage, UINT mouseMessage,
                     POINT screen) override {
        // A zero callback message asks for no notifications, so nothing is posted.
        if (!callbackMessage) {
            return;
        }
        std::lock_guard lk(S().mu);
        auto w = FindLocked(owner);
        if (!w || !w->queue->alive) {
            return;
        }
        MSG m{owner, callbackMessage, id, static_cast<LPARAM>(mouseMessage), NowMs(), screen};
        w->queue->posted.push_back(m);
        // At most kMaxTrayPointers callbacks are remembered, oldest dropped first. With 8 pending,
        // a ninth evicts the first, and TrayPointerScope then finds no point for that one.
        if (trayPointers.size() >= kMaxTrayPointers) {
            trayPointers.pop_front();
        }
        trayPointers.push_back(m);
        trayPointerCount = trayPointers.size();
        WakeLocked(*w->queue);
    }

    // Callbacks posted and not yet dispatched (under S().mu); a few at most,
    // since a callback that nobody dispatches is forgotten after a while.
    static constexpr size_t kMaxTrayPointers = 8;
    std::deque<MSG> trayPointers;
    // Mirrors trayPointers.size(), so TrayPointerScope can skip the lock when nothing is pending.
    std::atomic<size_t> trayPointerCount{0};
};

Sink g_sink;
// A per-thread cursor override set by TrayPointerScope. While it is set, GetCursorPos reports the
// tray event's point instead of the live pointer.
thread_local bool t_cursorSet = false;
thread_local POINT t_cursor{};
}  // namespace

void BecomeDisplayThread() {
    auto q = CurrentQueue();
    std::lock_guard lk(S().mu);
    q->onDisplay = true;
}

// Saves the previous override, which the destructor restores, so scopes nest. The message is
// matched field by field against the pending callbacks, and the match is removed, so each recorded
// point is used once.
TrayPointerScope::TrayPointerScope(const MSG& msg) : set_(t_cursorSet), saved_(t_cursor) {
    t_cursorSet = false;
    if (g_sink.trayPointerCount == 0) {
        return;
    }
    std::lock_guard lk(S().mu);
    auto& pending = g_sink.trayPointers;
    auto it = std::find_if(pending.begin(), pending.end(), [&](const MSG& m) {
        return m.hwnd == msg.hwnd && m.message == msg.message && m.wParam == msg.wParam &&
               m.lParam == msg.lParam && m.pt.x == msg.pt.x && m.pt.y == msg.pt.y;
    });
    if (it != pending.end()) {
        t_cursorSet = true;
        t_cursor = it->pt;
        pending.erase(it);
        g_sink.trayPointerCount = pending.size();
    }
}

TrayPointerScope::~TrayPointerScope() {
    t_cursorSet = set_;
    t_cursor = saved_;
}

backend::EventSink& WindowManagerSink() {
    return g_sink;
}

// A native window first asks the backend to run the move. If it is not native or the backend
// refuses, a layer drag is recorded, and OnPointer and ProcessInput carry it out until the left
// button is released.
void BeginLayerDrag(HWND root, POINT screen) {
    auto win = Find(root);
    if (!win) {
        return;
    }
    if (!(GetWindowLongW(root, GWL_EXSTYLE) & WS_EX_NOACTIVATE)) {
        SetActiveWindow(root);
    }
    bool native;
    {
        std::lock_guard lk(S().mu);
        native = win->native;
    }
    if (native && backend::Get().BeginMoveDrag(root, screen)) {
        // The desktop takes the rest of the press: its release never comes here.
        std::lock_guard lk(S().mu);
        // Without this, later events would carry MK_LBUTTON as if the button were still held, and
        // outside moves would keep going to the old press target.
        S().buttons &= ~static_cast<WPARAM>(MK_LBUTTON);
        S().pressTarget = nullptr;
        return;
    }
    auto q = CurrentQueue();
    {
        std::lock_guard lk(S().mu);
        if (!(q->inputKeys & MK_LBUTTON)) {
            return;  // the press that started it has already ended
        }
        // Records the start point and rect; each move offsets the rect by the pointer's travel
        // from that point.
        S().drag = {true, root, screen, win->rect};
    }
    SendMessageW(root, WM_ENTERSIZEMOVE, 0, 0);
}

// Ends the drag only when it belongs to hwnd. WM_EXITSIZEMOVE is sent after the lock is released,
// and only once, so a repeated call sends nothing.
void EndDragFor(HWND hwnd) {
    bool ended = false;
    {
        std::lock_guard lk(S().mu);
        if (S().drag.active && S().drag.hwnd == hwnd) {
            S().drag.active = false;
            ended = true;
        }
    }
    if (ended) {
        SendMessageW(hwnd, WM_EXITSIZEMOVE, 0, 0);
    }
}

// Returns true with *out filled when the caller should dispatch a message. Returns false when the
// event was handled here (close or drag) or was dropped.
bool ProcessInput(const InputEvent& ev, MSG* out) {
    State& s = S();
    HWND h = ev.target;
    if (ev.kind == InputEvent::Kind::Close) {
        if (IsWindow(h)) {
            SendMessageW(h, WM_SYSCOMMAND, SC_CLOSE, 0);
        }
        return false;
    }
    if (ev.kind == InputEvent::Kind::Key) {
        if (!IsWindow(h)) {
            return false;
        }
        *out = MSG{h, ev.keyMessage, ev.vk, ev.keyData, ev.time, {}};
        return true;
    }
    const auto& pe = ev.pointer;
    {
        std::unique_lock lk(s.mu);
        // Keeps this thread's view of the held buttons, which BeginLayerDrag checks.
        CurrentQueue()->inputKeys = ev.keys;
        // Example: with a start rect at left 100, top 50 and a start point of (300,60), the
        // pointer at (320,75) moves the window to (120,65). The lock is released before
        // SetWindowPos and SendMessageW, since either may reach code that takes S().mu.
        if (s.drag.active && RootLocked(h) == s.drag.hwnd) {
            HWND root = s.drag.hwnd;
            RECT start = s.drag.startRect;
            POINT from = s.drag.start;
            // Only a left release ends the drag; other button events during it are swallowed.
            bool end = pe.kind == backend::PointerKind::Up && pe.button == backend::Button::Left;
            if (end) {
                s.drag.active = false;
            }
            lk.unlock();
            if (pe.kind == backend::PointerKind::Move || end) {
                SetWindowPos(root, nullptr, start.left + pe.screen.x - from.x,
                             start.top + pe.screen.y - from.y, 0, 0,
                             SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            }
            if (end) {
                SendMessageW(root, WM_EXITSIZEMOVE, 0, 0);
            }
            return false;
        }
    }
    if (ev.outside) {
        return false;
    }
    auto win = Find(h);
    if (!win) {
        return false;
    }
    bool captured;
    {
        std::lock_guard lk(s.mu);
        captured = s.capture == h;
    }
    // A second quick press becomes a DBLCLK message only when the window class has CS_DBLCLKS.
    UINT clientMsg = ClientMessage(pe, false);
    if (pe.kind == backend::PointerKind::Down && ev.doubleClick &&
        (win->cls->wc.style & CS_DBLCLKS)) {
        clientMsg = ClientMessage(pe, true);
    }
    LRESULT hit = HTCLIENT;
    // Under capture there is no hit test: the event counts as client area, so the captured window
    // gets client coordinates even outside its bounds.
    if (!captured) {
        hit = SendMessageW(
            h, WM_NCHITTEST, 0,
            MAKELPARAM(static_cast<WORD>(pe.screen.x), static_cast<WORD>(pe.screen.y)));
        // HTTRANSPARENT drops every event. HTNOWHERE drops everything but moves, and such a move
        // goes on to become WM_NCMOUSEMOVE with wParam HTNOWHERE.
        if (hit == HTTRANSPARENT || hit == HTNOWHERE) {
            if (hit == HTNOWHERE && pe.kind != backend::PointerKind::Move) {
                return false;
            }
            if (hit == HTTRANSPARENT) {
                return false;
            }
        }
    }
    if (pe.kind == backend::PointerKind::Down && !captured) {
        HWND root = GetAncestor(h, GA_ROOT);
        if (root && GetActiveWindow() != root &&
            !(GetWindowLongW(root, GWL_EXSTYLE) & WS_EX_NOACTIVATE)) {
            LRESULT ma =
                SendMessageW(h, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(root),
                             MAKELPARAM(static_cast<WORD>(hit), static_cast<WORD>(clientMsg)));
            // Results 1 and 2 activate the root; results 2 and 4 also drop the click.
            if (ma == 1 || ma == 2) {
                SetActiveWindow(root);
            }
            if (ma == 2 || ma == 4) {
                return false;  // activate-and-eat / no-activate-and-eat
            }
        }
    }
    // Lets the window pick the cursor for the hit area; this is skipped under capture and for the
    // wheel.
    if (!captured && pe.kind != backend::PointerKind::Wheel) {
        SendMessageW(h, WM_SETCURSOR, reinterpret_cast<WPARAM>(h),
                     MAKELPARAM(static_cast<WORD>(hit), static_cast<WORD>(clientMsg)));
    }
    // The handlers sent above may have destroyed the window.
    if (!IsWindow(h)) {
        return false;
    }
    // The wheel message carries the key mask in the low word of wParam, the delta in the high
    // word, and screen coordinates rather than client ones in lParam.
    if (pe.kind == backend::PointerKind::Wheel) {
        *out = MSG{h,
                   WM_MOUSEWHEEL,
                   MAKEWPARAM(static_cast<WORD>(ev.keys), static_cast<WORD>(pe.wheelDelta)),
                   MAKELPARAM(static_cast<WORD>(pe.screen.x), static_cast<WORD>(pe.screen.y)),
                   ev.time,
                   pe.screen};
        return true;
    }
    if (captured || hit == HTCLIENT) {
        POINT c = pe.screen;
        ScreenToClient(h, &c);
        *out = MSG{h,       clientMsg,
                   ev.keys, MAKELPARAM(static_cast<WORD>(c.x), static_cast<WORD>(c.y)),
                   ev.time, pe.screen};
    } else {
        // Nonclient messages sit at the same offset from WM_NCMOUSEMOVE as client messages do from
        // WM_MOUSEMOVE. For example, WM_LBUTTONDOWN, which is WM_MOUSEMOVE + 1, becomes
        // WM_NCLBUTTONDOWN.
        UINT ncMsg = clientMsg - WM_MOUSEMOVE + WM_NCMOUSEMOVE;
        *out = MSG{h,
                   ncMsg,
                   static_cast<WPARAM>(hit),
                   MAKELPARAM(static_cast<WORD>(pe.screen.x), static_cast<WORD>(pe.screen.y)),
                   ev.time,
                   pe.screen};
    }
    return true;
}

}  // namespace platform::user

using namespace platform::user;
namespace backend = platform::backend;

// When FindOwn yields nothing, nothing changes and null is returned. The previous holder is
// returned only if it belongs to the same thread as hwnd. It is told by WM_CAPTURECHANGED, sent
// after the lock is released. A native root also grabs the backend pointer.
HWND SetCapture(HWND hwnd) {
    auto win = FindOwn(hwnd);
    if (!win) {
        return nullptr;
    }
    HWND old;
    bool oldOurs;
    {
        std::lock_guard lk(S().mu);
        old = S().capture;
        auto ow = old ? FindLocked(old) : nullptr;
        oldOurs = ow && ow->threadId == win->threadId;
        S().capture = hwnd;
        HWND root = RootLocked(hwnd);
        auto rw = FindLocked(root);
        if (rw && rw->native) {
            backend::Get().GrabPointer(root);
        }
    }
    if (old && old != hwnd && IsWindow(old)) {
        SendMessageW(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
    }
    return oldOurs ? old : nullptr;
}

BOOL ReleaseCapture() {
    HWND old;
    {
        std::lock_guard lk(S().mu);
        old = S().capture;
        auto ow = old ? FindLocked(old) : nullptr;
        // A thread that does not own the capture leaves it untouched yet still gets TRUE.
        if (!ow || ow->threadId != CurrentThreadId()) {
            return TRUE;
        }
        S().capture = nullptr;
        auto rw = FindLocked(RootLocked(old));
        if (rw && rw->native) {
            backend::Get().UngrabPointer();
        }
    }
    SendMessageW(old, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

HWND GetCapture() {
    std::lock_guard lk(S().mu);
    auto w = S().capture ? FindLocked(S().capture) : nullptr;
    // A capture held by another thread's window reads as null.
    return w && w->threadId == CurrentThreadId() ? S().capture : nullptr;
}

BOOL GetCursorPos(LPPOINT point) {
    if (!point) {
        return FALSE;
    }
    *point = t_cursorSet ? t_cursor : backend::Get().PointerPosition();
    return TRUE;
}

namespace {
struct CursorObject {
    int id;
    backend::CursorShape shape;
};

// Several ids share one shape, and any id not listed here fails to load.
CursorObject g_cursors[] = {
    {32512, backend::CursorShape::Arrow},   {32513, backend::CursorShape::IBeam},
    {32514, backend::CursorShape::Wait},    {32515, backend::CursorShape::Cross},
    {32642, backend::CursorShape::SizeAll}, {32643, backend::CursorShape::SizeAll},
    {32644, backend::CursorShape::SizeWE},  {32645, backend::CursorShape::SizeNS},
    {32646, backend::CursorShape::SizeAll}, {32648, backend::CursorShape::No},
    {32649, backend::CursorShape::Hand},    {32650, backend::CursorShape::Wait},
};
}  // namespace

HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name) {
    if (instance || !IS_INTRESOURCE(name)) {
        // Cursors of the program's own resources are not used.
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    // Handles are addresses of table entries, so loading the same id twice gives the same handle.
    int id = static_cast<int>(reinterpret_cast<std::uintptr_t>(name));
    for (auto& c : g_cursors) {
        if (c.id == id) {
            return reinterpret_cast<HCURSOR>(&c);
        }
    }
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}

HCURSOR SetCursor(HCURSOR cursor) {
    HCURSOR old;
    {
        std::lock_guard lk(S().mu);
        old = S().cursor;
        // An unchanged cursor returns early, without calling the backend.
        if (old == cursor) {
            return old;
        }
        S().cursor = cursor;
    }
    auto* c = reinterpret_cast<CursorObject*>(cursor);
    bool known = false;
    // Checks membership by address alone, so c->shape is read only for a handle from this table. A
    // null cursor hides the pointer; an unknown handle shows the arrow.
    for (auto& k : g_cursors) {
        known = known || &k == c;
    }
    backend::Get().SetCursorShape(!cursor ? backend::CursorShape::Hidden
                                  : known ? c->shape
                                          : backend::CursorShape::Arrow);
    return old;
}
