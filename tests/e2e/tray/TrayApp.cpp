// A small program of the test's own with a tray icon, through the desktop's
// display backend. It uses only the platform API and reports on stdout, one
// line per event, what reaches it, so that the driver waits for each step:
//
//   added <result>            Shell_NotifyIconW(NIM_ADD) of icon 102, tip "Tavrel"
//   tray <message> <x> <y>    a tray callback (WM_LBUTTONUP...) and GetCursorPos in it
//   menu <id>                 what the tray menu returned (right button up)
//   button-menu <id>          what the menu of the window's button returned
//   exit <code>
//
//   e2e_tray_app [--window]
//       With --window, also shows a window (title "tavrel-e2e-tray") whose
//       left click opens the menu 18 pixels below the window's top-left
//       corner, as the main window's menu button does. Commands on stdin:
//       "quit" removes the icon and ends with 0 (so does end of input).
//       The tray menu's last item, "退出", ends the same way.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "platform/api/gdi.h"
#include "platform/api/shell.h"
#include "platform/api/user.h"

namespace {

constexpr UINT kTrayNotify = 0x803;
constexpr UINT kIconId = 102;
constexpr UINT kQuitCommand = WM_APP + 1;
constexpr UINT kExit = 40021;

HWND g_owner = nullptr;
NOTIFYICONDATAW g_icon{};

void Say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

const char* MouseName(LPARAM m) {
    switch (m) {
        case WM_LBUTTONDOWN:
            return "WM_LBUTTONDOWN";
        case WM_LBUTTONUP:
            return "WM_LBUTTONUP";
        case WM_LBUTTONDBLCLK:
            return "WM_LBUTTONDBLCLK";
        case WM_RBUTTONDOWN:
            return "WM_RBUTTONDOWN";
        case WM_RBUTTONUP:
            return "WM_RBUTTONUP";
        case WM_MBUTTONDOWN:
            return "WM_MBUTTONDOWN";
        case WM_MBUTTONUP:
            return "WM_MBUTTONUP";
        default:
            return "other";
    }
}

// The tray menu's items, as the program's tray menu has them.
UINT RunMenu(int x, int y) {
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, 40016, u"设置");
    AppendMenuW(menu, MF_STRING, 40017, u"检查更新");
    AppendMenuW(menu, MF_STRING, 40019, u"进入官网");
    AppendMenuW(menu, MF_STRING, 40020, u"打开Tavrel");
    AppendMenuW(menu, MF_STRING, kExit, u"退出");
    UINT id = static_cast<UINT>(
        TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, x, y, 0, g_owner, nullptr));
    DestroyMenu(menu);
    return id;
}

void End() {
    Shell_NotifyIconW(NIM_DELETE, &g_icon);
    DestroyWindow(g_owner);
    PostQuitMessage(0);
}

LRESULT CALLBACK OwnerProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case kTrayNotify: {
            POINT p{};
            GetCursorPos(&p);
            Say("tray %s %d %d", MouseName(lp), static_cast<int>(p.x), static_cast<int>(p.y));
            if (wp == kIconId && lp == WM_RBUTTONUP) {
                UINT id = RunMenu(p.x, p.y);
                Say("menu %u", id);
                if (id == kExit) {
                    End();
                }
            }
            return 0;
        }
        case WM_LBUTTONUP: {
            RECT r{};
            GetWindowRect(hwnd, &r);
            Say("button-menu %u", RunMenu(r.left, r.top + 18));
            return 0;
        }
        case WM_PAINT: {
            PAINTSTRUCT ps{};
            HDC dc = BeginPaint(hwnd, &ps);
            RECT client{};
            GetClientRect(hwnd, &client);
            HBRUSH brush = CreateSolidBrush(RGB(110, 215, 219));
            FillRect(dc, &client, brush);
            DeleteObject(brush);
            EndPaint(hwnd, &ps);
            return 0;
        }
        case kQuitCommand:
            End();
            return 0;
        default:
            return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

void ReadCommands() {
    std::string line;
    while (std::getline(std::cin, line) && line != "quit") {
    }
    PostMessageW(g_owner, kQuitCommand, 0, 0);
}

}  // namespace

int main(int argc, char** argv) {
    bool window = argc > 1 && std::strcmp(argv[1], "--window") == 0;
    WNDCLASSW wc{};
    wc.lpfnWndProc = &OwnerProc;
    wc.lpszClassName = u"TavrelE2ETray";
    RegisterClassW(&wc);
    g_owner = CreateWindowExW(0, wc.lpszClassName, u"tavrel-e2e-tray", WS_POPUP, 200, 200, 300, 120,
                              nullptr, nullptr, nullptr, nullptr);
    if (!g_owner) {
        Say("error CreateWindowExW");
        return 2;
    }
    HICON icon = static_cast<HICON>(LoadImageW(nullptr, MAKEINTRESOURCEW(kIconId), IMAGE_ICON,
                                               GetSystemMetrics(SM_CXSMICON),
                                               GetSystemMetrics(SM_CYSMICON), LR_DEFAULTSIZE));
    HICON big =
        static_cast<HICON>(LoadImageW(nullptr, MAKEINTRESOURCEW(kIconId), IMAGE_ICON,
                                      GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
    SendMessageW(g_owner, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
    if (window) {
        ShowWindow(g_owner, SW_SHOW);
        UpdateWindow(g_owner);
    }
    g_icon.cbSize = sizeof g_icon;
    g_icon.hWnd = g_owner;
    g_icon.uID = kIconId;
    g_icon.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    g_icon.uCallbackMessage = kTrayNotify;
    g_icon.hIcon = icon;
    std::memcpy(g_icon.szTip, u"Tavrel", sizeof(u"Tavrel"));
    Say("added %d", Shell_NotifyIconW(NIM_ADD, &g_icon));
    std::thread(&ReadCommands).detach();
    MSG msg{};
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    DestroyIcon(icon);
    DestroyIcon(big);
    Say("exit %d", static_cast<int>(msg.wParam));
    return static_cast<int>(msg.wParam);
}
