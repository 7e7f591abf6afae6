/*
 * Runs the hide animation. Start captures the target window to a bitmap, gives it to the moving
 * window's layered picture, shows that at `from`, hides the target and starts the move to `to`.
 * When the move ends, OnMoveEnd clears m_running and Finish deletes the bitmap and stops the move.
 * A Start during a running animation aborts the old one the same way first.
 */
#include "anim/ShowHideAnimate.h"

#include <cstdint>

#include "platform/api/win.h"

namespace {

// Far enough below any screen that the window, shown there, is out of sight.
constexpr int kOutOfSight = 100000;

HBITMAP Capture(HWND hwnd) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    const int w = r.right - r.left;
    const int h = r.bottom - r.top;

    HDC windowDC = GetDC(hwnd);
    HDC memory = CreateCompatibleDC(windowDC);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;  // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP image = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!image || !bits) {
        if (image) {
            DeleteObject(image);
        }
        DeleteDC(memory);
        ReleaseDC(hwnd, windowDC);
        return nullptr;
    }
    SelectObject(memory, image);
    RECT all{0, 0, w, h};
    // Parts that PrintWindow leaves undrawn stay white.
    FillRect(memory, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    PrintWindow(hwnd, memory, 0);

    // Opaque whatever the window left in the alpha bytes.
    auto* row = static_cast<std::uint8_t*>(bits);
    // 32-bit rows need no padding, so each row is exactly w*4 bytes: w = 3 gives 12.
    for (int y = 0; y < h; ++y, row += static_cast<size_t>(w) * 4) {
        for (int x = 0; x < w; ++x) {
            row[x * 4 + 3] = 255;
        }
    }

    DeleteDC(memory);
    ReleaseDC(hwnd, windowDC);
    return image;
}

}  // namespace

bool CShowHideAnimate::Attach(HWND owner) {
    m_movingWnd.m_pEventHandler = this;
    m_movingWnd.m_layeredWnd.SetOwner(owner);
    return true;
}

void CShowHideAnimate::Start(HWND target, const RECT& from, const RECT& to) {
    // Finish deletes the old image and stops the old move before the new one begins.
    if (m_running) {
        m_running = FALSE;
        OnAnimateAbort();
    }
    // The target is captured before it is hidden below, while it still shows its current content.
    HBITMAP snapshot = CaptureWindowImage(target);
    CLayeredWnd& layered = m_movingWnd.m_layeredWnd;
    if (snapshot != layered.m_image) {
        if (layered.m_image) {
            DeleteObject(layered.m_image);
        }
        layered.m_image = snapshot;
    }
    m_movingWnd.StartMove(from, to);
    // StartMove set 150. This makes the first frame opaque, and the next timer frame takes
    // AlphaAt's value.
    layered.m_alpha = 255;  // the first picture is opaque
    // ShowAtRect creates the window on first use; StartMove's UpdateLayered did nothing without
    // one.
    layered.ShowAtRect();
    layered.UpdateLayered();
    ShowWindow(target, SW_HIDE);
    m_running = TRUE;
    OnAnimateBegin();
}

HBITMAP CShowHideAnimate::CaptureWindowImage(HWND hwnd) {
    if (!IsWindow(hwnd)) {
        return nullptr;
    }
    if (IsWindowVisible(hwnd)) {
        return Capture(hwnd);
    }
    RECT r{};
    GetWindowRect(hwnd, &r);
    const int w = r.right - r.left;
    const int h = r.bottom - r.top;
    // The window is shown without activation, kOutOfSight pixels lower, so PrintWindow can draw it
    // while it stays out of view.
    SetWindowPos(hwnd, nullptr, r.left, r.top + kOutOfSight, w, h,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    HBITMAP image = Capture(hwnd);
    ShowWindow(hwnd, SW_HIDE);
    // The window is hidden first and then moved back, so it never appears at its own place.
    SetWindowPos(hwnd, nullptr, r.left, r.top, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
    return image;
}

void CShowHideAnimate::OnAnimateBegin() {}

void CShowHideAnimate::OnAnimateEnd() {
    Finish();
}

void CShowHideAnimate::OnAnimateAbort() {
    Finish();
}

void CShowHideAnimate::OnMoveEnd(CMovingWnd*) {
    // m_running makes the end report only once; Start clears it before an abort as well.
    if (m_running) {
        m_running = FALSE;
        OnAnimateEnd();
    }
}

void CShowHideAnimate::Finish() {
    CLayeredWnd& layered = m_movingWnd.m_layeredWnd;
    if (layered.m_image) {
        DeleteObject(layered.m_image);
        layered.m_image = nullptr;
    }
    m_movingWnd.StopMove();
}
