/*
 * Hosts windowless controls inside one window. Each control keeps its style bits, id and rectangle
 * in host client coordinates, and registers with a manager that owns the host window handle. The
 * host chains its messages to ProcessSomMessage, which binds to the first window it sees and
 * routes work from there: painting goes to DrawWnds and PaintWnd, mouse input is hit-tested
 * against the list or sent to the captured control, and a 100 ms timer notices when the pointer
 * has left. The control list, the capture and hover pointers and the redraw and paint-now flags
 * are shared by all paths. WM_DESTROY detaches every control and leaves the manager ready to bind
 * again.
 */
#include "skin/SomWnd.h"

#include <algorithm>
#include <new>

namespace {

// Mouse messages carry the client point as two unsigned 16-bit halves.
POINT PointFromLParam(LPARAM lParam) {
    // Example: lParam 0x00200010 gives x 16 and y 32.
    auto v = static_cast<DWORD_PTR>(lParam);
    return POINT{static_cast<LONG>(v & 0xFFFF), static_cast<LONG>((v >> 16) & 0xFFFF)};
}

// Right and bottom edges are excluded: {0,0,10,10} contains (9,9) but not (10,0).
bool Contains(const RECT& r, POINT pt) {
    return r.left <= pt.x && pt.x < r.right && r.top <= pt.y && pt.y < r.bottom;
}

// Turns a host client point into control coordinates: a control at (100,20) sees host point
// (105,30) as (5,10).
POINT Local(const CSomWnd* wnd, POINT pt) {
    return POINT{pt.x - wnd->m_rect.left, pt.y - wnd->m_rect.top};
}

// Transparent controls up to this size are composed off-screen.
constexpr int kBufferWidth = 1024;
constexpr int kBufferHeight = 128;

}  // namespace

// ---- CSomWnd ----

CSomWnd::~CSomWnd() {
    // Detach clears m_pManager, so a control outlives its manager's window without calling back
    // into it.
    if (m_pManager) {
        m_pManager->RemoveWnd(this);
    }
}

BOOL CSomWnd::Create(ISomWndManager* manager, DWORD style, int id, const RECT& rect) {
    m_pManager = manager;
    m_style = style;
    m_id = id;
    m_rect = rect;
    // The fields are set before AddWnd, and OnCreate, OnMove and OnSize run even when there is no
    // manager or adding failed. The return value only tells whether the control was listed.
    // Nothing is invalidated here.
    BOOL added = manager ? manager->AddWnd(this) : FALSE;
    OnCreate();
    OnMove(m_rect.left, m_rect.top);
    OnSize(m_rect.right - m_rect.left, m_rect.bottom - m_rect.top);
    return added;
}

void CSomWnd::ShowWnd(BOOL show) {
    bool visible = (m_style & SWS_VISIBLE) != 0;
    // Asking for the current state does nothing and repaints nothing.
    if (visible == (show != FALSE)) {
        return;
    }
    if (show) {
        m_style |= SWS_VISIBLE;
    } else {
        m_style &= ~SWS_VISIBLE;
    }
    if (m_pManager) {
        // eraseIfHidden TRUE lets a control that has just been hidden have its area refilled with
        // background.
        m_pManager->InvalidateWnd(this, nullptr, TRUE, 0);
    }
}

void CSomWnd::EnableWnd(BOOL enable) {
    bool enabled = (m_style & SWS_DISABLED) == 0;
    if (enabled == (enable != FALSE)) {
        return;
    }
    if (enable) {
        m_style &= ~SWS_DISABLED;
    } else {
        m_style |= SWS_DISABLED;
    }
    if (m_pManager) {
        // eraseIfHidden FALSE: enabling or disabling a hidden control paints nothing.
        m_pManager->InvalidateWnd(this, nullptr, FALSE, 0);
    }
}

void CSomWnd::Invalidate() {
    if (m_pManager) {
        m_pManager->InvalidateWnd(this, nullptr, FALSE, 0);
    }
}

// ---- CSomToolTipAdpater ----

UINT CSomToolTipAdpater::AddTool(HWND owner, CSomWnd* wnd, DWORD key, const RECT* rect) {
    auto& keys = m_toolsByWnd[wnd];
    // A duplicate key for the same control returns 0, so 0 means nothing was added.
    if (keys.count(key)) {
        return 0;
    }
    // Picks the lowest free id from 1 up, walking the ordered map. With ids {1,2,4} the loop stops
    // at 4 and returns 3.
    UINT id = 1;
    for (const auto& entry : m_toolsById) {
        if (entry.first != id) {
            break;
        }
        ++id;
    }
    ToolInfo info;
    info.wnd = wnd;
    info.key = key;
    if (rect) {
        info.rect = *rect;
    } else {
        // Only left holds the marker; top, right and bottom keep their zero defaults.
        info.rect.left = static_cast<LONG>(0x80000000u);
    }
    m_toolsById[id] = info;
    keys[key] = id;
    // A tool-tip window would learn of the tool here (TTM_ADDTOOLW); none is
    // ever created, so the registry only answers text requests.
    (void)owner;
    return id;
}

void CSomToolTipAdpater::RemoveTools(CSomWnd* wnd) {
    auto it = m_toolsByWnd.find(wnd);
    if (it == m_toolsByWnd.end()) {
        return;
    }
    for (const auto& entry : it->second) {
        // Freed ids become available to AddTool again.
        m_toolsById.erase(entry.second);
    }
    m_toolsByWnd.erase(it);
}

const CSomToolTipAdpater::ToolInfo* CSomToolTipAdpater::FindTool(UINT id) const {
    auto it = m_toolsById.find(id);
    // The pointer stays valid until this entry is erased, because map nodes do not move.
    return it == m_toolsById.end() ? nullptr : &it->second;
}

// ---- CSomWndManager: list, capture, commands ----

BOOL CSomWndManager::AddWnd(CSomWnd* wnd) {
    try {
        // List order is z-order: HitTest takes the first match, and DrawWnds excludes each drawn
        // area, so earlier controls win where controls overlap.
        m_wnds.push_back(wnd);
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    return TRUE;
}

BOOL CSomWndManager::RemoveWnd(CSomWnd* wnd) {
    if (wnd && wnd == m_pCaptureWnd) {
        // When the host holds the system capture, ReleaseCapture sends WM_CAPTURECHANGED at once,
        // and ProcessSomMessage clears m_pCaptureWnd and calls OnCaptureLost. That is why the
        // pointer is checked again.
        ReleaseWndCapture(wnd);
        if (m_pCaptureWnd == wnd) {
            // The host did not hold the system capture: no WM_CAPTURECHANGED came.
            m_pCaptureWnd = nullptr;
            wnd->OnCaptureLost();
        }
    }
    // Hover is dropped with an OnMouseLeave before removal, so the manager never keeps a pointer
    // to a control that left the list.
    if (wnd && wnd == m_pHoverWnd) {
        m_pHoverWnd = nullptr;
        wnd->OnMouseLeave();
    }
    auto it = std::find(m_wnds.begin(), m_wnds.end(), wnd);
    if (it == m_wnds.end()) {
        // A control not in the list still has its capture and hover cleared above.
        return FALSE;
    }
    m_wnds.erase(it);
    return TRUE;
}

void CSomWndManager::SetWndCapture(CSomWnd* wnd) {
    // The old holder is told before the new one is set. Capturing the same control again also
    // sends it OnCaptureLost first.
    if (CSomWnd* old = m_pCaptureWnd) {
        m_pCaptureWnd = nullptr;
        old->OnCaptureLost();
    }
    m_pCaptureWnd = wnd;
    // The host takes the system capture so moves and clicks outside its client area still arrive
    // and reach the captured control.
    if (m_hHostWnd && GetCapture() != m_hHostWnd) {
        SetCapture(m_hHostWnd);
    }
}

void CSomWndManager::ReleaseWndCapture(CSomWnd* wnd) {
    if (wnd && wnd == m_pCaptureWnd) {
        // m_pCaptureWnd is cleared only by the WM_CAPTURECHANGED handler, not here.
        ReleaseCapture();  // WM_CAPTURECHANGED ends the control's capture
    }
}

LRESULT CSomWndManager::SendHostMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    return SendMessageW(m_hHostWnd, msg, wParam, lParam);
}

LRESULT CSomWndManager::SendCommand(CSomWnd* sender, WORD code, WORD id) {
    // Low word id, high word code. lParam carries the control pointer where a standard WM_COMMAND
    // carries a child HWND.
    return SendMessageW(m_hHostWnd, WM_COMMAND, MAKEWPARAM(id, code),
                        reinterpret_cast<LPARAM>(sender));
}

BOOL CSomWndManager::PostHostMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    return PostMessageW(m_hHostWnd, msg, wParam, lParam);
}

// ---- Geometry ----

void CSomWndManager::InvalidateHostRect(const RECT& rect) {
    if (m_hHostWnd) {
        // No erase: backgrounds are painted by the manager, and WM_ERASEBKGND is answered as done.
        InvalidateRect(m_hHostWnd, &rect, FALSE);
    }
}

void CSomWndManager::SetWndRect(CSomWnd* wnd, int x, int y, int cx, int cy) {
    RECT& r = wnd->m_rect;
    bool moved = r.left != x || r.top != y;
    // Example: rect {10,10,60,30} and a call with (10,10,80,20) gives only sized, so only
    // OnSize(80,20) runs.
    bool sized = r.right - r.left != cx || r.bottom - r.top != cy;
    if (!moved && !sized) {
        return;
    }
    bool visible = (wnd->m_style & SWS_VISIBLE) != 0;
    if (visible) {
        // The old area is invalidated before the change and the new one after, so both the vacated
        // and the covered pixels repaint.
        InvalidateHostRect(r);
    }
    r = RECT{x, y, x + cx, y + cy};
    if (moved) {
        wnd->OnMove(x, y);
    }
    if (sized) {
        wnd->OnSize(cx, cy);
    }
    if (visible) {
        InvalidateHostRect(wnd->m_rect);
        // Painting immediately forces a synchronous WM_PAINT. While painting is deferred the
        // invalid region just waits for EndDeferPaint.
        if (m_bPaintNow && m_hHostWnd) {
            UpdateWindow(m_hHostWnd);
        }
    }
}

void CSomWndManager::SetWndSize(CSomWnd* wnd, int cx, int cy) {
    RECT& r = wnd->m_rect;
    if (r.right - r.left == cx && r.bottom - r.top == cy) {
        return;
    }
    bool visible = (wnd->m_style & SWS_VISIBLE) != 0;
    if (visible) {
        InvalidateHostRect(r);
    }
    // Keeps the top-left corner fixed.
    r.right = r.left + cx;
    r.bottom = r.top + cy;
    wnd->OnSize(cx, cy);
    if (visible) {
        InvalidateHostRect(wnd->m_rect);
        if (m_bPaintNow && m_hHostWnd) {
            UpdateWindow(m_hHostWnd);
        }
    }
}

void CSomWndManager::SetWndPos(CSomWnd* wnd, int x, int y) {
    RECT& r = wnd->m_rect;
    if (r.left == x && r.top == y) {
        return;
    }
    bool visible = (wnd->m_style & SWS_VISIBLE) != 0;
    if (visible) {
        InvalidateHostRect(r);
    }
    // Keeps the size and moves both corners.
    OffsetRect(&r, x - r.left, y - r.top);
    wnd->OnMove(x, y);
    if (visible) {
        InvalidateHostRect(wnd->m_rect);
        if (m_bPaintNow && m_hHostWnd) {
            UpdateWindow(m_hHostWnd);
        }
    }
}

// ---- Painting ----

void CSomWndManager::InvalidateWnd(CSomWnd* wnd, const RECT* part, BOOL eraseIfHidden,
                                   int partIndex) {
    // Without a host there is nothing that may be painted.
    if (!m_bRedraw || !m_hHostWnd || !wnd) {
        return;
    }
    BOOL draw;
    BOOL erase;
    // Visible and transparent: erase, then draw. Visible and opaque: draw only. Hidden: erase
    // only, and only if asked.
    if (wnd->m_style & SWS_VISIBLE) {
        draw = TRUE;
        erase = (wnd->m_style & SWS_TRANSPARENT) ? TRUE : FALSE;
    } else {
        if (!eraseIfHidden) {
            return;
        }
        draw = FALSE;
        erase = TRUE;
    }
    RECT area = wnd->m_rect;
    if (part) {
        RECT moved = *part;
        // part is in control coordinates. For a control at {100,20,200,40}, part {0,0,10,10}
        // becomes {100,20,110,30} and is then clipped to the control.
        OffsetRect(&moved, wnd->m_rect.left, wnd->m_rect.top);
        if (!IntersectRect(&area, &wnd->m_rect, &moved)) {
            return;
        }
    } else if (IsRectEmpty(&area)) {
        return;
    }
    // Painting now draws through a window DC clipped to the area. Otherwise the area is
    // invalidated, and the later WM_PAINT repaints every control there with part index 0.
    if (m_bPaintNow) {
        HDC dc = GetDC(m_hHostWnd);
        if (!dc) {
            return;
        }
        IntersectClipRect(dc, area.left, area.top, area.right, area.bottom);
        PaintWnd(wnd, dc, draw, erase, FALSE, partIndex);
        ReleaseDC(m_hHostWnd, dc);
    } else {
        InvalidateRect(m_hHostWnd, &area, FALSE);
    }
}

void CSomWndManager::PaintWnd(CSomWnd* wnd, HDC dc, BOOL draw, BOOL erase, BOOL exclude,
                              int partIndex) {
    RECT r = wnd->m_rect;
    int width = r.right - r.left;
    int height = r.bottom - r.top;
    HDC target = dc;
    HDC buffer = nullptr;
    HBITMAP bufferBitmap = nullptr;
    HGDIOBJ oldBitmap = nullptr;
    if (erase) {
        // Only visible transparent controls up to 1024 by 128 are buffered. Background and content
        // are composed off-screen and reach the screen in one BitBlt. The bitmap always has the
        // full buffer size.
        if (draw && width <= kBufferWidth && height <= kBufferHeight) {
            HDC screen = GetDC(nullptr);
            buffer = CreateCompatibleDC(screen);
            if (buffer) {
                bufferBitmap = CreateCompatibleBitmap(screen, kBufferWidth, kBufferHeight);
                if (bufferBitmap) {
                    oldBitmap = SelectObject(buffer, bufferBitmap);
                    // Shifts the buffer so that DrawBackground, which works in host coordinates,
                    // fills from the bitmap's 0,0.
                    SetViewportOrgEx(buffer, -r.left, -r.top, nullptr);
                    target = buffer;
                } else {
                    DeleteDC(buffer);
                    buffer = nullptr;
                }
            }
            ReleaseDC(nullptr, screen);
        }
        // Without a buffer the background is filled straight into the host DC.
        DrawBackground(target, &r);
    }
    if (draw) {
        if (target == dc) {
            POINT old{};
            // The control paints in its own coordinates, and the caller's origin is restored
            // afterwards.
            OffsetViewportOrgEx(dc, r.left, r.top, &old);
            wnd->OnPaint(dc, -1, partIndex);
            SetViewportOrgEx(dc, old.x, old.y, nullptr);
        } else {
            // Puts the origin back so the control draws at 0,0 of the bitmap, which is then copied
            // to its place on the host.
            SetViewportOrgEx(buffer, 0, 0, nullptr);
            wnd->OnPaint(buffer, -1, partIndex);
            BitBlt(dc, r.left, r.top, width, height, buffer, 0, 0, SRCCOPY);
        }
        // Keeps later controls and the closing background fill off this control's pixels.
        if (exclude) {
            ExcludeClipRect(dc, r.left, r.top, r.right, r.bottom);
        }
    }
    if (buffer) {
        // The bitmap is selected out before it is deleted.
        SelectObject(buffer, oldBitmap);
        DeleteObject(bufferBitmap);
        DeleteDC(buffer);
    }
}

void CSomWndManager::DrawWnds(HDC dc, const RECT* rect) {
    // Controls are painted in list order.
    for (size_t i = 0; i < m_wnds.size(); ++i) {
        CSomWnd* wnd = m_wnds[i];
        RECT overlap;
        if ((wnd->m_style & SWS_VISIBLE) && IntersectRect(&overlap, &wnd->m_rect, rect)) {
            PaintWnd(wnd, dc, TRUE, (wnd->m_style & SWS_TRANSPARENT) ? TRUE : FALSE, TRUE, 0);
        }
    }
}

int CSomWndManager::DrawBackground(HDC dc, const RECT* rect) {
    if (!m_hHostWnd) {
        return 0;
    }
    auto brush = reinterpret_cast<HBRUSH>(GetClassLongPtrW(m_hHostWnd, GCLP_HBRBACKGROUND));
    if (!brush) {
        return 0;
    }
    auto index = reinterpret_cast<ULONG_PTR>(brush);
    // Class background brushes may be given as a system colour index plus one, and these are
    // mapped to the stock system colour brush.
    if (index > 0 && index <= 31) {  // a system colour index + 1
        brush = GetSysColorBrush(static_cast<int>(index - 1));
    }
    RECT r;
    if (rect) {
        r = *rect;
    } else {
        // A null rect fills the DC's whole clip box.
        GetClipBox(dc, &r);
    }
    return FillRect(dc, &r, brush);
}

void CSomWndManager::OnPaintMessage(HWND hwnd, WPARAM wParam) {
    RECT rect{};
    if (wParam) {
        HDC dc = reinterpret_cast<HDC>(wParam);
        GetClipBox(dc, &rect);
        // Controls first, each excluding its area from the clip, so the background then fills only
        // what is left. wParam carries a DC for WM_PRINTCLIENT.
        DrawWnds(dc, &rect);
        DrawBackground(dc, &rect);
        return;
    }
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(hwnd, &ps);
    if (dc) {
        rect = ps.rcPaint;
        DrawWnds(dc, &rect);
        DrawBackground(dc, &rect);
    }
    // EndPaint is called even when BeginPaint gave no DC.
    EndPaint(hwnd, &ps);
}

void CSomWndManager::BeginDeferPaint() {
    // The calls do not nest: the first EndDeferPaint switches immediate painting back on and
    // flushes the pending region.
    m_bPaintNow = FALSE;
}

void CSomWndManager::EndDeferPaint() {
    m_bPaintNow = TRUE;
    if (m_bRedraw && m_hHostWnd) {
        UpdateWindow(m_hHostWnd);
    }
}

// ---- Tool tips ----

UINT CSomWndManager::AddToolTip(CSomWnd* wnd, DWORD key, const RECT* rect) {
    // Returns 0 when the control already has that key.
    return AddTool(m_hHostWnd, wnd, key, rect);
}

void CSomWndManager::RemoveToolTip(CSomWnd* wnd) {
    RemoveTools(wnd);
}

// ---- Mouse ----

CSomWnd* CSomWndManager::HitTest(POINT pt) const {
    for (CSomWnd* wnd : m_wnds) {
        // Disabled or hidden controls are passed over, so their input goes to the host.
        if ((wnd->m_style & SWS_VISIBLE) && !(wnd->m_style & SWS_DISABLED) &&
            Contains(wnd->m_rect, pt)) {
            return wnd;
        }
    }
    return nullptr;
}

BOOL CSomWndManager::HandleButton(UINT msg, LPARAM lParam, LRESULT& result) {
    POINT pt = PointFromLParam(lParam);
    auto call = [msg](CSomWnd* wnd, POINT* local) -> BOOL {
        switch (msg) {
            case WM_LBUTTONDOWN:
                return wnd->OnLButtonDown(local);
            case WM_LBUTTONUP:
                return wnd->OnLButtonUp(local);
            default:
                // WM_LBUTTONDBLCLK is the only other message that reaches here.
                return wnd->OnLButtonDblClk(local);
        }
    };
    // The captured control gets every button message, even outside its rect, and it counts as
    // handled whatever the control returns.
    if (CSomWnd* capture = m_pCaptureWnd) {
        POINT local = Local(capture, pt);
        result = call(capture, &local);
        return TRUE;
    }
    // Without capture the click is handled only if the hit control returns nonzero, and result
    // stays 0.
    result = 0;
    if (CSomWnd* hit = HitTest(pt)) {
        POINT local = Local(hit, pt);
        return call(hit, &local) ? TRUE : FALSE;
    }
    return FALSE;
}

BOOL CSomWndManager::HandleMouseMove(LPARAM lParam, LRESULT& result) {
    POINT pt = PointFromLParam(lParam);
    if (CSomWnd* capture = m_pCaptureWnd) {
        POINT local = Local(capture, pt);
        bool inside = Contains(capture->m_rect, pt);
        // Under capture, hover follows whether the pointer is inside the captured control, firing
        // enter and leave as it crosses the edge.
        if (inside && !m_pHoverWnd) {
            m_pHoverWnd = capture;
            capture->OnMouseEnter(&local);
        } else if (!inside && capture == m_pHoverWnd) {
            m_pHoverWnd = nullptr;
            capture->OnMouseLeave();
        }
        result = capture->OnMouseMove(&local);
        return TRUE;
    }
    result = 0;
    CSomWnd* hit = HitTest(pt);
    // The old control gets its leave before the new one gets its enter.
    if (hit != m_pHoverWnd) {
        CSomWnd* old = m_pHoverWnd;
        m_pHoverWnd = hit;
        if (old) {
            old->OnMouseLeave();
        }
        if (hit) {
            POINT local = Local(hit, pt);
            hit->OnMouseEnter(&local);
        }
    }
    // Over a control the move is passed on to the host (FALSE) and OnMouseMove's value is dropped.
    // Over empty space it counts as handled.
    if (hit) {
        POINT local = Local(hit, pt);
        hit->OnMouseMove(&local);
        return FALSE;
    }
    return TRUE;
}

void CSomWndManager::OnTimerTick() {
    // Hidden without WM_SHOWWINDOW (SetWindowPos): nothing can be hovered any more.
    if (!IsWindowVisible(m_hHostWnd)) {
        StopTick();
        return;
    }
    // No mouse-leave tracking is requested. Instead, each tick checks that the cursor is in the
    // client area and that the host is the window under it. Under capture, HandleMouseMove does
    // this work.
    if (m_pHoverWnd && !m_pCaptureWnd) {
        POINT pt{};
        GetCursorPos(&pt);
        RECT client{};
        GetClientRect(m_hHostWnd, &client);
        // Maps both corners of the rectangle to screen coordinates.
        MapWindowPoints(m_hHostWnd, nullptr, reinterpret_cast<POINT*>(&client), 2);
        if (!Contains(client, pt) || WindowFromPoint(pt) != m_hHostWnd) {
            CSomWnd* old = m_pHoverWnd;
            m_pHoverWnd = nullptr;
            old->OnMouseLeave();
        }
    }
    // Every listed control gets one OnTimer per tick, about every 100 ms while the timer runs.
    for (size_t i = 0; i < m_wnds.size(); ++i) {
        m_wnds[i]->OnTimer();
    }
}

// ---- Binding ----

void CSomWndManager::Bind(HWND hwnd) {
    m_hHostWnd = hwnd;
    // A hidden window starts the timer later, through WM_SHOWWINDOW or its first mouse move.
    if (IsWindowVisible(hwnd)) {
        StartTick();
    }
}

void CSomWndManager::StartTick() {
    if (!m_bTicking) {
        // m_bTicking records success, so a failed SetTimer is tried again on the next call.
        m_bTicking = SetTimer(m_hHostWnd, SOM_TIMER_ID, 100, nullptr) != 0;
    }
}

void CSomWndManager::StopTick() {
    if (m_bTicking) {
        KillTimer(m_hHostWnd, SOM_TIMER_ID);
        m_bTicking = false;
    }
    // Stopping also drops the hover look, unless a control holds the capture.
    if (CSomWnd* hover = m_pHoverWnd; hover && !m_pCaptureWnd) {
        m_pHoverWnd = nullptr;
        hover->OnMouseLeave();
    }
}

void CSomWndManager::Detach() {
    if (m_hHostWnd) {
        KillTimer(m_hHostWnd, SOM_TIMER_ID);
        m_bTicking = false;
    }
    // Hover and capture are ended with their callbacks before the list goes, so no handler runs
    // after a control is reset.
    if (CSomWnd* hover = m_pHoverWnd) {
        m_pHoverWnd = nullptr;
        hover->OnMouseLeave();
    }
    if (CSomWnd* capture = m_pCaptureWnd) {
        m_pCaptureWnd = nullptr;
        capture->OnCaptureLost();
    }
    std::vector<CSomWnd*> wnds;
    // The list is emptied before OnDestroy runs, so a RemoveWnd made from there finds nothing.
    // Controls are reset and unlinked, not deleted.
    wnds.swap(m_wnds);
    for (CSomWnd* wnd : wnds) {
        wnd->OnDestroy();
        wnd->m_style = 0;
        wnd->m_id = 0;
        wnd->m_rect = RECT{};
        wnd->m_pManager = nullptr;
    }
    m_toolsById.clear();
    m_toolsByWnd.clear();
    // These flags are reset so the next bound window starts painting immediately.
    m_bRedraw = TRUE;
    m_bPaintNow = TRUE;
    m_hHostWnd = nullptr;
}

BOOL CSomWndManager::ProcessSomMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam,
                                       LRESULT& result) {
    // The last messages of a window must not bind the manager to it again.
    if (!m_hHostWnd && msg != WM_DESTROY && msg != WM_NCDESTROY) {
        Bind(hwnd);
    }
    switch (msg) {
        case WM_DESTROY:
            result = 0;
            Detach();
            // FALSE lets the host's own destroy handling run as well.
            return FALSE;
        case WM_SETREDRAW:
            result = 0;
            // Stored for InvalidateWnd and also passed on, so default handling applies it too.
            m_bRedraw = wParam ? TRUE : FALSE;
            return FALSE;
        case WM_PAINT:
        case WM_PRINTCLIENT:
            OnPaintMessage(hwnd, wParam);
            result = 0;
            return TRUE;
        case WM_ERASEBKGND:
            // Reports the background as erased. It is painted in WM_PAINT after the controls.
            result = 1;
            return TRUE;
        case WM_SETCURSOR: {
            POINT pt{};
            GetCursorPos(&pt);
            ScreenToClient(m_hHostWnd, &pt);
            // The cursor position is read instead of using lParam, and a captured control decides
            // the cursor even outside its rect.
            CSomWnd* wnd = m_pCaptureWnd ? m_pCaptureWnd : HitTest(pt);
            if (!wnd) {
                return FALSE;
            }
            POINT local = Local(wnd, pt);
            BOOL set = wnd->OnSetCursor(&local);
            // When no control is under the cursor or the control declines, the host's default
            // cursor applies.
            if (!set) {
                return FALSE;
            }
            result = set;
            return TRUE;
        }
        case WM_NOTIFY: {
            auto* hdr = reinterpret_cast<NMHDR*>(lParam);
            if (!hdr || hdr->code != TTN_GETDISPINFOW) {
                return FALSE;
            }
            auto* info = reinterpret_cast<NMTTDISPINFOW*>(lParam);
            if (info->uFlags & TTF_IDISHWND) {
                return FALSE;
            }
            // idFrom is the id that AddTool returned. An unknown id is still answered with 0.
            if (const ToolInfo* tool = FindTool(static_cast<UINT>(hdr->idFrom))) {
                tool->wnd->OnGetToolTipText(tool->key, info);
            }
            result = 0;
            return TRUE;
        }
        case WM_TIMER:
            // Timers of other ids belong to the host.
            if (wParam != SOM_TIMER_ID) {
                return FALSE;
            }
            OnTimerTick();
            result = 1;
            return TRUE;
        case WM_SHOWWINDOW:
            if (wParam) {
                StartTick();
            } else {
                StopTick();
            }
            result = 0;
            return FALSE;
        case WM_MOUSEMOVE:
            // Shown without WM_SHOWWINDOW (SetWindowPos): the pointer says so.
            StartTick();
            return HandleMouseMove(lParam, result);
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK:
            return HandleButton(msg, lParam, result);
        case WM_CAPTURECHANGED:
            if (CSomWnd* capture = m_pCaptureWnd) {
                // This finishes ReleaseWndCapture. It is consumed only when a control held the
                // capture.
                m_pCaptureWnd = nullptr;
                capture->OnCaptureLost();
                result = 0;
                return TRUE;
            }
            return FALSE;
        default:
            return FALSE;
    }
}
