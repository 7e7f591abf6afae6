/*
 * Runs the program's main window. WM_INITDIALOG sizes it to 810 by 610, builds the caption buttons
 * and a hidden error banner, and loads the local page into the browser or shows the banner
 * instead. It then centres the window on its monitor's work area, adds the tray icon, arms a
 * one-shot timer for a silent update check and posts a start report to the statistics window.
 * ProcessWindowMessage dispatches the window's own messages and passes the rest to
 * ProcessSomMessage. Close commands only hide the window to the tray; WM_EXIT_REQUEST destroys it
 * and posts quit. The flags m_minimizedByButton and m_updateDlgOpen carry state between handlers.
 */
#include "mainwnd/MainDlg.h"

#include <ctime>
#include <new>

#include "anim/ShowHideAnimate.h"
#include "base/AppMessages.h"
#include "base/AppPaths.h"
#include "base/ServiceHosts.h"
#include "skin/SkinDialog.h"
#include "skin/SomBitmap.h"
#include "stats/StatisticManager.h"
#include "update/BriskoUpdater.h"
#include "update/UpdateDlg.h"

namespace {

constexpr int kWindowWidth = 810;
constexpr int kWindowHeight = 610;
constexpr int kDragBandHeight = 60;
constexpr int kCaptionButtonsRightMargin = 3;
constexpr int kBannerFont = 7;
constexpr WPARAM kStartReport = 5;
constexpr UINT kUpdateCheckDelayMs = 6000;

const WCHAR kBannerMarkup[] =
    u"{&#a=button:168}{&#acolor=0x000000}资源加载出现异常，点击此处访问网页版";

// Key down and up, characters, system keys.
bool IsKeyboardMessage(UINT msg) {
    return msg >= 0x0100 && msg <= 0x0109;
}

// A non-empty string, zero-terminated within the data the sender gave.
bool HoldsNonEmptyString(const COPYDATASTRUCT& data) {
    if (data.lpData == nullptr) {
        return false;
    }
    const auto* text = static_cast<const WCHAR*>(data.lpData);
    // The byte count rounds down, so an odd trailing byte is ignored. At least two units are
    // needed: a non-zero first character and a terminator after it. For example, 4 bytes holding
    // u"a\0" give 2 units and text[1] == 0, so the result is true.
    const DWORD units = data.cbData / sizeof(WCHAR);
    if (units < 2 || text[0] == 0) {
        return false;
    }
    // The scan starts at 1 because text[0] is already known to be non-zero.
    for (DWORD i = 1; i < units; ++i) {
        if (text[i] == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

CMainDlg::~CMainDlg() {
    // m_pAnimate is owned here; HideToTray creates it on first use, and deleting a null pointer
    // does nothing.
    delete m_pAnimate;
}

BOOL CMainDlg::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam,
                                    LRESULT& lResult, DWORD /*dwMsgMapID*/) {
    switch (uMsg) {
        case WM_SIZE:
            lResult = 0;
            return TRUE;
        case WM_INITDIALOG:
            lResult = OnInitDialog();
            return TRUE;
        case WM_DESTROY:
            Shell_NotifyIconW(NIM_DELETE, &m_nid);
            lResult = 1;
            return TRUE;
        case WM_TRAY_NOTIFY:
            // lParam carries the tray mouse message; anything numerically below WM_LBUTTONUP, such
            // as mouse moves and WM_LBUTTONDOWN, is acknowledged without calling OnTrayNotify.
            lResult = lParam < WM_LBUTTONUP ? 1 : OnTrayNotify(lParam);
            return TRUE;
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case IDOK:
                case IDCANCEL:
                case IDC_CLOSE_BUTTON:
                    // Enter, Esc and the close button never end the dialog; they only hide it to
                    // the tray.
                    lResult = HideToTray();
                    return TRUE;
                case IDC_MENU_BUTTON:
                    lResult = ShowMainMenu();
                    return TRUE;
                case IDC_MIN_BUTTON:
                    ::SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
                    // The flag lets OnCopyData restore the window only when it was minimized with
                    // this button.
                    m_minimizedByButton = 1;
                    lResult = 1;
                    return TRUE;
                case ID_OPEN_WEB_VERSION:
                    ShellExecuteW(nullptr, u"open", GetServiceBaseUrl().c_str(), nullptr, nullptr,
                                  SW_SHOWNORMAL);
                    lResult = 0;
                    return TRUE;
                default:
                    break;
            }
            // Commands not listed here fall through to ProcessSomMessage.
            break;
        case WM_UPDATE_RESULT:
            lResult = OnUpdateResult();
            return TRUE;
        case WM_EXIT_REQUEST:
            // DestroyWindow sends WM_DESTROY, which removes the tray icon, before the quit message
            // is posted.
            DestroyWindow();
            PostQuitMessage(0);
            lResult = 1;
            return TRUE;
        case WM_COPYDATA:
            lResult = OnCopyData(lParam);
            return TRUE;
        case WM_TIMER:
            if (wParam == IDT_UPDATE_CHECK) {
                // The timer is killed first so it fires only once; the check is silent (TRUE) and
                // is skipped if one is already running, for example one started from a menu.
                KillTimer(IDT_UPDATE_CHECK);
                CBriskoUpdater* updater = GetUpdater();
                if (updater->m_checkState != CBriskoUpdater::kCheckRunning) {
                    updater->StartCheck(m_hWnd, TRUE);
                }
                lResult = 1;
                return TRUE;
            }
            break;
        case WM_NCHITTEST:
            lResult = OnNcHitTest(lParam);
            return TRUE;
        default:
            break;
    }
    return ProcessSomMessage(hWnd, uMsg, wParam, lParam, lResult);
}

LRESULT CMainDlg::OnInitDialog() {
    MoveWindow(0, 0, kWindowWidth, kWindowHeight, FALSE);
    SetWindowTextW(m_hWnd, u"Tavrel");
    HANDLE icon = LoadImageW(_Module.GetModuleInstance(), MAKEINTRESOURCEW(kTrayIconId),
                             IMAGE_ICON, GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON),
                             0);
    ::SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    CreateCaptionControls();
    // LoadPage runs after CreateCaptionControls because it may show m_errorBanner, which is
    // created there.
    LoadPage();

    // Centred on the work area of the nearest monitor, kept inside it.
    RECT window{};
    GetWindowRect(&window);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    if (GetMonitorInfoW(MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST), &monitor)) {
        const RECT& work = monitor.rcWork;
        const int width = window.right - window.left;
        const int height = window.bottom - window.top;
        // With a work area of 0,0 to 1920,1040 and an 810 by 610 window, x = 960 - 405 = 555 and y
        // = 520 - 305 = 215. A window larger than the work area is clamped right, then left, so
        // its left and top edges win. If GetMonitorInfoW fails, the window stays at 0,0.
        int x = (work.left + work.right) / 2 - width / 2;
        int y = (work.top + work.bottom) / 2 - height / 2;
        if (x + width > work.right) {
            x = work.right - width;
        }
        if (x < work.left) {
            x = work.left;
        }
        if (y + height > work.bottom) {
            y = work.bottom - height;
        }
        if (y < work.top) {
            y = work.top;
        }
        SetWindowPos(nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    AddTrayIcon();
    // After 6000 ms this arrives as WM_TIMER with IDT_UPDATE_CHECK.
    SetTimer(IDT_UPDATE_CHECK, kUpdateCheckDelayMs);
    ::PostMessageW(GetStatisticManager()->m_hWnd, WM_STAT_REPORT, kStartReport, 0);
    return 0;
}

void CMainDlg::CreateCaptionControls() {
    const RECT zero{};
    const struct {
        CSomButton4& button;
        WORD id;
        CSomBitmap* face;
    } buttons[] = {{m_btnClose, IDC_CLOSE_BUTTON, &g_bmpClose},
                   {m_btnMin, IDC_MIN_BUTTON, &g_bmpMin},
                   {m_btnMenu, IDC_MENU_BUTTON, &g_bmpMenu}};
    for (const auto& b : buttons) {
        // The buttons are created at a zero rect; their real positions are set below, once their
        // widths are known.
        b.button.Create(this, SWS_VISIBLE | SWS_AUTOSIZE, b.id, zero);
        b.button.SetFace(b.face);
        b.button.UpdateLayout();
    }

    const RECT bannerAt{250, 250, 250, 250};
    m_errorBanner.Create(this, SWS_VISIBLE | SWS_AUTOSIZE, 0, bannerAt);
    // Font slot 7 is used, and the banner stays hidden until LoadPage needs it.
    m_errorBanner.m_hFont = g_somFonts[kBannerFont];
    m_errorBanner.RecalcLayout();
    m_errorBanner.ShowWnd(FALSE);

    RECT rc{};
    GetWindowRect(&rc);
    const int width = rc.right - rc.left;
    const int buttonsWidth = m_btnClose.GetWidth() + m_btnMin.GetWidth() + m_btnMenu.GetWidth();
    // The drag band is the top 60 pixels left of the button group; OnNcHitTest also excludes the
    // button rects themselves.
    m_rcDrag = RECT{0, 0, width - buttonsWidth, kDragBandHeight};

    // The buttons are laid out right to left from 3 pixels inside the right edge. If each is 30
    // wide in an 810-wide window, close is at 777, minimize at 747 and menu at 717.
    const int closeX = width - m_btnClose.GetWidth() - kCaptionButtonsRightMargin;
    const int minX = closeX - m_btnMin.GetWidth();
    const int menuX = minX - m_btnMenu.GetWidth();
    SetWndPos(&m_btnClose, closeX, 0);
    SetWndPos(&m_btnMin, minX, 0);
    SetWndPos(&m_btnMenu, menuX, 0);
}

void CMainDlg::LoadPage() {
    // wnsprintfW cuts the path at MAX_PATH. If the file is missing, no browser is created.
    wnsprintfW(m_szPagePath, MAX_PATH, u"%s/tavrel.html", AppPaths.szPageFolder);
    if (PathFileExistsW(m_szPagePath)) {
        CreateIE(m_hWnd, m_szPagePath);
        return;
    }
    // The banner's link markup names button 168, which is ID_OPEN_WEB_VERSION, so clicking it
    // opens the service's base URL.
    m_errorBanner.SetMarkup(kBannerMarkup);
    m_errorBanner.ShowWnd(TRUE);
}

int CMainDlg::DrawBackground(HDC dc, const RECT* /*rect*/) {
    RECT rc{};
    GetClientRect(&rc);
    FillSolid(dc, rc, RGB(64, 64, 64));
    // Filling the whole client area and then an inset one pixel smaller leaves a one-pixel dark
    // border.
    const RECT inner{rc.left + 1, rc.top + 1, rc.right - 1, rc.bottom - 1};
    FillSolid(dc, inner, RGB(110, 215, 219));
    g_bmpLogo.DrawFrame(dc, 3, 1, 0);
    return 1;
}

LRESULT CMainDlg::OnNcHitTest(LPARAM lParam) {
    // The short casts keep coordinates negative on monitors to the left of or above the primary
    // one.
    POINT pt{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    ::ScreenToClient(m_hWnd, &pt);
    const RECT& close = m_btnClose.GetRect();
    const RECT& min = m_btnMin.GetRect();
    const RECT& menu = m_btnMenu.GetRect();
    // Points in the drag band but off the buttons report HTCAPTION, so the system drags the
    // window.
    if (PtInRect(&m_rcDrag, pt) && !PtInRect(&close, pt) && !PtInRect(&min, pt) &&
        !PtInRect(&menu, pt)) {
        LRESULT ignored = 0;
        HandleMouseMove(0, ignored);
        return HTCAPTION;
    }
    return HTCLIENT;
}

LRESULT CMainDlg::OnCopyData(LPARAM lParam) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    if (data == nullptr) {
        return 0;
    }
    // A valid string restores the window only if it was minimized with the button; without a
    // string, dwData 1 or 2 hides it to the tray. Anything else is ignored, and the result is 1 in
    // every case except a null pointer.
    if (HoldsNonEmptyString(*data)) {
        if (m_minimizedByButton == 1) {
            ShowWindow(SW_SHOWNORMAL);
            m_minimizedByButton = 0;
        }
    } else if (data->dwData == 1 || data->dwData == 2) {
        HideToTray();
    }
    return 1;
}

LRESULT CMainDlg::OnUpdateResult() {
    // DoModal runs a nested message loop, so another WM_UPDATE_RESULT can arrive while the dialog
    // is open; the flag makes that one return 0.
    if (m_updateDlgOpen == 1) {
        return 0;
    }
    m_updateDlgOpen = 1;
    CUpdateDlg dialog;
    dialog.DoModal(::GetActiveWindow());
    m_updateDlgOpen = 0;
    return 1;
}

LRESULT CMainDlg::HideToTray() {
    ::SendMessageW(m_hWnd, WM_ACTIVATEAPP, 1,
                   static_cast<LPARAM>(GetWindowThreadProcessId(m_hWnd, nullptr)));
    ::SetForegroundWindow(m_hWnd);
    // The animation object is created once and reused; if nothrow new fails, the window just hides
    // without the animation.
    if (m_pAnimate == nullptr) {
        m_pAnimate = new (std::nothrow) CShowHideAnimate();
    }
    if (m_pAnimate != nullptr) {
        RECT window{};
        GetWindowRect(&window);
        const int w = GetSystemMetrics(SM_CXSCREEN);
        const int h = GetSystemMetrics(SM_CYSCREEN);
        // The animation target is a 10 by 20 rect in the bottom-right corner of the primary
        // screen.
        const RECT tray{w - 10, h - 20, w, h};
        m_pAnimate->Attach(m_hWnd);
        m_pAnimate->Start(m_hWnd, window, tray);
    }
    ShowWindow(SW_HIDE);
    return 0;
}

std::u16string CMainDlg::DecryptAnswer(std::int64_t seconds) {
    WCHAR text[16] = {};
    // The value is cut to 32 bits and printed as signed, so times past INT32_MAX print negative.
    // For 1700000000 the text "1700000000" becomes "1700090000"; texts of five characters or fewer
    // are returned unchanged.
    wnsprintfW(text, 16, u"%d", static_cast<std::int32_t>(static_cast<std::uint32_t>(seconds)));
    std::u16string answer(text);
    if (answer.size() > 5) {
        answer[5] = u'9';
    }
    return answer;
}

void CMainDlg::OnClientAPI(DISPPARAMS* pDispParams, VARIANT* pVarResult) {
    if (pDispParams == nullptr || pDispParams->cArgs == 0 || pVarResult == nullptr) {
        return;
    }
    // Arguments come in reverse order: this is the last one the script passed.
    const VARIANT& name = pDispParams->rgvarg[0];
    if (name.vt != VT_BSTR || name.bstrVal == nullptr) {
        return;
    }
    if (std::u16string_view(name.bstrVal) != u"GetDecrypt") {
        return;
    }
    // Only "GetDecrypt" fills pVarResult, and the caller then owns the BSTR; any other name leaves
    // it untouched.
    VariantInit(pVarResult);
    pVarResult->vt = VT_BSTR;
    pVarResult->bstrVal = SysAllocString(DecryptAnswer(std::time(nullptr)).c_str());
}

BOOL CMainDlg::PreTranslateMessage(MSG* pMsg) {
    // Enter and Esc keystrokes are swallowed before IsDialogMessageW, so they never turn into IDOK
    // or IDCANCEL, which would hide the window.
    if (IsKeyboardMessage(pMsg->message) &&
        (pMsg->wParam == VK_RETURN || pMsg->wParam == VK_ESCAPE)) {
        return TRUE;
    }
    return IsDialogMessageW(m_hWnd, pMsg);
}
