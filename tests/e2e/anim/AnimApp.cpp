// A window of the test's own that hides itself to the tray corner with the
// show/hide animation, through the desktop's display backend. It reports on
// stdout, one line per event, so that the driver waits for each step.
//
//   e2e_anim_app <title> <x> <y> <width> <height>
//       Shows the window (a band of kBand over a body of kBody) and says
//       "shown l t r b". Commands on stdin, one per line:
//         hide                 the animated hide, as the main window does it:
//                              Attach, Start from the window's rectangle to
//                              (cx - 10, cy - 20, cx, cy); then "hidden"
//         again <l> <t> <r> <b>   Start once more, from that rectangle
//         show                 shows the window again: "shown ..."
//         still <l> <t> <r> <b> <alpha>
//                              a picture of the window that stays at that
//                              rectangle with that opacity: "still"
//         below <l> <t> <r> <b>   a plain window that says "below down x y"
//                              (screen coordinates) when pressed: "below"
//         quit
//       "ended <ms>" follows each animation that ran to its end, with the time
//       since its Start.
//
//   e2e_anim_app --copydata <title> <dwData>
//       Sends WM_COPYDATA without data to the window of that title, another
//       process's, and says "copydata <answer>".
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "anim/ShowHideAnimate.h"
#include "platform/api/win.h"

namespace {

constexpr COLORREF kBand = RGB(0x20, 0x60, 0xC0);
constexpr COLORREF kBody = RGB(0xE0, 0x90, 0x20);
constexpr COLORREF kBelow = RGB(0x30, 0xA0, 0x40);
constexpr int kBandHeight = 60;
constexpr UINT kCommand = WM_APP + 1;  // lParam: a std::string* of the command line

HWND g_window = nullptr;
HWND g_below = nullptr;

void Say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The animation of the main window, telling when it ends.
class Animate : public CShowHideAnimate {
public:
    DWORD started = 0;
    void OnAnimateEnd() override {
        Say("ended %u", static_cast<unsigned>(GetTickCount() - started));
        CShowHideAnimate::OnAnimateEnd();
    }
};

Animate* g_animate = nullptr;
std::unique_ptr<CLayeredWnd> g_still;

void SayRect(const char* what, HWND hwnd) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    Say("%s %d %d %d %d", what, static_cast<int>(r.left), static_cast<int>(r.top),
        static_cast<int>(r.right), static_cast<int>(r.bottom));
}

void Fill(HDC dc, const RECT& r, COLORREF colour) {
    HBRUSH b = CreateSolidBrush(colour);
    FillRect(dc, &r, b);
    DeleteObject(b);
}

void HideToTray() {
    if (!g_animate) {
        g_animate = new Animate();
    }
    RECT r{};
    GetWindowRect(g_window, &r);
    const int cx = GetSystemMetrics(SM_CXSCREEN);
    const int cy = GetSystemMetrics(SM_CYSCREEN);
    g_animate->Attach(g_window);
    g_animate->started = GetTickCount();
    g_animate->Start(g_window, r, RECT{cx - 10, cy - 20, cx, cy});
    ShowWindow(g_window, SW_HIDE);
}

void Run(const std::string& line) {
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    RECT r{};
    if (verb == "hide") {
        HideToTray();
        Say("hidden");
    } else if (verb == "again" && in >> r.left >> r.top >> r.right >> r.bottom) {
        const int cx = GetSystemMetrics(SM_CXSCREEN);
        const int cy = GetSystemMetrics(SM_CYSCREEN);
        g_animate->started = GetTickCount();
        g_animate->Start(g_window, r, RECT{cx - 10, cy - 20, cx, cy});
        Say("hidden");
    } else if (verb == "show") {
        ShowWindow(g_window, SW_SHOW);
        UpdateWindow(g_window);
        SayRect("shown", g_window);
    } else if (int alpha = 0;
               verb == "still" && in >> r.left >> r.top >> r.right >> r.bottom >> alpha) {
        g_still = std::make_unique<CLayeredWnd>();
        g_still->SetOwner(g_window);
        g_still->m_image = CShowHideAnimate::CaptureWindowImage(g_window);
        g_still->m_rect = r;
        g_still->m_alpha = static_cast<BYTE>(alpha);
        g_still->ShowAtRect();
        Say("still");
    } else if (verb == "below" && in >> r.left >> r.top >> r.right >> r.bottom) {
        g_below =
            CreateWindowExW(0, u"TavrelE2EBelow", u"tavrel-e2e-below", WS_POPUP, r.left, r.top,
                            r.right - r.left, r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
        ShowWindow(g_below, SW_SHOW);
        UpdateWindow(g_below);
        Say("below");
    } else if (verb == "quit") {
        DestroyWindow(g_window);
    } else {
        Say("error %s", line.c_str());
    }
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_ERASEBKGND:
            return 1;
        case WM_PAINT: {
            PAINTSTRUCT ps{};
            HDC dc = BeginPaint(hwnd, &ps);
            RECT c{};
            GetClientRect(hwnd, &c);
            Fill(dc, RECT{0, 0, c.right, kBandHeight}, kBand);
            Fill(dc, RECT{0, kBandHeight, c.right, c.bottom}, kBody);
            EndPaint(hwnd, &ps);
            return 0;
        }
        case kCommand: {
            std::unique_ptr<std::string> line(reinterpret_cast<std::string*>(lp));
            Run(*line);
            return 0;
        }
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            break;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

LRESULT CALLBACK BelowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_ERASEBKGND:
            return 1;
        case WM_PAINT: {
            PAINTSTRUCT ps{};
            HDC dc = BeginPaint(hwnd, &ps);
            RECT c{};
            GetClientRect(hwnd, &c);
            Fill(dc, c, kBelow);
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_LBUTTONDOWN: {
            POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
            ClientToScreen(hwnd, &p);
            Say("below down %d %d", static_cast<int>(p.x), static_cast<int>(p.y));
            return 0;
        }
        default:
            break;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

void ReadCommands() {
    std::string line;
    while (std::getline(std::cin, line)) {
        PostMessageW(g_window, kCommand, 0, reinterpret_cast<LPARAM>(new std::string(line)));
        if (line == "quit") {
            return;
        }
    }
    PostMessageW(g_window, kCommand, 0, reinterpret_cast<LPARAM>(new std::string("quit")));
}

bool RegisterClasses() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &WindowProc;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = u"TavrelE2EAnim";
    WNDCLASSW below{};
    below.lpfnWndProc = &BelowProc;
    below.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    below.lpszClassName = u"TavrelE2EBelow";
    return RegisterClassW(&wc) && RegisterClassW(&below);
}

int SendCopyData(const char* title, const char* data) {
    const std::u16string name(title, title + std::strlen(title));
    HWND target = FindWindowW(nullptr, name.c_str());
    if (!target) {
        Say("error no window %s", title);
        return 1;
    }
    COPYDATASTRUCT cds{static_cast<ULONG_PTR>(std::atoi(data)), 0, nullptr};
    const LRESULT answer = SendMessageW(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds));
    Say("copydata %ld", static_cast<long>(answer));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--copydata") == 0) {
        return SendCopyData(argv[2], argv[3]);
    }
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s <title> <x> <y> <width> <height>\n", argv[0]);
        return 2;
    }
    if (!RegisterClasses()) {
        Say("error RegisterClassW");
        return 2;
    }
    std::u16string title(argv[1], argv[1] + std::strlen(argv[1]));
    g_window = CreateWindowExW(0, u"TavrelE2EAnim", title.c_str(), WS_POPUP, std::atoi(argv[2]),
                               std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), nullptr,
                               nullptr, nullptr, nullptr);
    if (!g_window) {
        Say("error CreateWindowExW");
        return 2;
    }
    ShowWindow(g_window, SW_SHOW);
    UpdateWindow(g_window);
    SayRect("shown", g_window);
    std::thread(&ReadCommands).detach();
    MSG msg{};
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    g_still.reset();
    delete g_animate;
    Say("exit");
    return 0;
}
