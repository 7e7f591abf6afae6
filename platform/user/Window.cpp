// Window objects: classes, creation, destruction, window data and text.
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/api/errors.h"
#include "platform/api/text.h"
#include "platform/user/Remote.h"
#include "platform/user/WindowManager.h"

namespace platform::user {

namespace {
// Error codes that the class and window functions below report through SetLastError when a lookup
// or a parent check fails.
constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;
constexpr DWORD ERROR_CLASS_DOES_NOT_EXIST = 1411;
constexpr DWORD ERROR_CANNOT_FIND_WND_CLASS = 1407;
constexpr DWORD ERROR_INVALID_PARENT = 1421;
constexpr DWORD ERROR_INVALID_INDEX_VALUE = 1413;

// Drops the calling thread's queue and windows when the thread ends, and
// answers every message still waiting for it, so no sender hangs.
struct QueueHolder {
    // Set by CurrentQueue the first time the thread needs a queue. A thread that never does leaves
    // it empty, and the destructor then returns at once.
    std::shared_ptr<ThreadQueue> queue;
    ~QueueHolder();
};
// One holder per thread. Its destructor runs when the thread exits, which ties the queue and the
// thread's windows to the thread's lifetime.
thread_local QueueHolder t_holder;

// Declared ahead because the holder's destructor below calls it before its definition.
void DetachWindowLocked(State& s, Window& win);

// Under the lock it marks the queue dead and completes each pending sent message with result 0,
// waking its sender. It then detaches every window the thread owns and removes the queue from the
// table. No WM_DESTROY or WM_NCDESTROY is sent: the windows just vanish.
QueueHolder::~QueueHolder() {
    if (!queue) {
        return;
    }
    State& s = S();
    std::vector<std::shared_ptr<Window>> dropped;
    {
        std::lock_guard lk(s.mu);
        queue->alive = false;
        for (auto& sm : queue->incoming) {
            sm->done = true;
            sm->result = 0;
            WakeLocked(*sm->sender);
        }
        queue->incoming.clear();
        // Windows are collected first and detached in a second loop, because DetachWindowLocked
        // erases from s.windows and would break this iteration.
        for (auto& [key, win] : s.windows) {
            if (win->threadId == queue->threadId) {
                dropped.push_back(win);
            }
        }
        for (auto& win : dropped) {
            DetachWindowLocked(s, *win);
        }
        s.queues.erase(queue->threadId);
    }
    // The backend is called only after mu is released. The shared_ptrs in dropped keep each Window
    // alive here, though no table holds it anymore.
    for (auto& win : dropped) {
        if (win->native) {
            backend::Get().DestroyWindow(win->hwnd);
        }
    }
}

// The window table is keyed by the handle's integer value.
std::uintptr_t Key(HWND h) {
    return reinterpret_cast<std::uintptr_t>(h);
}

// Removes a window from every table; no messages are sent.
void DetachWindowLocked(State& s, Window& win) {
    // The caller must hold s.mu. The Window object itself survives for as long as any shared_ptr
    // (a caller's, or one inside a running CallProc) still refers to it.
    s.windows.erase(Key(win.hwnd));
    std::erase(s.topLevels, win.hwnd);
    if (win.parent) {
        if (auto p = FindLocked(win.parent)) {
            std::erase(p->children, win.hwnd);
        }
    }
    if (win.queue) {
        // Pending timers and posted messages for the window are discarded, so none is delivered to
        // a handle that no longer resolves.
        std::erase_if(win.queue->timers, [&](const Timer& t) { return t.hwnd == win.hwnd; });
        std::erase_if(win.queue->posted, [&](const MSG& m) { return m.hwnd == win.hwnd; });
        if (win.queue->active == win.hwnd) {
            win.queue->active = nullptr;
        }
        if (win.queue->focus == win.hwnd) {
            win.queue->focus = nullptr;
        }
    }
    if (s.capture == win.hwnd) {
        s.capture = nullptr;
    }
    if (s.foreground == win.hwnd) {
        s.foreground = nullptr;
    }
    if (s.pressTarget == win.hwnd) {
        s.pressTarget = nullptr;
    }
    if (s.lastClick.hwnd == win.hwnd) {
        s.lastClick.hwnd = nullptr;
    }
    if (s.drag.active && s.drag.hwnd == win.hwnd) {
        s.drag.active = false;
    }
}
}  // namespace

// Runs when the last shared_ptr drops, which may be well after DetachWindowLocked. It frees the
// cairo surfaces the window owns.
Window::~Window() {
    if (surface) {
        cairo_surface_destroy(surface);
    }
    if (layeredImage) {
        cairo_surface_destroy(layeredImage);
    }
}

// Every shared table and the mutex mu live here. Functions named ...Locked read these tables
// without taking mu, so their callers hold it.
State& S() {
    static State* state = new State();  // never destroyed: threads may outlive statics
    return *state;
}

// The kernel thread id from gettid, narrowed to DWORD. It keys S().queues and fills each window's
// threadId.
DWORD CurrentThreadId() {
    return static_cast<DWORD>(::syscall(SYS_gettid));
}

DWORD NowMs() {
    return static_cast<DWORD>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
            .count());
}

// Creates the thread's queue lazily and registers it under mu. t_holder is per thread, so testing
// it without the lock involves no other thread.
std::shared_ptr<ThreadQueue> CurrentQueue() {
    if (!t_holder.queue) {
        auto q = std::make_shared<ThreadQueue>();
        q->threadId = CurrentThreadId();
        std::lock_guard lk(S().mu);
        S().queues[q->threadId] = q;
        t_holder.queue = q;
    }
    return t_holder.queue;
}

// Returns null for an unknown handle. It does not set an error; the ...OrFail variants do.
std::shared_ptr<Window> FindLocked(HWND hwnd) {
    auto& w = S().windows;
    auto it = w.find(Key(hwnd));
    if (it == w.end()) {
        return nullptr;
    }
    return it->second;
}

// A null handle returns before the lock is taken.
std::shared_ptr<Window> Find(HWND hwnd) {
    if (!hwnd) {
        return nullptr;
    }
    std::lock_guard lk(S().mu);
    return FindLocked(hwnd);
}

// Only sets the error on failure; a success leaves the last error unchanged.
std::shared_ptr<Window> FindOrFailLocked(HWND hwnd) {
    auto win = FindLocked(hwnd);
    if (!win) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    }
    return win;
}

std::shared_ptr<Window> FindOrFail(HWND hwnd) {
    auto win = Find(hwnd);
    if (!win) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    }
    return win;
}

// Only the thread that created a window may use it here. Any other thread gets null with
// ERROR_ACCESS_DENIED, so DestroyWindow works only on the caller's own windows.
std::shared_ptr<Window> FindOwn(HWND hwnd) {
    auto win = FindOrFail(hwnd);
    if (!win) {
        return nullptr;
    }
    if (win->threadId != CurrentThreadId()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return win;
}

// Notifies every waiter on the queue's condition variable. When onDisplay is set it also calls the
// backend's Wake.
void WakeLocked(ThreadQueue& queue) {
    queue.cv.notify_all();
    if (queue.onDisplay) {
        backend::Get().Wake();
    }
}

// proc is read under mu because SetWindowLongPtrW with GWLP_WNDPROC may change it from another
// thread. The call itself runs unlocked, so a procedure can call back into functions that take the
// non-recursive mu. A null proc falls back to DefWindowProcW.
LRESULT CallProc(const std::shared_ptr<Window>& win, UINT msg, WPARAM wParam, LPARAM lParam) {
    WNDPROC proc;
    {
        std::lock_guard lk(S().mu);
        proc = win->proc;
    }
    if (!proc) {
        return DefWindowProcW(win->hwnd, msg, wParam, lParam);
    }
    return proc(win->hwnd, msg, wParam, lParam);
}

std::shared_ptr<WindowClass> FindClassLocked(LPCWSTR name) {
    auto& classes = S().classes;
    // An integer atom matches by atom number alone, in either kind of class.
    if (IS_INTRESOURCE(name)) {
        auto atom = static_cast<ATOM>(reinterpret_cast<std::uintptr_t>(name));
        for (auto& c : classes) {
            if (c->atom == atom) {
                return c;
            }
        }
        return nullptr;
    }
    const std::u16string_view wanted = View(name);
    // Classes of the program shadow the system's.
    for (int pass = 0; pass < 2; ++pass) {
        for (auto& c : classes) {
            if (c->system == (pass == 1) && EqualNoCase(c->name, wanted)) {
                return c;
            }
        }
    }
    return nullptr;
}

namespace {
// The name is copied into the class, and lpszClassName is repointed at that copy, so the caller's
// buffer may go away afterwards. The menu name is dropped, and each class takes the next atom from
// nextAtom.
void AddClassLocked(const WNDCLASSW& wc, bool system) {
    auto c = std::make_shared<WindowClass>();
    c->name = std::u16string(View(wc.lpszClassName));
    c->wc = wc;
    c->wc.lpszClassName = c->name.c_str();
    c->wc.lpszMenuName = nullptr;
    c->system = system;
    c->atom = S().nextAtom++;
    S().classes.push_back(c);
}

LRESULT DialogClassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefDlgProcW(hwnd, msg, wParam, lParam);
}
}  // namespace

// Runs once, on the first call from any entry point. It installs the window manager's event sink
// and registers the dialog class "#32770" and "ListBox" as system classes, which program classes
// may shadow.
void EnsureSystemClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        backend::SetEventSink(&WindowManagerSink());
        std::lock_guard lk(S().mu);
        WNDCLASSW dlg{};
        dlg.style = CS_DBLCLKS | CS_SAVEBITS;
        dlg.lpfnWndProc = &DialogClassProc;
        dlg.cbWndExtra = DLGWINDOWEXTRA;
        dlg.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        dlg.lpszClassName = u"#32770";
        AddClassLocked(dlg, true);
        WNDCLASSW lb{};
        lb.style = CS_DBLCLKS;
        lb.lpfnWndProc = &ListBoxProc;
        lb.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        lb.lpszClassName = u"ListBox";
        AddClassLocked(lb, true);
    });
}

// Each rect is relative to its parent, so the sum of lefts and tops up the chain gives screen
// coordinates. A child at (10,20) in a top-level at (100,100) yields (110,120). The walk stops at
// a parent that no longer exists.
POINT ClientOriginOnScreenLocked(const Window& win) {
    POINT p{win.rect.left, win.rect.top};
    HWND parent = win.parent;
    while (parent) {
        auto pw = FindLocked(parent);
        if (!pw) {
            break;
        }
        p.x += pw->rect.left;
        p.y += pw->rect.top;
        parent = pw->parent;
    }
    return p;
}

// Visible only if the window and every ancestor carry WS_VISIBLE. A missing ancestor counts as
// hidden. hold keeps the ancestor alive while w points into it.
bool IsVisibleLocked(const Window& win) {
    const Window* w = &win;
    std::shared_ptr<Window> hold;
    while (true) {
        if (!(w->style & WS_VISIBLE)) {
            return false;
        }
        if (!w->parent) {
            return true;
        }
        hold = FindLocked(w->parent);
        if (!hold) {
            return false;
        }
        w = hold.get();
    }
}

// Follows parents only, not owners. It returns null for an unknown handle.
HWND RootLocked(HWND hwnd) {
    auto w = FindLocked(hwnd);
    while (w && w->parent) {
        auto p = FindLocked(w->parent);
        if (!p) {
            break;
        }
        w = p;
    }
    return w ? w->hwnd : nullptr;
}

// Example: B sits at (40,40), size 30x30, inside A, and A sits at (10,10), size 50x50, inside the
// root. The first loop gives an origin of (50,50) and vis (50,50,80,80). Clipping by A at
// (10,10,60,60) leaves (50,50,60,60), and the root's rectangle at (0,0) is applied last.
RECT VisibleClientInRootLocked(const Window& win, POINT* originInRoot) {
    // Walk up, intersecting with each ancestor's client area.
    POINT origin{0, 0};
    RECT vis{0, 0, win.rect.right - win.rect.left, win.rect.bottom - win.rect.top};
    const Window* w = &win;
    std::shared_ptr<Window> hold;
    while (w->parent) {
        origin.x += w->rect.left;
        origin.y += w->rect.top;
        hold = FindLocked(w->parent);
        if (!hold) {
            break;
        }
        w = hold.get();
    }
    OffsetRect(&vis, origin.x, origin.y);
    // Clip by ancestors' client rectangles, each in root coordinates.
    hold = win.parent ? FindLocked(win.parent) : nullptr;
    // o starts at the parent's origin in root coordinates and moves up one ancestor per step.
    POINT o = origin;
    o.x -= win.rect.left;
    o.y -= win.rect.top;
    while (hold) {
        RECT pr{o.x, o.y, o.x + hold->rect.right - hold->rect.left,
                o.y + hold->rect.bottom - hold->rect.top};
        IntersectRect(&vis, &vis, &pr);
        if (!hold->parent) {
            break;
        }
        o.x -= hold->rect.left;
        o.y -= hold->rect.top;
        hold = FindLocked(hold->parent);
    }
    if (originInRoot) {
        *originInRoot = origin;
    }
    return vis;
}

}  // namespace platform::user

using namespace platform::user;
using platform::View;

ATOM RegisterClassW(const WNDCLASSW* wc) {
    EnsureSystemClasses();
    // Null, atom-form and empty names are rejected.
    if (!wc || !wc->lpszClassName || IS_INTRESOURCE(wc->lpszClassName) ||
        View(wc->lpszClassName).empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::lock_guard lk(S().mu);
    auto existing = FindClassLocked(wc->lpszClassName);
    // An existing program class blocks the new one. An existing system class does not: the new
    // class shadows it through FindClassLocked's first pass.
    if (existing && !existing->system) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    AddClassLocked(*wc, false);
    return S().classes.back()->atom;
}

// The instance argument is ignored. The copied lpszMenuName is always null, because AddClassLocked
// cleared it.
BOOL GetClassInfoW(HINSTANCE, LPCWSTR className, LPWNDCLASSW wc) {
    EnsureSystemClasses();
    if (!wc || !className) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard lk(S().mu);
    auto c = FindClassLocked(className);
    if (!c) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    *wc = c->wc;
    // The name stays valid as long as the class exists; callers replace it.
    wc->lpszClassName = c->name.c_str();
    return TRUE;
}

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x,
                     int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param) {
    EnsureSystemClasses();
    // Obtained before taking mu, because CurrentQueue locks mu itself.
    auto queue = CurrentQueue();
    State& s = S();
    auto win = std::make_shared<Window>();
    {
        std::lock_guard lk(s.mu);
        auto cls = className ? FindClassLocked(className) : nullptr;
        if (!cls) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        // A message-only window gets no parent link and stays out of topLevels.
        bool messageOnly = parent == HWND_MESSAGE;
        std::shared_ptr<Window> parentWin;
        if (parent && !messageOnly) {
            parentWin = FindOrFailLocked(parent);
            if (!parentWin) {
                return nullptr;
            }
        }
        // WS_CHILD requires a real parent, except for a message-only window.
        if ((style & WS_CHILD) && !parentWin && !messageOnly) {
            SetLastError(ERROR_INVALID_PARENT);
            return nullptr;
        }
        // The low 22 bits of the pid go above bit 32 and the counter fills the low half. With pid
        // 4660 and nextHandle 6, the handle is (4660<<32)|6.
        const auto pid = static_cast<std::uintptr_t>(::getpid()) & 0x3FFFFF;
        win->hwnd = reinterpret_cast<HWND>((pid << 32) | s.nextHandle);
        s.nextHandle += 2;
        win->cls = cls;
        win->queue = queue;
        win->threadId = queue->threadId;
        win->proc = cls->wc.lpfnWndProc;
        win->messageOnly = messageOnly;
        // WS_VISIBLE is held back until the creation messages are done. ShowWindow applies it at
        // the end only if the caller asked for it.
        win->style = style & ~WS_VISIBLE;
        win->exStyle = exStyle;
        win->text = std::u16string(View(windowName));
        win->instance = instance;
        // Window extra bytes start zeroed, and a negative cbWndExtra counts as 0.
        win->extra.assign(static_cast<size_t>(std::max(0, cls->wc.cbWndExtra)), 0);
        // For a child, the menu argument is its control id. A non-child given a parent gets the
        // root of that parent as its owner instead.
        if (parentWin && (style & WS_CHILD)) {
            win->parent = parent;
            win->id = reinterpret_cast<UINT_PTR>(menu);
        } else if (parentWin) {
            // A top-level window's "parent" is its owner, always a top-level window.
            win->owner = RootLocked(parent);
        }
        // Only x is tested, but y is replaced too: 0,0 for a child and 100,100 otherwise. Default
        // size is 640x480 for a top-level and 0x0 for a child or a message-only window.
        if (x == CW_USEDEFAULT) {
            x = win->parent ? 0 : 100;
            y = win->parent ? 0 : 100;
        }
        if (width == CW_USEDEFAULT) {
            width = win->parent || messageOnly ? 0 : 640;
            height = win->parent || messageOnly ? 0 : 480;
        }
        // A negative width or height clamps to an empty rectangle.
        win->rect = {x, y, x + std::max(0, width), y + std::max(0, height)};
        s.windows[reinterpret_cast<std::uintptr_t>(win->hwnd)] = win;
        if (win->parent) {
            parentWin->children.push_back(win->hwnd);
        } else if (!messageOnly) {
            // New top-levels go to the front, so FindLocalWindow finds the newest match first and
            // GW_HWNDNEXT moves toward older windows.
            s.topLevels.insert(s.topLevels.begin(), win->hwnd);
        }
    }
    // cs carries the final rectangle but the caller's original style, WS_VISIBLE included.
    CREATESTRUCTW cs{};
    cs.lpCreateParams = param;
    cs.hInstance = instance;
    cs.hMenu = menu;
    cs.hwndParent = parent;
    cs.x = win->rect.left;
    cs.y = win->rect.top;
    cs.cx = win->rect.right - win->rect.left;
    cs.cy = win->rect.bottom - win->rect.top;
    cs.style = static_cast<LONG>(style);
    cs.lpszName = windowName;
    cs.lpszClass = className;
    cs.dwExStyle = exStyle;
    HWND h = win->hwnd;
    // The window is already in every table at this point, so a refusal goes through the full
    // DestroyWindow path.
    if (!CallProc(win, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
        DestroyWindow(h);
        return nullptr;
    }
    if (CallProc(win, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(h);
        return nullptr;
    }
    // The procedure may have destroyed the window during its creation messages.
    if (!IsWindow(h)) {
        return nullptr;
    }
    // The rect is reread because creation handlers may have moved or resized the window.
    RECT r;
    {
        std::lock_guard lk(s.mu);
        r = win->rect;
    }
    CallProc(win, WM_SIZE, SIZE_RESTORED, MAKELPARAM(r.right - r.left, r.bottom - r.top));
    CallProc(win, WM_MOVE, 0, MAKELPARAM(r.left, r.top));
    // Only real top-level windows start the remote server.
    if (!win->parent && !win->messageOnly) {
        remote::EnsureServer();
    }
    if ((style & WS_VISIBLE) && IsWindow(h)) {
        ShowWindow(h, SW_SHOW);
    }
    // Checked again because WM_SIZE, WM_MOVE or ShowWindow handlers may have destroyed the window.
    return IsWindow(h) ? h : nullptr;
}

namespace {
// WM_DESTROY goes parent first, WM_NCDESTROY children first.
void SendDestroy(const std::shared_ptr<Window>& win) {
    // The child list is copied under mu and released before recursing, since procedures run
    // unlocked and may change children. Children already gone are skipped.
    CallProc(win, WM_DESTROY, 0, 0);
    std::vector<HWND> kids;
    {
        std::lock_guard lk(S().mu);
        kids = win->children;
    }
    for (HWND k : kids) {
        if (auto kw = Find(k)) {
            SendDestroy(kw);
        }
    }
}

// Children get WM_NCDESTROY before their parent. Each window is detached only after its own
// message, and its native window is destroyed outside mu.
void SendNcDestroy(const std::shared_ptr<Window>& win) {
    std::vector<HWND> kids;
    {
        std::lock_guard lk(S().mu);
        kids = win->children;
    }
    for (HWND k : kids) {
        if (auto kw = Find(k)) {
            SendNcDestroy(kw);
        }
    }
    CallProc(win, WM_NCDESTROY, 0, 0);
    bool native;
    {
        std::lock_guard lk(S().mu);
        DetachWindowLocked(S(), *win);
        native = win->native;
        // native is cleared under mu, so the backend's DestroyWindow is reached once for this
        // window.
        win->native = false;
    }
    if (native) {
        platform::backend::Get().DestroyWindow(win->hwnd);
    }
}

// The caller holds mu. The whole subtree is flagged, so a nested DestroyWindow on any window in it
// returns TRUE at once, and FindLocalWindow skips them.
void MarkDestroying(Window& win) {
    win.destroying = true;
    for (HWND k : win.children) {
        if (auto kw = FindLocked(k)) {
            MarkDestroying(*kw);
        }
    }
}
}  // namespace

BOOL DestroyWindow(HWND hwnd) {
    auto win = FindOwn(hwnd);
    if (!win) {
        return FALSE;
    }
    std::vector<HWND> owned;
    bool wasActive;
    HWND owner;
    {
        std::lock_guard lk(S().mu);
        // A reentrant call, for example from a WM_DESTROY handler, succeeds without doing
        // anything.
        if (win->destroying) {
            return TRUE;
        }
        MarkDestroying(*win);
        // Owned windows are found by scanning for owner == hwnd. Each is destroyed through its own
        // DestroyWindow, which succeeds only on the calling thread.
        for (auto& [k, w] : S().windows) {
            if (w->owner == hwnd && !w->destroying) {
                owned.push_back(w->hwnd);
            }
        }
        // Captured now, because DetachWindowLocked clears queue->active before activation could be
        // handed on.
        wasActive = win->queue->active == hwnd;
        owner = win->owner;
    }
    // Owned windows go first, as on the platform.
    for (HWND o : owned) {
        DestroyWindow(o);
    }
    // Capture is released if it lies anywhere in the subtree being destroyed.
    if (GetCapture() == hwnd || IsChild(hwnd, GetCapture())) {
        ReleaseCapture();
    }
    EndDragFor(hwnd);
    bool visible = IsWindowVisible(hwnd);
    if (visible) {
        ShowWindow(hwnd, SW_HIDE);
    }
    SendDestroy(win);
    SendNcDestroy(win);
    // Activation passes to the owner only if this window was active and the owner still exists.
    if (wasActive && owner && IsWindow(owner)) {
        SetActiveWindow(owner);
    }
    return TRUE;
}

BOOL IsWindow(HWND hwnd) {
    // A failed remote query counts as no window.
    if (remote::IsForeign(hwnd)) {
        return remote::IsWindow(hwnd).value_or(false) ? TRUE : FALSE;
    }
    std::lock_guard lk(S().mu);
    auto w = hwnd ? FindLocked(hwnd) : nullptr;
    return w != nullptr;
}

// Only the parent chain is followed; an owned window is not a child. A null handle on either side
// gives FALSE.
BOOL IsChild(HWND parent, HWND hwnd) {
    if (!parent || !hwnd) {
        return FALSE;
    }
    std::lock_guard lk(S().mu);
    auto w = FindLocked(hwnd);
    while (w && w->parent) {
        if (w->parent == parent) {
            return TRUE;
        }
        w = FindLocked(w->parent);
    }
    return FALSE;
}

// Returns the parent for a child and the owner for a top-level. Only an unknown handle sets an
// error.
HWND GetParent(HWND hwnd) {
    std::lock_guard lk(S().mu);
    auto w = FindOrFailLocked(hwnd);
    if (!w) {
        return nullptr;
    }
    return w->parent ? w->parent : w->owner;
}

HWND GetAncestor(HWND hwnd, UINT flags) {
    std::lock_guard lk(S().mu);
    auto w = FindLocked(hwnd);
    if (!w) {
        return nullptr;
    }
    // GA_PARENT gives null for a top-level. GA_ROOTOWNER follows owners from the root. Any other
    // flag gives the root.
    if (flags == GA_PARENT) {
        return w->parent;
    }
    HWND root = RootLocked(hwnd);
    if (flags == GA_ROOTOWNER) {
        auto r = FindLocked(root);
        while (r && r->owner) {
            auto o = FindLocked(r->owner);
            if (!o) {
                break;
            }
            r = o;
        }
        return r ? r->hwnd : root;
    }
    return root;
}

HWND GetWindow(HWND hwnd, UINT cmd) {
    std::lock_guard lk(S().mu);
    auto w = FindLocked(hwnd);
    if (!w) {
        return nullptr;
    }
    // GW_CHILD returns the most recently added child, and GW_HWNDNEXT among children steps to the
    // one added before. With children [a,b,c], GW_CHILD gives c, c's next is b, and a's next is
    // null.
    switch (cmd) {
        case GW_OWNER:
            return w->owner;
        case GW_CHILD:
            return w->children.empty() ? nullptr : w->children.back();
        case GW_HWNDNEXT: {
            if (!w->parent) {
                auto& tl = S().topLevels;
                auto it = std::find(tl.begin(), tl.end(), hwnd);
                return (it == tl.end() || it + 1 == tl.end()) ? nullptr : *(it + 1);
            }
            auto p = FindLocked(w->parent);
            auto it = std::find(p->children.begin(), p->children.end(), hwnd);
            return it == p->children.begin() ? nullptr : *(it - 1);
        }
        default:
            return nullptr;
    }
}

// A foreign handle is answered by the remote side. A local one always reports this process's pid.
DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId) {
    if (remote::IsForeign(hwnd)) {
        auto t = remote::ThreadOf(hwnd, processId);
        if (!t) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        }
        return t.value_or(0);
    }
    std::lock_guard lk(S().mu);
    auto w = FindOrFailLocked(hwnd);
    if (!w) {
        return 0;
    }
    if (processId) {
        *processId = static_cast<DWORD>(::getpid());
    }
    return w->threadId;
}

// Local top-levels are searched first, then other processes.
HWND FindWindowW(LPCWSTR className, LPCWSTR windowName) {
    if (HWND h = platform::user::FindLocalWindow(className, windowName)) {
        return h;
    }
    // Then the user's other processes of the program.
    std::u16string cls;
    std::u16string title;
    if (className && !IS_INTRESOURCE(className)) {
        cls = View(className);
    } else if (className) {
        return nullptr;  // an atom means nothing elsewhere
    }
    if (windowName) {
        title = View(windowName);
    }
    return remote::Find(className ? &cls : nullptr, windowName ? &title : nullptr);
}

// An unknown class name fails at once. Only top-levels are scanned, so message-only and child
// windows are never found here. Titles compare case-insensitively.
HWND platform::user::FindLocalWindow(LPCWSTR className, LPCWSTR windowName) {
    EnsureSystemClasses();
    std::lock_guard lk(S().mu);
    std::shared_ptr<WindowClass> cls;
    if (className) {
        cls = FindClassLocked(className);
        if (!cls) {
            return nullptr;
        }
    }
    for (HWND h : S().topLevels) {
        auto w = FindLocked(h);
        if (!w || w->destroying) {
            continue;
        }
        if (cls && w->cls != cls) {
            continue;
        }
        if (windowName && !EqualNoCase(w->text, View(windowName))) {
            continue;
        }
        return h;
    }
    return nullptr;
}

namespace {
// Example: with cbWndExtra 8, index 4 with size 4 passes, while index 8 or index 4 with size 8
// fails.
bool ExtraOffsetOk(const Window& w, int index, size_t size) {
    return index >= 0 && static_cast<size_t>(index) + size <= w.extra.size();
}

// Named negative indices are handled first; any other index is a byte offset into the window's
// extra bytes. A LONG-sized read is sign-extended into LONG_PTR.
LONG_PTR GetLongImpl(HWND hwnd, int index, size_t size) {
    std::lock_guard lk(S().mu);
    auto w = FindOrFailLocked(hwnd);
    if (!w) {
        return 0;
    }
    switch (index) {
        case GWL_STYLE:
            return static_cast<LONG>(w->style);
        case GWL_EXSTYLE:
            return static_cast<LONG>(w->exStyle);
        case GWLP_USERDATA:
            return w->userData;
        case GWLP_ID:
            return static_cast<LONG_PTR>(w->id);
        case GWLP_WNDPROC:
            return reinterpret_cast<LONG_PTR>(w->proc);
        case GWLP_HINSTANCE:
            return reinterpret_cast<LONG_PTR>(w->instance);
        case GWLP_HWNDPARENT:
            return reinterpret_cast<LONG_PTR>(w->parent ? w->parent : w->owner);
        default:
            break;
    }
    if (!ExtraOffsetOk(*w, index, size)) {
        SetLastError(ERROR_INVALID_INDEX_VALUE);
        return 0;
    }
    if (size == sizeof(LONG)) {
        LONG v;
        std::memcpy(&v, w->extra.data() + index, sizeof v);
        return v;
    }
    LONG_PTR v;
    std::memcpy(&v, w->extra.data() + index, sizeof v);
    return v;
}

// Returns the previous value. Named indices apply under mu, any other index writes into the extra
// bytes after the same bounds check as reads.
LONG_PTR SetLongImpl(HWND hwnd, int index, LONG_PTR value, size_t size) {
    std::shared_ptr<Window> w;
    LONG_PTR old = 0;
    bool styleChanged = false;
    DWORD oldStyle = 0;
    {
        std::lock_guard lk(S().mu);
        w = FindOrFailLocked(hwnd);
        if (!w) {
            return 0;
        }
        switch (index) {
            case GWL_STYLE:
                old = static_cast<LONG>(w->style);
                oldStyle = w->style;
                w->style = static_cast<DWORD>(value);
                // Only a change of WS_VISIBLE triggers the invalidation below.
                styleChanged = ((oldStyle ^ w->style) & WS_VISIBLE) != 0;
                break;
            case GWL_EXSTYLE:
                old = static_cast<LONG>(w->exStyle);
                w->exStyle = static_cast<DWORD>(value);
                break;
            case GWLP_USERDATA:
                old = w->userData;
                w->userData = value;
                break;
            case GWLP_ID:
                old = static_cast<LONG_PTR>(w->id);
                w->id = static_cast<UINT_PTR>(value);
                break;
            case GWLP_WNDPROC:
                old = reinterpret_cast<LONG_PTR>(w->proc);
                w->proc = reinterpret_cast<WNDPROC>(value);
                break;
            case GWLP_HINSTANCE:
                old = reinterpret_cast<LONG_PTR>(w->instance);
                w->instance = reinterpret_cast<HINSTANCE>(value);
                break;
            default:
                if (!ExtraOffsetOk(*w, index, size)) {
                    SetLastError(ERROR_INVALID_INDEX_VALUE);
                    return 0;
                }
                if (size == sizeof(LONG)) {
                    LONG o;
                    LONG v = static_cast<LONG>(value);
                    std::memcpy(&o, w->extra.data() + index, sizeof o);
                    std::memcpy(w->extra.data() + index, &v, sizeof v);
                    old = o;
                } else {
                    std::memcpy(&old, w->extra.data() + index, sizeof old);
                    std::memcpy(w->extra.data() + index, &value, sizeof value);
                }
                break;
        }
    }
    if (styleChanged) {
        // Setting WS_VISIBLE through the style shows nothing by itself; keep
        // the native window in step as the platform does on its next redraw.
        std::lock_guard lk(S().mu);
        InvalidateLocked(*w, nullptr, true, true);
    }
    // Cleared on success, so a caller can tell a stored zero from a failure by the last error.
    SetLastError(0);
    return old;
}
}  // namespace

// The size argument picks a 4-byte or pointer-sized slot in the extra bytes.
LONG GetWindowLongW(HWND hwnd, int index) {
    return static_cast<LONG>(GetLongImpl(hwnd, index, sizeof(LONG)));
}
LONG SetWindowLongW(HWND hwnd, int index, LONG value) {
    return static_cast<LONG>(SetLongImpl(hwnd, index, value, sizeof(LONG)));
}
LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) {
    return GetLongImpl(hwnd, index, sizeof(LONG_PTR));
}
LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
    return SetLongImpl(hwnd, index, value, sizeof(LONG_PTR));
}

// Class data that windowless controls read from their host window.
ULONG_PTR GetClassLongPtrW(HWND hwnd, int index) {
    // Only GCLP_HBRBACKGROUND is answered; every other index fails with ERROR_INVALID_INDEX_VALUE.
    auto win = FindOrFail(hwnd);
    if (!win) {
        return 0;
    }
    if (index == GCLP_HBRBACKGROUND) {
        std::lock_guard lk(S().mu);
        return reinterpret_cast<ULONG_PTR>(win->cls ? win->cls->wc.hbrBackground : nullptr);
    }
    SetLastError(ERROR_INVALID_INDEX_VALUE);
    return 0;
}

// The id stored under GWLP_ID, narrowed to int.
int GetDlgCtrlID(HWND hwnd) {
    return static_cast<int>(GetWindowLongPtrW(hwnd, GWLP_ID));
}

// Goes through WM_SETTEXT, so the window procedure decides whether and how the text is stored.
BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) {
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

int GetWindowTextW(HWND hwnd, LPWSTR buffer, int capacity) {
    if (!buffer || capacity <= 0) {
        return 0;
    }
    // Cleared first, so every later failure leaves an empty string.
    buffer[0] = 0;
    auto w = FindOrFail(hwnd);
    if (!w) {
        return 0;
    }
    // The owning thread asks its procedure via WM_GETTEXT. Other threads copy the stored text
    // under mu, so no cross-thread message is needed.
    if (w->threadId == CurrentThreadId()) {
        return static_cast<int>(SendMessageW(hwnd, WM_GETTEXT, static_cast<WPARAM>(capacity),
                                             reinterpret_cast<LPARAM>(buffer)));
    }
    // Another thread's window: its stored title, without a message.
    std::lock_guard lk(S().mu);
    return static_cast<int>(platform::CopyToBuffer(buffer, static_cast<size_t>(capacity), w->text));
}

// Only checks dwSize and registers the system classes; the classes requested in init are not
// examined.
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init) {
    if (!init || init->dwSize != sizeof(INITCOMMONCONTROLSEX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    EnsureSystemClasses();
    return TRUE;
}
