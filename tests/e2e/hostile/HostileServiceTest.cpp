// The program against a hostile service. Each case runs build/AppTavrel twice
// in folders of its own, with every request answered the hostile way:
//   - with a command-line action, whose statistics report must end within its bound;
//   - as the running program, whose update check and start-up report must leave it
//     responsive (another process's "ExitApp" ends it at once) and write nothing
//     half-done (no updater, no temporary file, no update recorded).
// The in-memory display stands in for the desktop: what is tested is the program's
// network side and its message loop, not its pictures.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestEnv.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using testsupport::HttpReply;

struct HostileCase {
    const char* name;
    HttpReply (*reply)();
};

void PrintTo(const HostileCase& c, std::ostream* out) {
    *out << c.name;
}

const HostileCase kCases[] = {
    {"EndlessBody", [] { return HttpReply::Endless(); }},
    {"GigabyteBody", [] { return HttpReply::Generated(1ull << 30); }},
    {"Garbage", [] { return HttpReply::Ok(std::string("\x00\xff[upd]\r\nver=\xfe\x01", 14)); }},
    {"RedirectLoop",
     [] { return HttpReply::Status(302, "again").WithHeader("Location", "/loop"); }},
    {"MegabyteHeader",
     [] {
         return HttpReply::Ok("[upd]\r\nver=9.0\r\n")
             .WithHeader("X-Filler", std::string(1 << 20, 'h'));
     }},
    {"Silence", [] { return HttpReply::Silent(); }},
};

// One run of the program with its own environment.
class Program {
public:
    Program(const std::vector<std::string>& env, const std::vector<std::string>& args) {
        std::vector<char*> argv{const_cast<char*>(APP_TAVREL)};
        for (const auto& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const auto& e : env) {
            envp.push_back(const_cast<char*>(e.c_str()));
        }
        envp.push_back(nullptr);
        started_ = Clock::now();
        if (posix_spawn(&pid_, APP_TAVREL, nullptr, nullptr, argv.data(), envp.data()) != 0) {
            pid_ = -1;
        }
    }
    ~Program() {
        if (pid_ > 0 && !status_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // The exit status once it ended within `limit`, else nothing.
    std::optional<int> Wait(std::chrono::milliseconds limit) {
        const auto deadline = Clock::now() + limit;
        while (pid_ > 0 && !status_ && Clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                ended_ = Clock::now();
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        return status_;
    }
    Clock::duration Ran() const { return ended_ - started_; }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    Clock::time_point started_, ended_;
};

class HostileService : public ::testing::TestWithParam<HostileCase> {
protected:
    void SetUp() override {
        const std::string root = testsupport::MakeDir(std::string("hostile-") + GetParam().name);
        home_ = root + "/home";
        temp_ = root + "/tmp";
        for (const char* sub : {"/home", "/home/.config", "/home/.local/share", "/home/.cache",
                                "/tmp", "/run", "/etc-xdg"}) {
            testsupport::MakeDir(std::string("hostile-") + GetParam().name + sub);
        }
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('='));
            if (name != "HOME" && name.rfind("XDG_", 0) != 0 && name != "TMPDIR" &&
                name.rfind("TAVREL_", 0) != 0 && name != "DISPLAY" && name != "WAYLAND_DISPLAY") {
                env_.push_back(entry);
            }
        }
        env_.insert(
            env_.end(),
            {"HOME=" + home_, "XDG_CONFIG_HOME=" + home_ + "/.config",
             "XDG_DATA_HOME=" + home_ + "/.local/share", "XDG_CACHE_HOME=" + home_ + "/.cache",
             "XDG_CONFIG_DIRS=" + root + "/etc-xdg", "XDG_RUNTIME_DIR=" + root + "/run",
             "TMPDIR=" + temp_, "TAVREL_BACKEND=headless",
             "TAVREL_SERVICE_HOST=127.0.0.1:" + std::to_string(server_.Port()),
             "TAVREL_HOME_HOST=127.0.0.1:" + std::to_string(server_.Port()),
             "TAVREL_FORUM_HOST=127.0.0.1:" + std::to_string(server_.Port())});
        for (const char* path : {"/update/update.ini", "/statistic/statics.html", "/loop"}) {
            server_.Serve(path, GetParam().reply());
        }
    }

    // Requests for `path` received so far.
    size_t RequestsFor(const std::string& path) const {
        size_t n = 0;
        for (const auto& r : server_.Requests()) {
            n += r.target.rfind(path, 0) == 0;
        }
        return n;
    }

    bool WaitForRequest(const std::string& path, std::chrono::seconds limit) const {
        const auto deadline = Clock::now() + limit;
        while (RequestsFor(path) == 0 && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return RequestsFor(path) > 0;
    }

    // Another process of the program asks the running one to end; it must, at once.
    void ExpectResponsive(Program& running) {
        Program exit(env_, {"/ExitApp"});
        EXPECT_EQ(exit.Wait(std::chrono::seconds(10)), 0) << "the ExitApp request did not end";
        EXPECT_EQ(running.Wait(std::chrono::seconds(5)), 0) << "the program did not answer";
    }

    testsupport::LoopbackHttpServer server_;
    std::vector<std::string> env_;
    std::string home_, temp_;
};

TEST_P(HostileService, ACommandLineReportEndsWithinItsBound) {
    Program report(env_, {"/ManualUpdateStatis"});
    // The report's own bound is 10 s.
    EXPECT_EQ(report.Wait(std::chrono::seconds(20)), 0);
    EXPECT_LT(report.Ran(), std::chrono::seconds(15));
    EXPECT_EQ(RequestsFor("/statistic/statics.html"), 1u);
}

TEST_P(HostileService, TheRunningProgramStaysResponsiveAndWritesNothingHalfDone) {
    Program running(env_, {});
    // The start-up report goes out while the window comes up.
    ASSERT_TRUE(WaitForRequest("/statistic/statics.html", std::chrono::seconds(30)));
    // The update check follows a few seconds after the start.
    ASSERT_TRUE(WaitForRequest("/update/update.ini", std::chrono::seconds(30)));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ExpectResponsive(running);

    const std::string update = home_ + "/.local/share/AppTavrel/update";
    EXPECT_FALSE(testsupport::Exists(update + "/XvoUpdate_.exe"));
    const std::string status = testsupport::ReadText(update + "/UpdateStatus.ini");
    EXPECT_EQ(status.find("NeedUpdate=1"), std::string::npos) << status;
    // No temporary file holds part of an answer: besides the page archive unpacked at
    // start there is at most the empty file of a check that still waits for its answer.
    for (const auto& e : std::filesystem::directory_iterator(temp_)) {
        if (e.is_regular_file()) {
            const std::string bytes = testsupport::ReadText(e.path());
            EXPECT_TRUE(bytes.empty() || bytes.rfind("PK\x03\x04", 0) == 0) << e.path();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, HostileService, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
