// Start-up of an action run, and the cost of one message round trip on the
// same thread, across threads and across processes.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/api/win.h"
#include "tests/support/Exec.h"
#include "tests/support/LoopbackHttpServer.h"

namespace {

using Clock = std::chrono::steady_clock;
// Message number private to the ping window class. PingProc answers it with its wParam plus one,
// so every reply can be checked.
constexpr UINT kPing = WM_USER + 7;

// One window procedure serves all three ping windows: the same-thread one, the worker thread's and
// the peer process's. WM_CLOSE destroys the window and posts a quit, which ends the GetMessageW
// loop that owns it. That is how the worker thread is joined and how the peer process exits.
LRESULT CALLBACK PingProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == kPing) {
        return static_cast<LRESULT>(w + 1);
    }
    if (m == WM_CLOSE) {
        DestroyWindow(h);
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(h, m, w, l);
}

// The window belongs to the calling thread, so cross-thread or cross-process senders wait until
// that thread's loop dispatches kPing. The peer's title is what FindWindowW looks for below.
HWND MakePingWindow(LPCWSTR title) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = PingProc;
    wc.lpszClassName = u"BenchPing";
    RegisterClassW(&wc);
    return CreateWindowExW(0, u"BenchPing", title, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                           nullptr, nullptr);
}

// Sends rounds synchronous kPing messages and returns the mean time per message in microseconds.
// Example: 20000 rounds in 40 ms give 2.0 us. Any reply other than i + 1 (DefWindowProcW, or a
// dead window) stops the run and yields -1.
double MicrosPerRoundTrip(HWND target, int rounds) {
    const auto start = Clock::now();
    for (int i = 0; i < rounds; ++i) {
        if (SendMessageW(target, kPing, static_cast<WPARAM>(i), 0) != i + 1) {
            std::fprintf(stderr, "wrong answer\n");
            return -1;
        }
    }
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / rounds;
}

// argv[0] is taken as a path, not looked up in PATH. argv and envp point into env and copy, so
// both must stay alive across posix_spawn. Returns -1 when the spawn fails.
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv) {
    std::vector<std::string> env = testsupport::EnvironWith(extraEnv);
    std::vector<char*> envp = testsupport::CStrings(env);
    std::vector<std::string> copy = args;
    std::vector<char*> argv = testsupport::CStrings(copy);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) {
        return -1;
    }
    return pid;
}

// The loopback server answers the report URL and counts what arrives. Its port goes into
// TAVREL_SERVICE_HOST, so the program's reports reach it and not the network.
void ActionRun(const std::string& program, int rounds) {
    testsupport::LoopbackHttpServer server;
    server.Serve("/statistic/statics.html", testsupport::HttpReply::Ok("ok"));
    // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array, not a
    // literal.
    char tmpl[] = "/tmp/tavrel-startup-bench-XXXXXX";
    const std::string root = mkdtemp(tmpl);
    // Every home, config, data, cache, runtime and temp path points into the fresh directory, so
    // each run starts without the user's files and leaves its own behind in one place.
    std::vector<std::string> env = {
        "HOME=" + root,
        "XDG_CONFIG_HOME=" + root + "/config",
        "XDG_CONFIG_DIRS=" + root + "/etc",
        "XDG_DATA_DIRS=" + root + "/share",
        "XDG_CACHE_HOME=" + root + "/cache",
        "TMPDIR=" + root,
        "XDG_RUNTIME_DIR=" + root + "/run",
        "TAVREL_BACKEND=headless",
        "TAVREL_SERVICE_HOST=127.0.0.1:" + std::to_string(server.Port())};
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        // Timed from before the spawn until waitpid returns, so each figure covers process
        // creation, start-up, the action and exit.
        pid_t pid = Spawn({program, "/UnInstallStatis"}, env);
        int status = 0;
        waitpid(pid, &status, 0);
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    // After sorting, times[size / 2] is the median, the upper middle for even counts (20 runs:
    // index 10), and front() is the fastest.
    std::sort(times.begin(), times.end());
    std::printf(
        "action run /UnInstallStatis (start to exit, %d runs): median %.2f ms, best %.2f ms; %zu "
        "reports received\n",
        rounds, times[times.size() / 2], times.front(), server.Requests().size());
    // Single quotes keep the path one shell word.
    std::system(("rm -rf '" + root + "'").c_str());
}

}  // namespace

// Peer mode: this same binary, started by Spawn below with a title, pumps messages for its ping
// window until WM_CLOSE arrives.
int main(int argc, char** argv) {
    if (argc > 2 && std::string(argv[1]) == "--peer") {
        MakePingWindow(platform::FromUtf8(argv[2]).c_str());
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            DispatchMessageW(&msg);
        }
        return 0;
    }
    setenv("TAVREL_BACKEND", "headless", 1);
    const std::string self = "/proc/self/exe";
    // With no argument, the program under test is AppTavrel one level above this binary's
    // directory. Example: /x/bench/startup_bench gives /x/bench/../AppTavrel.
    std::string program = argc > 1 ? argv[1] : "";
    if (program.empty()) {
        char path[4096] = {};
        // readlink adds no terminator and returns -1 on failure. The length n bounds the string,
        // and a failure leaves it empty.
        ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
        std::string dir = std::string(path, n > 0 ? static_cast<size_t>(n) : 0);
        dir = dir.substr(0, dir.rfind('/'));
        program = dir + "/../AppTavrel";
    }
    ActionRun(program, 20);

    constexpr int kRounds = 20000;
    HWND local = MakePingWindow(u"bench-local");
    std::printf("SendMessageW round trip, same thread:    %8.3f us\n",
                MicrosPerRoundTrip(local, kRounds));

    // Atomic because the worker thread stores the handle while this thread polls it. The spin
    // waits until the window exists before any message is sent.
    std::atomic<HWND> other{nullptr};
    std::thread server([&] {
        other = MakePingWindow(u"bench-thread");
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            DispatchMessageW(&msg);
        }
    });
    while (other.load() == nullptr) {
        std::this_thread::yield();
    }
    std::printf("SendMessageW round trip, across threads: %8.3f us\n",
                MicrosPerRoundTrip(other, kRounds));
    // Posted rather than sent: PingProc then posts quit on the worker thread, its loop ends and
    // join returns.
    PostMessageW(other, WM_CLOSE, 0, 0);
    server.join();

    // Adding the process id to the title keeps two benchmarks running at once from finding each
    // other's peer.
    const std::string title = "bench-peer-" + std::to_string(getpid());
    pid_t peer = Spawn({self, "--peer", title}, {});
    HWND remote = nullptr;
    // Polls every 5 ms for up to 30 s. If no window appears, the cross-process figure is not
    // printed.
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (!(remote = FindWindowW(nullptr, platform::FromUtf8(title).c_str())) &&
           Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (remote != nullptr) {
        std::printf("SendMessageW round trip, across processes: %6.3f us\n",
                    MicrosPerRoundTrip(remote, 2000));
        PostMessageW(remote, WM_CLOSE, 0, 0);
    }
    int status = 0;
    waitpid(peer, &status, 0);
    return 0;
}
