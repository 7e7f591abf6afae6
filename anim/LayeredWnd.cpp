/*
 * Shows one bitmap as a layered popup window. ShowAtRect creates the window on first use, under
 * the owner chosen by SetOwner, then moves it to m_rect and calls UpdateLayered. UpdateLayered
 * builds a 32-bit buffer, stretches m_image into it and passes the buffer with m_alpha to
 * UpdateLayeredWindow. Callers change m_rect, m_alpha or m_image directly and then call
 * UpdateLayered again; until a window exists, that call does nothing.
 */
#include "anim/LayeredWnd.h"

#include "platform/api/win.h"

namespace {
constexpr UINT kShowFlags = SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW;
}  // namespace

CLayeredWnd::~CLayeredWnd() {
    if (m_hWnd) {
        DestroyWindow();
    }
    if (m_image) {
        DeleteObject(m_image);
    }
}

// The owner is fixed when the window is created, so the window is destroyed here and the next
// ShowAtRect creates it again under `owner`. m_rect stays empty until a caller sets it.
BOOL CLayeredWnd::SetOwner(HWND owner) {
    if (m_hWnd) {
        DestroyWindow();
        m_hWnd = nullptr;
    }
    m_rect = RECT{};
    m_owner = owner;
    return TRUE;
}

void CLayeredWnd::ShowAtRect() {
    if (!m_hWnd) {
        // A tool window, so it gets no taskbar button.
        Create(m_owner, m_rect, u"AnimateWnd", WS_POPUP, WS_EX_LAYERED | WS_EX_TOOLWINDOW);
    }
    SetWindowPos(nullptr, m_rect.left, m_rect.top, m_rect.right - m_rect.left,
                 m_rect.bottom - m_rect.top, kShowFlags);
    // A window drawn with UpdateLayeredWindow gets its content only from that call, so showing it
    // alone would leave it empty.
    UpdateLayered();
}

void CLayeredWnd::UpdateLayered() {
    if (!m_hWnd) {
        return;
    }
    const int width = m_rect.right - m_rect.left;
    const int height = m_rect.bottom - m_rect.top;

    HDC screen = ::GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;  // bottom-up rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP buffer = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ oldBuffer = SelectObject(memory, buffer);

    // A fresh buffer is transparent black. A fill here makes it opaque, so
    // it is filled only under an image: without one nothing is drawn.
    if (m_image) {
        RECT all{0, 0, width, height};
        FillRect(memory, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        BITMAP image{};
        GetObjectW(m_image, sizeof image, &image);
        HDC source = CreateCompatibleDC(screen);
        HGDIOBJ oldImage = SelectObject(source, m_image);
        BLENDFUNCTION over{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        // The whole image is stretched to the rectangle: an 800×600 snapshot in a 200×150
        // rectangle is drawn at a quarter of each side. AC_SRC_ALPHA uses the image's own alpha
        // bytes.
        GdiAlphaBlend(memory, 0, 0, width, height, source, 0, 0, image.bmWidth, image.bmHeight,
                      over);
        SelectObject(source, oldImage);
        DeleteDC(source);
    }

    POINT position{m_rect.left, m_rect.top};
    SIZE size{width, height};
    POINT origin{0, 0};
    // m_alpha scales every pixel on top of that pixel's own alpha: 150 gives the picture about 59
    // percent opacity.
    BLENDFUNCTION blend{AC_SRC_OVER, 0, m_alpha, AC_SRC_ALPHA};
    UpdateLayeredWindow(m_hWnd, screen, &position, &size, memory, &origin, 0, &blend, ULW_ALPHA);

    // The buffer is taken out of the DC before it is deleted, because GDI does not delete a bitmap
    // still selected into a DC.
    SelectObject(memory, oldBuffer);
    DeleteObject(buffer);
    DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
}

void CLayeredWnd::OnPaint() {
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(m_hWnd, &ps);
    if (m_image) {
        RECT client{};
        GetClientRect(&client);
        BITMAP image{};
        GetObjectW(m_image, sizeof image, &image);
        HDC source = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(source, m_image);
        // HALFTONE smooths the shrunken image and needs the brush origin reset that follows.
        SetStretchBltMode(dc, HALFTONE);
        SetBrushOrgEx(dc, 0, 0, nullptr);
        StretchBlt(dc, 0, 0, client.right - client.left, client.bottom - client.top, source, 0, 0,
                   image.bmWidth, image.bmHeight, SRCCOPY);
        SelectObject(source, old);
        DeleteDC(source);
    }
    EndPaint(m_hWnd, &ps);
}

BOOL CLayeredWnd::ProcessWindowMessage(HWND, UINT uMsg, WPARAM, LPARAM, LRESULT& lResult, DWORD) {
    switch (uMsg) {
        case WM_PAINT:
            OnPaint();
            lResult = 1;
            return TRUE;
        case WM_ERASEBKGND:
            lResult = 1;  // never erased: the picture covers all of it
            return TRUE;
        case WM_NCHITTEST:
            lResult = HTTRANSPARENT;  // clicks go to whatever lies below
            return TRUE;
        default:
            return FALSE;
    }
}
