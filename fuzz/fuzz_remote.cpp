// Requests on the socket through which the user's other processes reach this
// process's windows (FindWindowW, SendMessageW, ShowWindow ... across
// processes): the server reads any bytes without fault, never hangs, and only
// delivers what a request may carry. The eight bytes "<WINDOW>" in an input
// stand for the handle of this process's window, which changes with every run.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "platform/api/win.h"

namespace {

HWND g_window = nullptr;
std::string g_socket;
size_t g_copies = 0;

LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_COPYDATA) {
        auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        FUZZ_CHECK(cds != nullptr && (cds->cbData == 0 || cds->lpData != nullptr));
        // Every byte of the carried data is there to read.
        const auto* p = static_cast<const unsigned char*>(cds->lpData);
        for (DWORD i = 0; i < cds->cbData; ++i) {
            g_copies += p[i];
        }
        return 1;
    }
    if (msg == WM_CLOSE) {
        return 0;  // the window stays for the next input
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::Setup();
    WNDCLASSW wc{};
    wc.lpfnWndProc = WindowProc;
    wc.lpszClassName = u"FuzzRemote";
    RegisterClassW(&wc);
    g_window = CreateWindowExW(0, u"FuzzRemote", u"Tavrel", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                               nullptr, nullptr, nullptr, nullptr);
    g_socket = std::string(getenv("XDG_RUNTIME_DIR")) + "/tavrel-windows/" +
               std::to_string(getpid() & 0x3FFFFF) + ".sock";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string request(reinterpret_cast<const char*>(data), size);
    const auto handle = reinterpret_cast<std::uintptr_t>(g_window);
    for (size_t at = request.find("<WINDOW>"); at != std::string::npos;
         at = request.find("<WINDOW>", at + 8)) {
        for (int i = 0; i < 8; ++i) {
            request[at + i] = static_cast<char>(handle >> (8 * i));
        }
    }

    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, g_socket.c_str(), sizeof a.sun_path - 1);
    FUZZ_CHECK(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0);
    for (size_t sent = 0; sent < request.size();) {
        const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            break;  // the server may close early on a malformed frame
        }
        sent += static_cast<size_t>(n);
    }
    shutdown(fd, SHUT_WR);

    // The server's thread may send to the window, which this thread serves meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string answer;
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&msg);
        }
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 1) > 0) {
            char buffer[256];
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                break;
            }
            answer.append(buffer, static_cast<size_t>(n));
        }
        FUZZ_CHECK(std::chrono::steady_clock::now() < deadline);
    }
    close(fd);
    // An answer is one frame of eight bytes: "TVWM", its length, the value.
    FUZZ_CHECK(answer.empty() || (answer.size() == 16 && answer.compare(0, 4, "TVWM") == 0));
    FUZZ_CHECK(IsWindow(g_window));
    return 0;
}
