// The desktop shell's window.
#include <chrono>
#include <mutex>
#include <thread>

#include "platform/user/WindowManager.h"

using namespace platform::user;

namespace {
// The desktop shell's window: a message-only window of the layer, made on
// first request, so that programs waiting for the shell find it at once.
HWND g_shellWindow = nullptr;
LRESULT ShellProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    return DefWindowProcW(h, m, w, l);
}
}  // namespace

HWND GetShellWindow() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Kept alive on a thread of its own so no program thread's end takes it away.
        std::thread([] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = &ShellProc;
            wc.lpszClassName = u"TavrelShellWindow";
            RegisterClassW(&wc);
            HWND h = CreateWindowExW(0, u"TavrelShellWindow", u"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                     nullptr, nullptr, nullptr);
            {
                std::lock_guard lk(S().mu);
                g_shellWindow = h;
            }
            MSG msg;
            while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
                DispatchMessageW(&msg);
            }
        }).detach();
        for (int i = 0; i < 5000; ++i) {
            {
                std::lock_guard lk(S().mu);
                if (g_shellWindow) {
                    break;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::lock_guard lk(S().mu);
    return g_shellWindow;
}
