/*
 * Runs the settings dialog: a skinned window with a title, close, OK and Cancel buttons and one
 * check box for starting at logon. OnInitDialog builds the controls and reads the current state
 * with IsAutoRun, and OnCommand writes the state back with SetAutoRun when OK is chosen.
 */
#include "settings/PageSettingDlg.h"

#include "settings/AutoRun.h"
#include "skin/SkinDialog.h"

BOOL CPageSettingDlg::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam,
                                           LRESULT& lResult, DWORD /*dwMsgMapID*/) {
    switch (uMsg) {
        // WM_SIZE is answered with 0 and not passed on; the layout is fixed once in OnInitDialog.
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
    // The skinned controls see every other message before WM_COMMAND is handled here.
    if (ProcessSomMessage(hWnd, uMsg, wParam, lParam, lResult)) {
        return TRUE;
    }
    if (uMsg == WM_COMMAND) {
        OnCommand(LOWORD(wParam));
        lResult = 1;
        return TRUE;
    }
    return FALSE;
}

LRESULT CPageSettingDlg::OnInitDialog() {
    CreateCloseButton(this, m_btnClose);
    CreateTextButton(this, m_btnCancel, IDCANCEL, u"取消");
    CreateTextButton(this, m_btnOk, IDOK, u"确定");
    CreateDialogTitle(this, m_title, u"设置");

    const RECT boxAt{20, 75, 20, 75};
    m_chkAutoRun.Create(this, SWS_VISIBLE | SWS_AUTOSIZE, IDC_CHECK_AUTORUN, boxAt);
    m_chkAutoRun.SetLabel(u"开机后自动运行Tavrel");
    m_chkAutoRun.SetCheck(IsAutoRun() ? 1 : 0);

    // The size the template's dialog units give.
    RECT rc{};
    GetWindowRect(&rc);
    const int width = rc.right - rc.left;
    const int height = rc.bottom - rc.top;
    m_rcClose = PlaceCloseButton(this, m_btnClose, width);
    const int buttonWidth = g_bmpButton.GetFrameWidth();
    const int buttonHeight = g_bmpButton.GetHeight();
    // Cancel sits 10 px from the right edge, and OK one button width plus 10 px further left, both
    // 15 px above the bottom. With a 300-wide dialog and 70-wide buttons, Cancel is at x 220 and
    // OK at x 140.
    SetWndPos(&m_btnCancel, width - buttonWidth - 10, height - buttonHeight - 15);
    SetWndPos(&m_btnOk, width - 2 * buttonWidth - 20, height - buttonHeight - 15);

    CenterWindow();
    return 1;
}

LRESULT CPageSettingDlg::OnNcHitTest(LPARAM lParam) {
    return SkinnedDialogHitTest(m_hWnd, *this, lParam, m_rcClose);
}

void CPageSettingDlg::OnCommand(WORD id) {
    if (id == IDOK) {
        // Applied every time, so a stale registration is written afresh.
        const bool on = m_chkAutoRun.GetCheck() != FALSE;
        SetAutoRun(on, !on);
        EndDialog(IDOK);
    } else if (id == IDCANCEL) {
        // The close button also sends IDCANCEL, so it ends up here as well.
        EndDialog(IDCANCEL);
    }
}

int CPageSettingDlg::DrawBackground(HDC dc, const RECT* /*rect*/) {
    RECT rc{};
    GetClientRect(&rc);
    DrawSkinnedDialogBackground(dc, rc);
    return 1;
}
