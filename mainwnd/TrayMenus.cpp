// The main window's tray icon and its two menus: the main menu under the menu
// button, the tray menu at the pointer.
#include "base/AppMessages.h"
#include "base/ServiceHosts.h"
#include "mainwnd/AboutDlg.h"
#include "mainwnd/MainDlg.h"
#include "settings/PageSettingDlg.h"
#include "update/BriskoUpdater.h"

namespace {

constexpr WORD kMainMenu = 113;
constexpr WORD kTrayMenu = 114;
constexpr int kShellWaitSeconds = 300;
constexpr int kMainMenuDrop = 18;

void OpenAddress(const std::u16string& address) {
    // The address is handed to the default handler for "open"; the result is ignored.
    ShellExecuteW(nullptr, u"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

std::u16string HomePageUrl() {
    // The host comes from the service hosts; the scheme is always plain http.
    return u"http://" + GetHomeHost() + u"/";
}

std::u16string ForumUrl() {
    return u"http://" + GetForumHost() + u"/forum.php?mod=forumdisplay&fid=56";
}

// Shows the pop-up of menu resource `id` at (x, y); the chosen command, or 0.
UINT TrackMenuResource(WORD id, int x, int y, HWND owner) {
    // The menu is loaded fresh on each call and destroyed after tracking, and only its first
    // submenu is shown.
    HMENU menu = LoadMenuW(_Module.GetModuleInstance(), MAKEINTRESOURCEW(id));
    if (menu == nullptr) {
        return 0;
    }
    HMENU popup = GetSubMenu(menu, 0);
    UINT chosen = 0;
    if (popup != nullptr) {
        // With TPM_RETURNCMD the chosen id is returned instead of being posted as WM_COMMAND; a
        // dismissed menu gives 0, which OnMenuCommand ignores.
        chosen = static_cast<UINT>(
            TrackPopupMenu(popup, TPM_RETURNCMD | TPM_RIGHTBUTTON, x, y, 0, owner, nullptr));
    }
    DestroyMenu(menu);
    return chosen;
}

}  // namespace

BOOL CMainDlg::AddTrayIcon() {
    // An early log-on start may come before the desktop: wait for it, but not
    // forever; the icon is added anyway.
    HWND shell = GetShellWindow();
    // The countdown runs from 300 down to 0 inclusive, so there are at most 301 one-second waits.
    for (int countdown = kShellWaitSeconds; !::IsWindow(shell) && countdown >= 0; --countdown) {
        Sleep(1000);
        shell = GetShellWindow();
    }

    // m_nid is reset so that a repeated call carries no stale fields; WM_DESTROY later deletes the
    // icon with this same hWnd and uID.
    m_nid = NOTIFYICONDATAW{};
    m_nid.cbSize = sizeof(NOTIFYICONDATAW);
    m_nid.hWnd = m_hWnd;
    m_nid.uID = kTrayIconId;
    m_nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    m_nid.uCallbackMessage = WM_TRAY_NOTIFY;
    m_nid.hIcon = static_cast<HICON>(
        LoadImageW(_Module.GetModuleInstance(), MAKEINTRESOURCEW(kTrayIconId), IMAGE_ICON,
                   GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_DEFAULTSIZE));
    // The tip is cut to fit szTip, counting its terminator.
    lstrcpynW(m_nid.szTip, u"Tavrel", static_cast<int>(std::size(m_nid.szTip)));
    return Shell_NotifyIconW(NIM_ADD, &m_nid);
}

LRESULT CMainDlg::OnTrayNotify(LPARAM mouseMessage) {
    switch (mouseMessage) {
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK:
            ShowWindow(::IsIconic(m_hWnd) ? SW_RESTORE : SW_SHOW);
            break;
        case WM_RBUTTONUP:
            ShowTrayMenu();
            break;
        default:
            break;
    }
    return 1;
}

void CMainDlg::ShowTrayMenu() {
    POINT pt{};
    GetCursorPos(&pt);
    // Only x is pulled back onto a monitor; y is used as the pointer gives it.
    const int x = ClampMenuX(pt.x, pt.y);
    OnMenuCommand(TrackMenuResource(kTrayMenu, x, pt.y, m_hWnd));
}

LRESULT CMainDlg::ShowMainMenu() {
    const RECT& button = m_btnMenu.GetRect();
    POINT topLeft{button.left, button.top};
    POINT bottomRight{button.right, button.bottom};
    ::ClientToScreen(m_hWnd, &topLeft);
    ::ClientToScreen(m_hWnd, &bottomRight);
    // The menu drops 18 pixels below the button's top edge, in screen coordinates.
    const int y = topLeft.y + kMainMenuDrop;
    const int x = ClampMenuX(topLeft.x, y);
    OnMenuCommand(TrackMenuResource(kMainMenu, x, y, m_hWnd));
    return 1;
}

int CMainDlg::ClampMenuX(int x, int y) {
    const POINT pt{x, y};
    // A point on any monitor keeps its x; otherwise x is clamped to the nearest monitor's work
    // area. For example, x = -50 with a work area starting at 0 gives 0.
    if (MonitorFromPoint(pt, MONITOR_DEFAULTTONULL) != nullptr) {
        return x;
    }
    HMONITOR nearest = MonitorFromPoint(pt, MONITOR_DEFAULTTONEAREST);
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (nearest == nullptr || !GetMonitorInfoW(nearest, &info)) {
        return x;
    }
    if (x < info.rcWork.left) {
        return info.rcWork.left;
    }
    if (x > info.rcWork.right) {
        return info.rcWork.right;
    }
    return x;
}

LRESULT CMainDlg::RestoreFromTray() {
    for (LONG box : {static_cast<LONG>(WS_MINIMIZEBOX), static_cast<LONG>(WS_MAXIMIZEBOX)}) {
        // The style is read fresh on each pass, so adding the maximize box does not undo the
        // minimize box added before it.
        const LONG style = GetWindowLongW(m_hWnd, GWL_STYLE);
        if ((style & box) == 0) {
            SetWindowLongW(m_hWnd, GWL_STYLE, style | box);
        }
    }
    ShowWindow(::IsIconic(m_hWnd) ? SW_RESTORE : SW_SHOW);
    ::SendMessageW(m_hWnd, WM_ACTIVATEAPP, 1,
                   static_cast<LPARAM>(GetWindowThreadProcessId(m_hWnd, nullptr)));
    ::SetForegroundWindow(m_hWnd);
    return 1;
}

void CMainDlg::OnMenuCommand(UINT id) {
    switch (id) {
        case ID_MAIN_SETTINGS: {
            CPageSettingDlg dialog;
            // From the main menu the settings dialog is owned by the main window; from the tray it
            // is owned by whatever window is active.
            dialog.DoModal(m_hWnd);
            break;
        }
        case ID_TRAY_SETTINGS: {
            CPageSettingDlg dialog;
            dialog.DoModal(::GetActiveWindow());
            break;
        }
        case ID_MAIN_ABOUT: {
            CAboutDlg dialog;
            dialog.DoModal(::GetActiveWindow());
            break;
        }
        case ID_MAIN_CHECK_UPDATE:
        case ID_TRAY_CHECK_UPDATE: {
            CBriskoUpdater* updater = GetUpdater();
            // Both update items start a non-silent check unless one is running; its result comes
            // back as WM_UPDATE_RESULT and is handled by OnUpdateResult.
            if (updater->m_checkState != CBriskoUpdater::kCheckRunning) {
                updater->StartCheck(m_hWnd, FALSE);
            }
            break;
        }
        case ID_MAIN_FORUM:
            OpenAddress(ForumUrl());
            break;
        case ID_MAIN_HOMEPAGE:
        case ID_TRAY_HOMEPAGE:
            OpenAddress(HomePageUrl());
            break;
        case ID_TRAY_OPEN:
            RestoreFromTray();
            break;
        case ID_TRAY_EXIT:
            // This is the same exit path as WM_EXIT_REQUEST: WM_DESTROY removes the tray icon
            // before quit is posted.
            DestroyWindow();
            PostQuitMessage(0);
            break;
        default:
            break;
    }
}
