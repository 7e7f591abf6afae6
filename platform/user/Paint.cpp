// Invalid regions, WM_PAINT, window device contexts and presenting the
// backing surface of each top-level window.
#include <algorithm>

#include "platform/api/errors.h"
#include "platform/api/gdi.h"
#include "platform/gdi/GdiInternal.h"
#include "platform/user/WindowManager.h"

namespace platform::user {

// Returns the root's backing surface at the size of its window rectangle, making or replacing it
// when needed. A width or height of zero or less is raised to 1, so a 0×0 window still gets a 1×1
// surface. When gdi::ImageSizeAllowed refuses the size, it returns nullptr and leaves the old
// surface in place. Every caller here holds S().mu.
cairo_surface_t* EnsureSurfaceLocked(Window& root) {
    int w = std::max(1, static_cast<int>(root.rect.right - root.rect.left));
    int h = std::max(1, static_cast<int>(root.rect.bottom - root.rect.top));
    if (!gdi::ImageSizeAllowed(w, h)) {
        return nullptr;  // nothing is drawn on a window that large
    }
    // The size is unchanged, so the surface is reused and everything drawn since the last paint
    // stays.
    if (root.surface && cairo_image_surface_get_width(root.surface) == w &&
        cairo_image_surface_get_height(root.surface) == h) {
        return root.surface;
    }
    cairo_surface_t* fresh = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (root.surface) {
        // Keep what was drawn, so a resize shows no hole before repainting.
        cairo_t* cr = cairo_create(fresh);
        cairo_set_source_surface(cr, root.surface, 0, 0);
        // SOURCE copies the old pixels, alpha included, instead of blending them over the new
        // surface. On a shrink, the part of the old picture outside the new size is cut off.
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        cairo_destroy(cr);
        // The old surface is freed only after its pixels have been copied out of it.
        cairo_surface_destroy(root.surface);
    }
    root.surface = fresh;
    return fresh;
}

// Sends the `area` part of the root's surface to its native window. It does nothing when there is
// no native window, no surface, no WS_VISIBLE style, or an empty area.
void PresentLocked(Window& root, const RECT& area) {
    if (!root.native || !root.surface || !(root.style & WS_VISIBLE) || IsRectEmpty(&area)) {
        return;
    }
    if (root.exStyle & WS_EX_LAYERED) {
        return;  // layered windows show only what UpdateLayeredWindow gives them
    }
    backend::Get().Present(root.hwnd, root.surface, area);
}

// Marks `rect` (in win's client coordinates, or the whole client area when null) as needing paint.
// A second call grows the pending rectangle by union, so {0,0,10,10} followed by {20,20,30,30}
// leaves {0,0,30,30}. The erase request stays set until BeginPaint clears it. The caller holds
// S().mu.
void InvalidateLocked(Window& win, const RECT* rect, bool erase, bool children) {
    if (!win.parent && (win.exStyle & WS_EX_LAYERED)) {
        return;  // shows only what UpdateLayeredWindow gives it: nothing to paint
    }
    // win.rect is in the parent's coordinates. Its size alone gives the client area, since client
    // and window rectangles coincide.
    RECT client{0, 0, win.rect.right - win.rect.left, win.rect.bottom - win.rect.top};
    RECT r = client;
    // A rect that lies entirely outside the client area invalidates nothing.
    if (rect && !IntersectRect(&r, rect, &client)) {
        return;
    }
    // This catches a null rect on a window of zero width or height.
    if (IsRectEmpty(&r)) {
        return;
    }
    if (win.invalid) {
        UnionRect(&win.invalidRect, &win.invalidRect, &r);
    } else {
        win.invalidRect = r;
        win.invalid = true;
    }
    win.eraseInvalid = win.eraseInvalid || erase;
    // Wakes the owning thread's queue, so its message loop sees the pending paint.
    if (win.queue) {
        WakeLocked(*win.queue);
    }
    // With WS_CLIPCHILDREN, MakeDcLocked clips the children out of the parent's drawing, so they
    // are not invalidated.
    if (!children || (win.style & WS_CLIPCHILDREN)) {
        return;
    }
    for (HWND c : win.children) {
        auto cw = FindLocked(c);
        if (!cw || !(cw->style & WS_VISIBLE)) {
            continue;
        }
        RECT inChild;
        // The child's rect and r are both in win's client coordinates. Example: r {0,0,100,100}
        // and a child at {40,40,60,80} give {40,40,60,80}, which becomes {0,0,20,40} in the child.
        if (IntersectRect(&inChild, &r, &cw->rect)) {
            OffsetRect(&inChild, -cw->rect.left, -cw->rect.top);
            InvalidateLocked(*cw, &inChild, erase, true);
        }
    }
}

namespace {
// A device context on the window's client area (restricted to `limit`,
// client coordinates, when given).
HDC MakeDcLocked(Window& win, const RECT* limit) {
    // Every window's DC draws into its root's single surface. A child only adds an offset and a
    // clip.
    HWND rootH = RootLocked(win.hwnd);
    auto root = FindLocked(rootH);
    if (!root || root->messageOnly) {
        return nullptr;
    }
    cairo_surface_t* surface = EnsureSurfaceLocked(*root);
    if (!surface) {
        return nullptr;
    }
    POINT origin{};
    // vis is win's visible client area in root coordinates. origin is where win's client (0,0)
    // lies in the root.
    RECT vis = VisibleClientInRootLocked(win, &origin);
    // The limit is shifted into root coordinates before the intersection. When nothing overlaps,
    // IntersectRect zeroes vis and the clip becomes empty.
    if (limit) {
        RECT l = *limit;
        OffsetRect(&l, origin.x, origin.y);
        IntersectRect(&vis, &vis, &l);
    }
    // Sizes are floored at 0, so an empty vis gives an empty region rather than a negative size.
    cairo_rectangle_int_t rc{vis.left, vis.top, std::max(0, static_cast<int>(vis.right - vis.left)),
                             std::max(0, static_cast<int>(vis.bottom - vis.top))};
    cairo_region_t* clip = cairo_region_create_rectangle(&rc);
    // Child rects are in win's client coordinates. Adding origin puts them in root coordinates
    // before they are subtracted from the clip.
    if (win.style & WS_CLIPCHILDREN) {
        for (HWND c : win.children) {
            auto cw = FindLocked(c);
            if (cw && (cw->style & WS_VISIBLE)) {
                cairo_rectangle_int_t cr{origin.x + cw->rect.left, origin.y + cw->rect.top,
                                         cw->rect.right - cw->rect.left,
                                         cw->rect.bottom - cw->rect.top};
                cairo_region_subtract_rectangle(clip, &cr);
            }
        }
    }
    return gdi::CreateSurfaceDC(win.hwnd, surface, origin, clip);
}

// Deletes a surface DC, then presents the area it reports. The lock is taken only after the DC is
// gone. When deletion fails, nothing is presented.
void ReleaseAndPresent(HWND hwnd, HDC hdc) {
    RECT area{};
    if (!gdi::DeleteSurfaceDC(hdc, &area)) {
        return;
    }
    std::lock_guard lk(S().mu);
    auto root = FindLocked(RootLocked(hwnd));
    if (root) {
        PresentLocked(*root, area);
    }
}
}  // namespace

}  // namespace platform::user

using namespace platform::user;
namespace gdi = platform::gdi;

// A null hwnd invalidates every top-level window and all of its descendants.
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
    std::lock_guard lk(S().mu);
    if (!hwnd) {
        // The whole screen: every top-level window.
        for (HWND h : S().topLevels) {
            if (auto w = FindLocked(h)) {
                InvalidateLocked(*w, nullptr, erase, true);
            }
        }
        return TRUE;
    }
    auto w = FindOrFailLocked(hwnd);
    if (!w) {
        return FALSE;
    }
    InvalidateLocked(*w, rect, erase != FALSE, true);
    return TRUE;
}

// The erase argument is ignored. rect receives the pending rectangle in client coordinates, or all
// zeros when nothing is pending.
BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL) {
    std::lock_guard lk(S().mu);
    auto w = FindLocked(hwnd);
    if (!w) {
        return FALSE;
    }
    if (rect) {
        *rect = w->invalid ? w->invalidRect : RECT{0, 0, 0, 0};
    }
    return w->invalid ? TRUE : FALSE;
}

// Calls WM_PAINT directly, not through the queue, on a window that has a pending area, is visible
// and is not minimized. It then recurses into each child, depth first. The children list is copied
// under the lock so the recursion runs unlocked.
BOOL UpdateWindow(HWND hwnd) {
    auto win = FindOwn(hwnd);
    if (!win) {
        return FALSE;
    }
    bool paint;
    std::vector<HWND> kids;
    {
        std::lock_guard lk(S().mu);
        paint = win->invalid && IsVisibleLocked(*win) && !(win->style & WS_MINIMIZE);
        kids = win->children;
    }
    if (paint) {
        // If the procedure never calls BeginPaint, invalid stays set.
        CallProc(win, WM_PAINT, 0, 0);
    }
    for (HWND k : kids) {
        // The paint handler may have destroyed a child, so each handle is checked again.
        if (IsWindow(k)) {
            UpdateWindow(k);
        }
    }
    return TRUE;
}

// Takes the pending rectangle as rcPaint and clears both flags under the lock, before any drawing,
// so an invalidation that arrives during painting starts a new region. The DC is clipped to
// rcPaint. With nothing pending, rcPaint is empty and the DC draws nothing.
HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT ps) {
    if (!ps) {
        return nullptr;
    }
    *ps = PAINTSTRUCT{};
    auto win = FindOwn(hwnd);
    if (!win) {
        return nullptr;
    }
    HDC hdc;
    bool erase;
    {
        std::lock_guard lk(S().mu);
        RECT paint = win->invalid ? win->invalidRect : RECT{0, 0, 0, 0};
        erase = win->invalid && win->eraseInvalid;
        win->invalid = false;
        win->eraseInvalid = false;
        hdc = MakeDcLocked(*win, &paint);
        ps->rcPaint = paint;
    }
    ps->hdc = hdc;
    // fErase stays TRUE unless a WM_ERASEBKGND handler returns nonzero.
    ps->fErase = TRUE;
    if (hdc && erase) {
        // The message is sent after the lock is released, because the handler runs window code.
        ps->fErase =
            SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0) ? FALSE : TRUE;
    }
    return hdc;
}

// Fails on a PAINTSTRUCT whose hdc is null, for example after a failed BeginPaint. Otherwise it
// presents only the area the DC drew.
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
    if (!ps || !ps->hdc) {
        return FALSE;
    }
    ReleaseAndPresent(hwnd, ps->hdc);
    return TRUE;
}

// A null hwnd returns the shared screen DC, which ReleaseDC recognises. Any other window gets its
// whole visible client area, with no limit.
HDC GetDC(HWND hwnd) {
    if (!hwnd) {
        return gdi::ScreenDC();
    }
    std::lock_guard lk(S().mu);
    auto w = FindOrFailLocked(hwnd);
    if (!w) {
        return nullptr;
    }
    return MakeDcLocked(*w, nullptr);
}

// Returns 1 for the screen DC without doing anything. It returns 0 for a null DC or a DC that is
// not a surface DC.
int ReleaseDC(HWND hwnd, HDC hdc) {
    if (!hdc) {
        return 0;
    }
    if (hdc == gdi::ScreenDC()) {
        return 1;
    }
    if (!gdi::IsSurfaceDC(hdc)) {
        return 0;
    }
    ReleaseAndPresent(hwnd, hdc);
    return 1;
}

// The flags argument is ignored. Windows wait on an explicit stack, so the subtree is visited
// depth first without recursion.
BOOL PrintWindow(HWND hwnd, HDC hdc, UINT) {
    auto win = Find(hwnd);
    if (!win || !hdc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Paint what is pending (a hidden window paints too), then copy the surface.
    std::vector<HWND> pending{hwnd};
    while (!pending.empty()) {
        HWND h = pending.back();
        pending.pop_back();
        auto w = Find(h);
        if (!w) {
            continue;
        }
        bool paint;
        {
            std::lock_guard lk(S().mu);
            // The target window paints even when hidden. A hidden descendant does not paint, but
            // its own children are still pushed and checked.
            paint = w->invalid && (w->style & WS_VISIBLE || h == hwnd);
            for (HWND c : w->children) {
                pending.push_back(c);
            }
        }
        // Only windows owned by the calling thread get WM_PAINT. Others are copied as they stand.
        if (paint && w->threadId == CurrentThreadId()) {
            CallProc(w, WM_PAINT, 0, 0);
        }
    }
    HWND rootH;
    cairo_surface_t* shot;
    RECT area;
    {
        std::lock_guard lk(S().mu);
        // The copy is made under the lock, so EnsureSurfaceLocked on another thread cannot replace
        // the surface mid-copy.
        rootH = RootLocked(hwnd);
        auto root = FindLocked(rootH);
        if (!root) {
            return FALSE;
        }
        cairo_surface_t* s = EnsureSurfaceLocked(*root);
        if (!s) {
            return FALSE;
        }
        POINT origin{};
        // Only origin is used here; the visible rectangle it returns is dropped.
        VisibleClientInRootLocked(*win, &origin);
        // The whole window at its position in the root, not clipped to what is visible. Example:
        // origin (10,20) and a 200×100 window give {10,20,210,120}.
        area = {origin.x, origin.y, origin.x + win->rect.right - win->rect.left,
                origin.y + win->rect.bottom - win->rect.top};
        shot = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(s),
                                          cairo_image_surface_get_height(s));
        cairo_t* cr = cairo_create(shot);
        cairo_set_source_surface(cr, s, 0, 0);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        cairo_destroy(cr);
    }
    // Native children (the web view) show over the surface: their pixels too.
    cairo_t* cr = cairo_create(shot);
    platform::backend::Get().PaintNativeChildren(rootH, cr);
    cairo_destroy(cr);
    // Flushing completes cairo's drawing before CopySurfaceToDC reads the pixels.
    cairo_surface_flush(shot);
    bool copied = gdi::CopySurfaceToDC(shot, area, hdc);
    cairo_surface_destroy(shot);
    return copied ? TRUE : FALSE;
}

// Makes one permanent brush per index 0..30 on first request and keeps it for the process's
// lifetime. The lock has its own mutex, independent of S().mu. An index out of range returns
// nullptr.
HBRUSH GetSysColorBrush(int index) {
    static HBRUSH brushes[31] = {};
    static std::mutex mu;
    if (index < 0 || index >= 31) {
        return nullptr;
    }
    std::lock_guard lk(mu);
    if (!brushes[index]) {
        brushes[index] = gdi::MakePermanentBrush(GetSysColor(index));
    }
    return brushes[index];
}

// The destination DC and colour key are ignored. Source pixels are copied first, so a failed copy
// leaves the window unchanged. The move or resize runs next, without the lock. The image is
// swapped and presented last.
BOOL UpdateLayeredWindow(HWND hwnd, HDC, POINT* position, SIZE* size, HDC source,
                         POINT* sourcePoint, COLORREF, BLENDFUNCTION* blend, DWORD flags) {
    auto win = FindOwn(hwnd);
    if (!win || !(win->exStyle & WS_EX_LAYERED)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    RECT r;
    GetWindowRect(hwnd, &r);
    // Without `size`, the current window size is used both for the copy and for the move.
    int w = size ? size->cx : r.right - r.left;
    int h = size ? size->cy : r.bottom - r.top;
    cairo_surface_t* image = nullptr;
    if (source) {
        POINT from = sourcePoint ? *sourcePoint : POINT{0, 0};
        image = gdi::CopyFromDC(source, from.x, from.y, w, h);
        if (!image) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
    }
    // SWP_NOREDRAW skips invalidation, which a layered window does not use.
    if (position || size) {
        SetWindowPos(hwnd, nullptr, position ? position->x : r.left, position ? position->y : r.top,
                     w, h, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
    }
    std::lock_guard lk(S().mu);
    if (image) {
        // The window owns layeredImage and frees the old one on replacement. Without a source DC,
        // the previous image stays and only the opacity changes.
        if (win->layeredImage) {
            cairo_surface_destroy(win->layeredImage);
        }
        win->layeredImage = image;
    }
    // Per-pixel alpha with ULW_ALPHA; otherwise the picture counts as opaque.
    win->layeredOpacity = (flags & ULW_ALPHA) && blend ? blend->SourceConstantAlpha : 255;
    // A hidden window keeps the image, and SetVisible presents it when the window is shown.
    if (win->native && win->layeredImage && (win->style & WS_VISIBLE)) {
        platform::backend::Get().PresentLayered(hwnd, win->layeredImage, win->layeredOpacity);
    }
    return TRUE;
}
