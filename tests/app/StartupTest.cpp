/*
 * Tests the startup path. HandleCommandLine acts only on the first '|'-separated token and returns
 * whether the program should go on. It sets g_nCmdShow, sends at most one statistics report, and
 * sets auto-run and writes url.js as each table row expects. EnsureSingleInstance is tested
 * against a real first instance. The test binary starts itself again as a peer that takes the
 * single-instance mutex and opens a window titled Tavrel. The test then checks that a second start
 * activates that window and that /ExitApp ends it.
 */
#include "app/Startup.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestEnv.h"
#include "base/AppMessages.h"
#include "base/AppPaths.h"
#include "base/Globals.h"
#include "settings/AutoRun.h"

extern char** environ;

using platform::FromUtf8;
using platform::ToUtf8;
using testsupport::HttpReply;

namespace {

struct LineCase {
    const char* name;
    std::u16string line;
    bool goOn;
    int shown;     // g_nCmdShow afterwards
    int report;    // action reported, -1 for none
    int autoRun;   // IsAutoRun afterwards: 1, 0, or -1 when untouched
    bool urlFile;  // js/url.js written
};

class CommandLine : public ::testing::TestWithParam<LineCase> {
protected:
    // Reports go to a loopback server through TAVREL_SERVICE_HOST. g_nCmdShow starts at 1 so a
    // change to 0 shows.
    void SetUp() override {
        server_.Serve("/statistic/statics.html", HttpReply::Ok("ok"));
        setenv("TAVREL_SERVICE_HOST", ("127.0.0.1:" + std::to_string(server_.Port())).c_str(), 1);
        InitGlobals();
        InitAppPaths();
        g_nCmdShow = 1;
    }
    void TearDown() override { unsetenv("TAVREL_SERVICE_HOST"); }
    testsupport::LoopbackHttpServer server_;
};

TEST_P(CommandLine, FirstTokenDecides) {
    const LineCase& c = GetParam();
    std::u16string line = c.line;
    EXPECT_EQ(HandleCommandLine(line.data()), c.goOn);
    EXPECT_EQ(g_nCmdShow, c.shown);
    const auto requests = server_.Requests();
    if (c.report < 0) {
        EXPECT_TRUE(requests.empty());
    } else {
        ASSERT_EQ(requests.size(), 1u) << "exactly one report";
        // rfind at position 0 tests that the request target starts with this prefix; the cid value
        // after it is not checked.
        EXPECT_EQ(
            requests[0].target.rfind(
                "/statistic/statics.html?action=" + std::to_string(c.report) + "&uid=0&cid=", 0),
            0u)
            << requests[0].target;
    }
    if (c.autoRun >= 0) {
        EXPECT_EQ(IsAutoRun(), c.autoRun == 1);
    }
    EXPECT_EQ(testsupport::Exists(ToUtf8(AppPaths.szPageFolder) + "/js/url.js"), c.urlFile);
}

// /Auto followed by 5000 "|/ExitApp" tokens, 45005 characters in all. Only the first token counts,
// so the result is that of /Auto.
std::u16string ManyTokens() {
    std::u16string line = u"/Auto";
    for (int i = 0; i < 5000; ++i) {
        line += u"|/ExitApp";
    }
    return line;
}

// The rows show several rules. A token needs its slash, except A_NewInstallStatis.
// /AutoUpdateStatis is not read as /Auto. Empty tokens from repeated separators are skipped.
// Matching is case-sensitive. /ExitApp with no running instance stops the program.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandLine,
    ::testing::Values(
        LineCase{"Empty", u"", true, 1, -1, -1, false},
        LineCase{"OnlySeparators", u"|||", true, 1, -1, -1, false},
        LineCase{"AutoWithSlash", u"/Auto", true, 0, -1, -1, false},
        LineCase{"AutoAlone", u"Auto", true, 1, -1, -1, false},
        LineCase{"AutoUpdateIsNotAuto", u"/AutoUpdateStatis", false, 1, 4, -1, false},
        LineCase{"NewInstallWithAutoStart", u"/A_NewInstallStatis", false, 1, 0, 1, true},
        LineCase{"BareANewFallsToNewInstall", u"A_NewInstallStatis", false, 1, 0, 0, true},
        LineCase{"OverLapWithAutoStart", u"/A_OverLapInstallStatis", false, 1, 1, 1, false},
        LineCase{"OverLap", u"/OverLapInstallStatis", false, 1, 1, 0, false},
        LineCase{"Uninstall", u"||/UnInstallStatis||", false, 1, 2, -1, false},
        LineCase{"ManualUpdate", u"/ManualUpdateStatis", false, 1, 3, -1, false},
        LineCase{"OnlyTheFirstTokenCounts", u"/NewInstallStatis|/Auto", false, 1, 0, 0, true},
        LineCase{"SecondTokenIgnored", u"x|/ExitApp", true, 1, -1, -1, false},
        LineCase{"CaseSensitive", u"/exitapp", true, 1, -1, -1, false},
        LineCase{"ExitAppWithoutInstance", u"/ExitApp", false, 1, -1, -1, false},
        LineCase{"NonAsciiAndSpaces", u"启动 \"/Auto\" ", true, 0, -1, -1, false},
        LineCase{"ThousandsOfTokens", ManyTokens(), true, 0, -1, -1, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A running first instance, in a process of its own, with the main window's title.

LRESULT CALLBACK PeerProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
    // Runs in the peer process and writes what it sees to files in the folder named by
    // TAVREL_STARTUP_PEER_OUT, for the parent test to read.
    const std::string out = std::getenv("TAVREL_STARTUP_PEER_OUT");
    // On activation the file records lParam, the handling thread's id and whether the window is
    // visible.
    if (msg == WM_ACTIVATEAPP && w == 1) {
        testsupport::WriteText(out + "/activated",
                               std::to_string(l) + " " + std::to_string(GetCurrentThreadId()) +
                                   (IsWindowVisible(hwnd) ? " visible" : " hidden"));
        return 0;
    }
    if (msg == WM_EXIT_REQUEST) {
        testsupport::WriteText(out + "/exit", "exit");
        DestroyWindow(hwnd);
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, w, l);
}

TEST(StartupPeer, RunAsFirstInstance) {
    const char* runtime = std::getenv("TAVREL_STARTUP_PEER_RUNTIME");
    if (runtime == nullptr) {
        GTEST_SKIP() << "runs only as the peer of SingleInstance tests";
    }
    // Uses the parent's runtime folder so both processes compete for the same single-instance
    // mutex.
    setenv("XDG_RUNTIME_DIR", runtime, 1);
    ASSERT_TRUE(EnsureSingleInstance());
    WNDCLASSW wc{};
    wc.lpfnWndProc = PeerProc;
    wc.lpszClassName = u"StartupPeer";
    RegisterClassW(&wc);
    HWND main = CreateWindowExW(0, u"StartupPeer", u"Tavrel", WS_POPUP, 0, 0, 100, 100, nullptr,
                                nullptr, nullptr, nullptr);
    ASSERT_NE(main, nullptr);
    MSG msg;
    // Runs until WM_EXIT_REQUEST posts the quit message. The case then ends and the peer process
    // exits.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        DispatchMessageW(&msg);
    }
}

TEST(SingleInstance, ASecondStartActivatesTheFirstAndExitAppEndsIt) {
    InitGlobals();
    InitAppPaths();
    const std::string out = testsupport::MakeDir("peer");
    std::vector<std::string> env;
    // The peer gets this process's whole environment plus the two variables that enable and direct
    // it.
    for (char** e = environ; *e; ++e) {
        env.emplace_back(*e);
    }
    env.push_back(std::string("TAVREL_STARTUP_PEER_RUNTIME=") + std::getenv("XDG_RUNTIME_DIR"));
    env.push_back("TAVREL_STARTUP_PEER_OUT=" + out);
    std::vector<char*> envp;
    for (auto& s : env) {
        envp.push_back(s.data());
    }
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe";
    // The spawned copy of this binary runs only the peer case.
    std::string filter = "--gtest_filter=StartupPeer.RunAsFirstInstance";
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t peer = -1;
    ASSERT_EQ(posix_spawn(&peer, "/proc/self/exe", nullptr, nullptr, argv, envp.data()), 0);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    HWND running = nullptr;
    // Waits up to 60 s for the peer's window. The peer takes the mutex before creating the window,
    // so the mutex is held by then.
    while (!(running = FindWindowW(nullptr, u"Tavrel")) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(running, nullptr);

    EXPECT_FALSE(EnsureSingleInstance()) << "the first instance holds the mutex";
    // Read right after EnsureSingleInstance returns, with no wait, so the activation must already
    // be written by then.
    const auto activated = testsupport::ReadBytes(out + "/activated");
    const std::string text(activated.begin(), activated.end());
    const DWORD thread = GetWindowThreadProcessId(running, nullptr);
    // Both lParam and the peer's handling thread must equal the window's thread, and the window
    // must be visible.
    EXPECT_EQ(text, std::to_string(thread) + " " + std::to_string(thread) + " visible");

    std::u16string line = u"/ExitApp";
    // With a first instance running, /ExitApp makes it write its exit file and quit, and this
    // process is told not to go on.
    EXPECT_FALSE(HandleCommandLine(line.data()));
    int status = -1;
    ASSERT_EQ(waitpid(peer, &status, 0), peer);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(testsupport::Exists(out + "/exit"));

    // The first instance is gone, and with it its mutex.
    EXPECT_TRUE(EnsureSingleInstance());
}

}  // namespace
