// The default window procedure: what a window does with a message its own
// procedure leaves alone.
#include "platform/api/gdi.h"
#include "platform/api/text.h"
#include "platform/user/Icon.h"
#include "platform/user/WindowManager.h"

using namespace platform::user;
namespace backend = platform::backend;

LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto win = Find(hwnd);
    if (!win) {
        return 0;
    }
    switch (msg) {
        case WM_NCCREATE:
            return TRUE;
        // The whole window rectangle counts as client area; no frame or caption parts are
        // reported.
        case WM_NCHITTEST: {
            RECT r;
            GetWindowRect(hwnd, &r);
            POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            return PtInRect(&r, p) ? HTCLIENT : HTNOWHERE;
        }
        case WM_SETCURSOR: {
            HWND parent = GetParent(hwnd);
            // A child first asks its parent; a TRUE from the parent ends the handling. Otherwise
            // the class cursor is set over the client area, if the class has one, and the arrow
            // elsewhere.
            if (parent && (GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD) &&
                SendMessageW(parent, WM_SETCURSOR, wParam, lParam)) {
                return TRUE;
            }
            if (LOWORD(static_cast<DWORD_PTR>(lParam)) == HTCLIENT) {
                if (win->cls->wc.hCursor) {
                    SetCursor(win->cls->wc.hCursor);
                }
            } else {
                SetCursor(LoadCursorW(nullptr, IDC_ARROW));
            }
            return FALSE;
        }
        case WM_MOUSEACTIVATE: {
            HWND parent = GetParent(hwnd);
            if (parent && (GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD)) {
                // A child's parent decides first; any non-zero answer from it is used as is.
                LRESULT r = SendMessageW(parent, WM_MOUSEACTIVATE, wParam, lParam);
                if (r) {
                    return r;
                }
            }
            return 1;  // MA_ACTIVATE
        }
        case WM_NCLBUTTONDOWN:
            // A press on a caption starts dragging the top-level window, from the point in lParam.
            if (wParam == static_cast<WPARAM>(HTCAPTION)) {
                HWND root = GetAncestor(hwnd, GA_ROOT);
                BeginLayerDrag(root, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            }
            return 0;
        case WM_CLOSE:
            DestroyWindow(hwnd);
            return 0;
        case WM_SYSCOMMAND:
            // The low four bits of a system command are masked off before the command is compared.
            switch (wParam & 0xFFF0) {
                case SC_MINIMIZE:
                    ShowWindow(hwnd, SW_MINIMIZE);
                    break;
                case SC_RESTORE:
                    ShowWindow(hwnd, SW_RESTORE);
                    break;
                case SC_CLOSE:
                    SendMessageW(hwnd, WM_CLOSE, 0, 0);
                    break;
                default:
                    break;
            }
            return 0;
        case WM_SYSKEYDOWN:
            if (wParam == 0x73 && (lParam & (1 << 29))) {  // Alt+F4
                // Sent to the root, so Alt+F4 in a child closes its top-level window.
                SendMessageW(GetAncestor(hwnd, GA_ROOT), WM_SYSCOMMAND, SC_CLOSE, 0);
            }
            return 0;
        case WM_ERASEBKGND: {
            HBRUSH brush = win->cls->wc.hbrBackground;
            if (!brush) {
                return 0;
            }
            // Class brushes 1 to 31 are system color indexes plus one: a value of 6 becomes
            // GetSysColorBrush(5).
            auto index = reinterpret_cast<std::uintptr_t>(brush);
            if (index > 0 && index <= 31) {
                brush = GetSysColorBrush(static_cast<int>(index - 1));
            }
            RECT r;
            GetClientRect(hwnd, &r);
            FillRect(reinterpret_cast<HDC>(wParam), &r, brush);
            return 1;
        }
        case WM_PAINT: {
            PAINTSTRUCT ps;
            // BeginPaint and EndPaint validate the update region, so WM_PAINT is not sent again
            // for it.
            BeginPaint(hwnd, &ps);
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_PRINTCLIENT:
        case WM_PRINT:
            return 0;
        case WM_SETTEXT: {
            // The text is copied before the lock is taken; the window keeps its own copy.
            std::u16string text(platform::View(reinterpret_cast<LPCWSTR>(lParam)));
            std::lock_guard lk(S().mu);
            win->text = text;
            if (win->native) {
                backend::Get().SetTitle(hwnd, text);
            }
            return TRUE;
        }
        case WM_GETTEXT: {
            std::lock_guard lk(S().mu);
            // A zero-sized or missing buffer gives 0 without copying.
            if (wParam == 0 || !lParam) {
                return 0;
            }
            return static_cast<LRESULT>(
                platform::CopyToBuffer(reinterpret_cast<LPWSTR>(lParam), wParam, win->text));
        }
        case WM_GETTEXTLENGTH: {
            std::lock_guard lk(S().mu);
            return static_cast<LRESULT>(win->text.size());
        }
        case WM_WINDOWPOSCHANGED: {
            auto* wp = reinterpret_cast<const WINDOWPOS*>(lParam);
            if (!(wp->flags & SWP_NOMOVE)) {
                // Coordinates are cut to 16 bits each to fit MAKELPARAM.
                CallProc(win, WM_MOVE, 0,
                         MAKELPARAM(static_cast<WORD>(wp->x), static_cast<WORD>(wp->y)));
            }
            if (!(wp->flags & SWP_NOSIZE)) {
                SendSize(win);
            }
            return 0;
        }
        case WM_ACTIVATE:
            // Activation moves the focus to the window itself, unless it is minimized.
            if (LOWORD(wParam) != WA_INACTIVE && !IsIconic(hwnd)) {
                SetFocus(hwnd);
            }
            return 0;
        case WM_SETICON: {
            std::lock_guard lk(S().mu);
            // wParam 1 selects the big icon, any other value the small one; the icon it replaces
            // is returned.
            HICON& slot = wParam == 1 ? win->bigIcon : win->smallIcon;
            HICON old = slot;
            slot = reinterpret_cast<HICON>(lParam);
            ApplyWindowIconsLocked(*win);
            return reinterpret_cast<LRESULT>(old);
        }
        case WM_GETICON: {
            std::lock_guard lk(S().mu);
            return reinterpret_cast<LRESULT>(wParam == 1 ? win->bigIcon : win->smallIcon);
        }
        default:
            return 0;
    }
}
