// Windows of another process: found by title, sent to, and safe when that
// process misbehaves or dies. The other process is this test program itself,
// started in helper mode.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/api/errors.h"
#include "platform/api/text.h"
#include "tests/platform/user/UserTestSupport.h"

extern char** environ;

using namespace testsupport;

namespace {

constexpr UINT kExitRequest = 2052;
constexpr UINT kTriple = WM_USER + 50;
constexpr UINT kDieNow = WM_USER + 51;

// Window procedure of the helper's window, running in the child process. Each answer it returns
// travels back to the parent's SendMessageW, so each case returns a value the parent can tell
// apart from the others.
LRESULT HelperProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    switch (m) {
        case kTriple:
            // Shows that a WPARAM crossed the process boundary intact: 14 sent gives 42 back.
            return static_cast<LRESULT>(w * 3);
        case kDieNow:
            _exit(0);  // dies in the middle of answering
        case WM_COPYDATA: {
            auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(l);
            if (!cds || !cds->lpData) {
                return 0;
            }
            // cbData counts bytes, so it is divided by the character size. The parent sends sizeof
            // of a four-character array, which is 10 bytes, giving five characters including the
            // terminator.
            std::u16string text(static_cast<const char16_t*>(cds->lpData),
                                cds->cbData / sizeof(char16_t));
            while (!text.empty() && text.back() == 0) {
                text.pop_back();  // the sender's terminating zero came along
            }
            // Answers 1234 only when both the text and dwData 7 arrived, and 1 otherwise, so a
            // damaged payload shows as a different answer and not as 0.
            return text == u"还原窗口" && cds->dwData == 7 ? 1234 : 1;
        }
        case kExitRequest:
            // Destroying the window and posting quit make GetMessageW in Serve return zero, so the
            // helper process ends and the parent's waitpid returns.
            DestroyWindow(h);
            PostQuitMessage(0);
            return 1;
        default:
            return DefWindowProcW(h, m, w, l);
    }
}

// Runs only in the started process.
TEST(CrossProcessHelper, Serve) {
    // Both variables are set only by the fixture's SetUp for the child it spawns. In an ordinary
    // run they are absent and this test skips.
    const char* dir = std::getenv("TAVREL_WINDOW_HELPER_DIR");
    const char* title = std::getenv("TAVREL_WINDOW_HELPER_TITLE");
    if (!dir || !title) {
        GTEST_SKIP() << "helper mode only";
    }
    // Adopts the parent's runtime directory, under which the helper's per-process socket lives, so
    // the parent can build that socket path from its own directory and the child's pid.
    setenv("XDG_RUNTIME_DIR", dir, 1);
    Register(u"HelperWindow", &HelperProc);
    std::u16string t = platform::FromUtf8(title);
    HWND h = CreateWindowExW(0, u"HelperWindow", t.c_str(), WS_POPUP, 0, 0, 100, 100, nullptr,
                             nullptr, nullptr, nullptr);
    ASSERT_TRUE(h);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0)) {
        DispatchMessageW(&msg);
    }
}

class CrossProcess : public ::testing::Test {
protected:
    void SetUp() override {
        // The parent's pid and the test name make the title unique, so FindWindowW cannot match a
        // helper from another run or another test.
        title = "TavrelHelper" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::string dirVar =
            std::string("TAVREL_WINDOW_HELPER_DIR=") + std::getenv("XDG_RUNTIME_DIR");
        std::string titleVar = "TAVREL_WINDOW_HELPER_TITLE=" + title;
        std::vector<std::string> env;
        // The child gets the whole parent environment plus the two helper variables. envp points
        // into the strings held by env, so env must outlive posix_spawn.
        for (char** e = environ; *e; ++e) {
            env.emplace_back(*e);
        }
        env.push_back(dirVar);
        env.push_back(titleVar);
        std::vector<char*> envp;
        for (auto& s : env) {
            envp.push_back(s.data());
        }
        envp.push_back(nullptr);
        std::string self = "/proc/self/exe";
        std::string filter = "--gtest_filter=CrossProcessHelper.Serve";
        char* argv[] = {self.data(), filter.data(), nullptr};
        // Runs this same test binary again, filtered down to the helper's Serve test.
        ASSERT_EQ(posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv, envp.data()), 0);
        std::u16string t = platform::FromUtf8(title);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Polls every 10 ms for up to 30 seconds, since the window appears only once the child has
        // started and created it.
        while (!(found = FindWindowW(nullptr, t.c_str())) &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(found) << "the helper's window never appeared";
    }
    void TearDown() override {
        // child is -1 when a test already reaped the helper. Otherwise the helper is asked to quit
        // if its window still exists, and waitpid reaps it either way.
        if (child > 0) {
            if (IsWindow(found)) {
                SendMessageW(found, kExitRequest, 0, 0);
            }
            int status = 0;
            waitpid(child, &status, 0);
        }
    }
    std::string title;
    // Helper pid. Tests that reap the helper themselves reset it to -1 so TearDown does not wait a
    // second time.
    pid_t child = -1;
    HWND found = nullptr;
};

TEST_F(CrossProcess, FindSendCopyDataAndExitRequest) {
    EXPECT_TRUE(IsWindow(found));
    DWORD pid = 0;
    EXPECT_NE(GetWindowThreadProcessId(found, &pid), 0u);
    EXPECT_EQ(pid, static_cast<DWORD>(child));
    EXPECT_EQ(SendMessageW(found, kTriple, 14, 0), 42);
    const char16_t text[] = u"还原窗口";
    COPYDATASTRUCT cds{7, sizeof text, const_cast<char16_t*>(text)};
    EXPECT_EQ(SendMessageW(found, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)), 1234);
    EXPECT_TRUE(ShowWindow(found, SW_SHOW));
    EXPECT_TRUE(SetForegroundWindow(found));
    // Messages whose parameters would be pointers are not carried.
    EXPECT_EQ(SendMessageW(found, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"x")), 0);
    // The helper answers 1 before it exits. Afterwards the handle is dead, the title no longer
    // resolves, and sending to it fails.
    EXPECT_EQ(SendMessageW(found, kExitRequest, 0, 0), 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    child = -1;
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_FALSE(IsWindow(found));
    // Cleared first, so the check below shows that this SendMessageW set the error.
    SetLastError(0);
    EXPECT_EQ(SendMessageW(found, kTriple, 1, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_EQ(FindWindowW(nullptr, platform::FromUtf8(title).c_str()), nullptr);
}

TEST_F(CrossProcess, MalformedRequestsAreDroppedAndTheServerGoesOn) {
    // The helper's listening socket, named after its pid under the shared runtime directory.
    std::string path = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/tavrel-windows/" +
                       std::to_string(child) + ".sock";
    // Three payloads the server must reject, each sent over its own connection.
    for (std::string junk : {std::string("garbage!"), std::string("TVWM\xff\xff\xff\x7f"),
                             std::string("TVWM\x04\x00\x00\x00\x02\x00\x00\x00")}) {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        // MSG_NOSIGNAL keeps a server that has already closed the connection from raising SIGPIPE
        // in this process.
        ASSERT_EQ(send(fd, junk.data(), junk.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(junk.size()));
        // Closing the write half gives the server end of input, so it has to act on what it got
        // instead of waiting for more.
        shutdown(fd, SHUT_WR);
        char buf[16];
        EXPECT_EQ(recv(fd, buf, sizeof buf, 0), 0);  // closed without an answer
        close(fd);
    }
    // The same helper still answers, so the rejected connections did not stop its server.
    EXPECT_EQ(SendMessageW(found, kTriple, 5, 0), 15);
}

TEST_F(CrossProcess, APeerThatDiesDoesNotHangTheSender) {
    auto start = std::chrono::steady_clock::now();
    // The helper exits while handling this message, so no reply comes. The send must give 0 and
    // return within 20 seconds.
    EXPECT_EQ(SendMessageW(found, kDieNow, 0, 0), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    child = -1;
    EXPECT_FALSE(IsWindow(found));
}

}  // namespace
