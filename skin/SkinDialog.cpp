/*
 * Provides the drawing and set-up helpers the skinned dialogs call: the background, the caption
 * hit test, and the creation and placement of the title, close button and text buttons on a
 * CSomWndManager host.
 */
#include "skin/SkinDialog.h"

#include "skin/SomBitmap.h"

namespace {
constexpr int kCaptionHeight = 35;
}

void FillSolid(HDC dc, const RECT& rect, COLORREF color) {
    COLORREF old = SetBkColor(dc, color);
    if (old == CLR_INVALID) {
        return;
    }
    // ETO_OPAQUE with no text fills `rect` with the background colour just set; the old colour is
    // put back afterwards.
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &rect, u"", 0, nullptr);
    SetBkColor(dc, old);
}

void DrawSkinnedDialogBackground(HDC dc, const RECT& client) {
    // Each fill is inset within the previous one. The grey shows only as the 1 px border, and the
    // body, starting at y 36, leaves the teal band on rows 1 to 35.
    FillSolid(dc, client, RGB(64, 64, 64));
    const RECT band{1, 1, client.right - 1, client.bottom - 1};
    FillSolid(dc, band, RGB(110, 215, 219));
    const RECT body{1, kCaptionHeight + 1, client.right - 1, client.bottom - 1};
    FillSolid(dc, body, RGB(246, 246, 246));
}

LRESULT SkinnedDialogHitTest(HWND hwnd, CSomWndManager& manager, LPARAM lParam,
                             const RECT& closeRect) {
    // Screen coordinates are signed 16-bit values, which are negative on monitors to the left of
    // or above the primary one.
    POINT pt{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    ScreenToClient(hwnd, &pt);
    if (pt.y >= kCaptionHeight || PtInRect(&closeRect, pt)) {
        return HTCLIENT;
    }
    LRESULT ignored = 0;
    manager.HandleMouseMove(0, ignored);
    return HTCAPTION;
}

void CreateCloseButton(CSomWndManager* host, CSomButton4& button) {
    const RECT zero{};
    button.Create(host, SWS_VISIBLE | SWS_AUTOSIZE, IDCANCEL, zero);
    button.SetFace(&g_bmpClose);
    button.UpdateLayout();
}

void CreateTextButton(CSomWndManager* host, CSomButton4& button, int id, LPCWSTR text) {
    const RECT zero{};
    button.Create(host, SWS_VISIBLE | SWS_AUTOSIZE, id, zero);
    button.SetFace(&g_bmpButton);
    button.UpdateLayout();
    button.SetText(text);
}

void CreateDialogTitle(CSomWndManager* host, CSomTextWnd& title, LPCWSTR text) {
    const RECT titleAt{5, 8, 5, 8};
    title.Create(host, SWS_VISIBLE | SWS_AUTOSIZE, 0, titleAt);
    title.SetMarkup(text);
    title.SetDefaultColor(0xFFFFFF);
    title.m_hFont = g_somFonts[5];
    title.RecalcLayout();
}

RECT PlaceCloseButton(CSomWndManager* host, CSomButton4& button, int width) {
    // Places the button flush with the right edge at y 0; for example, a width of 300 and a
    // 30-wide frame put it at x 270.
    host->SetWndPos(&button, width - g_bmpClose.GetFrameWidth(), 0);
    return button.GetRect();
}
