/*
 * Runs the skinned about dialog. WM_INITDIALOG sizes it to 330 by 200, creates the close and OK
 * buttons, the title and two text lines, places the buttons from the window's size and then
 * centres it. ProcessWindowMessage handles its own messages first, then lets the skin's message
 * processing see the rest, and only after that closes on IDOK or IDCANCEL. Hit testing reads
 * m_rcClose, which OnInitDialog fills, and both hit testing and drawing go through the shared
 * skinned-dialog helpers.
 */
#include "mainwnd/AboutDlg.h"

#include <string>

#include "base/AppPaths.h"
#include "skin/SkinDialog.h"
#include "skin/SomBitmap.h"

namespace {

constexpr int kDialogWidth = 330;
constexpr int kDialogHeight = 200;

}  // namespace

BOOL CAboutDlg::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam,
                                     LRESULT& lResult, DWORD /*dwMsgMapID*/) {
    switch (uMsg) {
        case WM_SIZE:
            lResult = 0;
            return TRUE;
        case WM_INITDIALOG:
            lResult = OnInitDialog();
            return TRUE;
        case WM_NCHITTEST:
            lResult = OnNcHitTest(lParam);
            return TRUE;
        default:
            break;
    }
    // The skin sees WM_COMMAND before the close handling below, so a skin control can consume a
    // command before it reaches the dialog.
    if (ProcessSomMessage(hWnd, uMsg, wParam, lParam, lResult)) {
        return TRUE;
    }
    if (uMsg == WM_COMMAND) {
        const WORD id = LOWORD(wParam);
        if (id == IDOK || id == IDCANCEL) {
            EndDialog(id);
        }
        // Any command the skin did not take is marked handled, whether or not it closed the
        // dialog.
        lResult = 1;
        return TRUE;
    }
    return FALSE;
}

LRESULT CAboutDlg::OnInitDialog() {
    MoveWindow(0, 0, kDialogWidth, kDialogHeight, FALSE);

    CreateCloseButton(this, m_btnClose);
    CreateTextButton(this, m_btnOk, IDOK, u"确定");
    CreateDialogTitle(this, m_title, u"关于我们");

    const std::u16string version = u"当前版本 : " + GetProgramVersion();
    // Left equals right and top equals bottom, so the rect gives only a position; with
    // SWS_AUTOSIZE the size is left to the control.
    const RECT versionAt{40, 120, 40, 120};
    m_version.Create(this, SWS_VISIBLE | SWS_AUTOSIZE, 0, versionAt);
    m_version.SetMarkup(version.c_str());
    m_version.SetDefaultColor(0x000000);

    const RECT noticeAt{40, 140, 40, 140};
    m_notice.Create(this, SWS_VISIBLE | SWS_AUTOSIZE, 0, noticeAt);
    m_notice.SetMarkup(u"Copyright © 2026 Tavrel. All rights reserved.");
    m_notice.SetDefaultColor(0x000000);

    RECT rc{};
    // This is read after MoveWindow, so width and height are 330 and 200; the OK button then sits
    // at x = 330 - frame width - 10.
    GetWindowRect(&rc);
    const int width = rc.right - rc.left;
    const int height = rc.bottom - rc.top;
    m_rcClose = PlaceCloseButton(this, m_btnClose, width);
    SetWndPos(&m_btnOk, width - g_bmpButton.GetFrameWidth() - 10,
              height - g_bmpButton.GetHeight() - 15);

    // Centring comes last, because the button positions above are relative to the window, not the
    // screen.
    CenterWindow();
    return 1;
}

LRESULT CAboutDlg::OnNcHitTest(LPARAM lParam) {
    return SkinnedDialogHitTest(m_hWnd, *this, lParam, m_rcClose);
}

int CAboutDlg::DrawBackground(HDC dc, const RECT* /*rect*/) {
    RECT rc{};
    GetClientRect(&rc);
    DrawSkinnedDialogBackground(dc, rc);
    g_bmpLogo.DrawFrame(dc, 40, 66, 0);
    return 1;
}
