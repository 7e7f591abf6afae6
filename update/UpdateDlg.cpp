/*
 * Shows the outcome of the last update check in a skinned dialog of fixed size. OnInitDialog
 * creates the buttons, title and message label and places them. FillContent then reads the updater
 * singleton's version and info. Non-empty info fills the list box and offers the update; otherwise
 * only an up-to-date message and the close button remain. Choosing the update button runs the
 * stored updater through RunUpdater and ends the dialog with IDOK.
 */
#include "update/UpdateDlg.h"

#include "skin/SkinDialog.h"
#include "skin/SomBitmap.h"
#include "update/BriskoUpdater.h"

namespace {

constexpr int kDialogWidth = 310;
constexpr int kDialogHeight = 170;

}  // namespace

BOOL CUpdateDlg::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam,
                                      LRESULT& lResult, DWORD /*dwMsgMapID*/) {
    switch (uMsg) {
        // WM_SIZE is consumed so no later handler moves anything; the layout is set once in
        // OnInitDialog.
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
    // WM_COMMAND reaches OnCommand only when the skin handler has not taken it.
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

LRESULT CUpdateDlg::OnInitDialog() {
    MoveWindow(0, 0, kDialogWidth, kDialogHeight, FALSE);

    CreateCloseButton(this, m_btnClose);
    CreateTextButton(this, m_btnUpdate, IDOK, u"立即升级");
    CreateTextButton(this, m_btnLater, IDCANCEL, u"暂不升级");
    CreateDialogTitle(this, m_title, u"Tavrel升级提醒");

    const RECT messageAt{5, 40, 5, 40};
    m_message.Create(this, SWS_VISIBLE | SWS_AUTOSIZE, 0, messageAt);
    m_message.SetDefaultColor(0x000000);
    m_message.m_hFont = g_somFonts[5];
    m_message.RecalcLayout();

    m_hList = GetDlgItem(IDC_UPDATE_LIST);
    RECT rc{};
    GetWindowRect(&rc);
    const int width = rc.right - rc.left;
    const int height = rc.bottom - rc.top;

    m_rcClose = PlaceCloseButton(this, m_btnClose, width);
    const int buttonWidth = g_bmpButton.GetFrameWidth();
    const int buttonHeight = g_bmpButton.GetHeight();
    // Both buttons sit 5 px above the bottom, right-aligned with a 30 px gap. With width 310 and
    // an 80 px frame, Later lands at x 210 and Update at x 100.
    SetWndPos(&m_btnLater, width - buttonWidth - 20, height - buttonHeight - 5);
    SetWndPos(&m_btnUpdate, width - 2 * buttonWidth - 50, height - buttonHeight - 5);

    // This needs the buttons and the list handle created above.
    FillContent();
    CenterWindow();
    return 1;
}

// Empty pieces are dropped: "a||b|" gives {"a","b"}, and "" gives no lines.
std::vector<std::u16string> CUpdateDlg::SplitUpdateInfo(const std::u16string& info) {
    std::vector<std::u16string> lines;
    size_t start = 0;
    while (start <= info.size()) {
        size_t end = info.find(u'|', start);
        if (end == std::u16string::npos) {
            end = info.size();
        }
        if (end > start) {
            lines.push_back(info.substr(start, end - start));
        }
        start = end + 1;
    }
    return lines;
}

void CUpdateDlg::FillContent() {
    CBriskoUpdater* updater = GetUpdater();
    const std::vector<std::u16string> lines = SplitUpdateInfo(updater->m_updateInfo);
    // Whether an update is offered depends on the info text alone, not on m_needUpdate.
    m_bHasUpdate = !lines.empty();
    if (m_bHasUpdate) {
        m_btnUpdate.EnableWnd(TRUE);
        m_btnUpdate.ShowWnd(TRUE);
        m_btnLater.SetText(u"暂不升级");
        SetWndPos(&m_message, 5, 40);
        const std::u16string heading = updater->GetNewVersion() + u" 版本升级描述:";
        m_message.SetMarkup(heading.c_str());
        // Redraw stays off while lines are added, so the list paints once.
        if (m_hList) {
            ::SendMessageW(m_hList, WM_SETREDRAW, FALSE, 0);
            for (const auto& line : lines) {
                ::SendMessageW(m_hList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
            }
            ::SendMessageW(m_hList, WM_SETREDRAW, TRUE, 0);
            ::ShowWindow(m_hList, SW_SHOW);
        }
    } else {
        SetWndPos(&m_message, 85, 70);
        m_message.SetMarkup(u"已经是最新版本");
        if (m_hList) {
            ::ShowWindow(m_hList, SW_HIDE);
        }
        m_btnUpdate.EnableWnd(FALSE);
        m_btnUpdate.ShowWnd(FALSE);
        m_btnLater.ShowWnd(FALSE);
    }
}

LRESULT CUpdateDlg::OnNcHitTest(LPARAM lParam) {
    return SkinnedDialogHitTest(m_hWnd, *this, lParam, m_rcClose);
}

void CUpdateDlg::OnCommand(WORD id) {
    if (id == IDOK) {
        // With no update shown, this button just closes the dialog as a cancel.
        if (!m_bHasUpdate) {
            EndDialog(IDCANCEL);
            return;
        }
        // RunUpdater clears the pending flags even when no updater file exists.
        GetUpdater()->RunUpdater(u"/S {/run=manualUpdate}");
        EndDialog(IDOK);
    } else if (id == IDCANCEL) {
        EndDialog(IDCANCEL);
    }
}

// Paints the whole client area, whatever rectangle is passed.
int CUpdateDlg::DrawBackground(HDC dc, const RECT* /*rect*/) {
    RECT rc{};
    GetClientRect(&rc);
    DrawSkinnedDialogBackground(dc, rc);
    return 1;
}
