/*
 * Tests the update check against a loopback HTTP server. `SetUp` points the program's service host
 * at the server and makes a message-only window whose `NotifyProc` records each posted
 * `WM_UPDATE_RESULT`. `Check` starts a check, waits until `TestUpdater` reports `OnCheckDone`,
 * then pumps messages so the posted result reaches `g_results`. Each test serves an update.ini
 * description, and sometimes an updater download. It then inspects the updater's fields,
 * UpdateStatus.ini in the data folder, the downloaded XvoUpdate_.exe and the url.js page file.
 * Hostile and cut-off answers must end within a time bound and must not record a partial updater.
 */
#include "update/BriskoUpdater.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <thread>
#include <vector>

#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestEnv.h"
#include "base/AppMessages.h"
#include "base/AppPaths.h"
#include "base/Globals.h"
#include "base/ServiceHosts.h"
#include "app/Startup.h"
#include "platform/testing/Testing.h"

using platform::FromUtf8;
using platform::ToUtf8;
using testsupport::HttpReply;

namespace {

// The WPARAM of each result, in arrival order. `SetUp` clears it, and it fills only while `Check`
// dispatches messages on this thread.
std::vector<WPARAM> g_results;

LRESULT CALLBACK NotifyProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
    if (msg == WM_UPDATE_RESULT) {
        g_results.push_back(w);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, w, l);
}

class TestUpdater : public CBriskoUpdater {
public:
    // The base runs first, so the updater's fields and status file are complete before `done` lets
    // the waiting test read them.
    void OnCheckDone(LPCWSTR file, bool force, const std::u16string& version,
                     const std::u16string& info) override {
        CBriskoUpdater::OnCheckDone(file, force, version, info);
        done = true;
    }
    std::atomic<bool> done{false};
};

// The program as the update check sees it: folders, a service on loopback,
// and a window that receives the result.
class UpdateCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before the globals and paths are initialised, so the program looks for its service
        // on this server.
        setenv("TAVREL_SERVICE_HOST", ("127.0.0.1:" + std::to_string(server_.Port())).c_str(), 1);
        InitGlobals();
        InitAppPaths();
        WNDCLASSW wc{};
        wc.lpfnWndProc = NotifyProc;
        wc.lpszClassName = u"UpdateCheckTestWindow";
        RegisterClassW(&wc);
        // HWND_MESSAGE makes a message-only window: never shown, it exists only to receive posted
        // messages.
        window_ = CreateWindowExW(0, u"UpdateCheckTestWindow", u"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                  nullptr, nullptr, nullptr);
        g_results.clear();
    }
    void TearDown() override {
        DestroyWindow(window_);
        unsetenv("TAVREL_SERVICE_HOST");
    }

    void ServeDescription(const std::string& ini) {
        server_.Serve("/update/update.ini", HttpReply::Ok(ini));
    }

    // Runs one check to its end and collects what was posted.
    void Check(TestUpdater& updater, BOOL silent) {
        // Cleared first, so the completion of an earlier check cannot end this wait.
        updater.done = false;
        updater.StartCheck(window_, silent);
        // If the check does not finish within 60 s, the ASSERT below fails the test.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!updater.done && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_TRUE(updater.done);
        MSG msg;
        // Dispatches whatever was posted before `done` was set, so `NotifyProc` records it into
        // `g_results`.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&msg);
        }
    }

    std::string Status(const char16_t* key) {
        WCHAR value[4096] = {};
        // Profile section names match regardless of case, so "UPdate" reads the same section the
        // tests write as "Update". "<missing>" tells an absent key from an empty value.
        GetPrivateProfileStringW(u"UPdate", key, u"<missing>", value, 4096, StatusFile().c_str());
        return ToUtf8(value);
    }
    std::u16string StatusFile() { return FromUtf8(UpdateFolder() + "/UpdateStatus.ini"); }
    std::string UpdateFolder() { return ToUtf8(AppPaths.szDataFolder) + "/update"; }
    std::string UrlFile() {
        // The file holds 16-bit little-endian units. The first two bytes are skipped, and a
        // trailing odd byte is dropped.
        const auto bytes = testsupport::ReadBytes(ToUtf8(AppPaths.szPageFolder) + "/js/url.js");
        std::u16string text;
        for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
            text += static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
        }
        return ToUtf8(text);
    }
    std::string Base() { return "http://127.0.0.1:" + std::to_string(server_.Port()) + "/"; }

    testsupport::LoopbackHttpServer server_;
    HWND window_ = nullptr;
};

TEST_F(UpdateCheckTest, ANewerVersionFetchesTheUpdaterAndRecordsIt) {
    // The script writes its arguments to "$0.args", which shows the command line it was started
    // with.
    const std::string updater = "#!/bin/sh\necho \"$@\" > \"$0.args\"\n";
    server_.Serve("/files/setup.bin", HttpReply::Ok(updater));
    // `forceUpdate=2` reads back as 1 below, while "abc" reads as 0 in a later test.
    ServeDescription("[upd]\r\nver=1.0.0.2\r\nforceUpdate=2\r\nurl=" + Base() +
                     "files/setup.bin\r\nUpdateInfo=b|a\r\nS=http://s.example/\r\n");
    TestUpdater check;
    Check(check, TRUE);

    // A newer version was found, so even a silent check posts, here with value 1.
    EXPECT_EQ(g_results, std::vector<WPARAM>{1}) << "posted even for a silent check";
    EXPECT_EQ(check.m_needUpdate, 1);
    EXPECT_EQ(check.m_forceUpdate, 1);
    EXPECT_EQ(check.GetNewVersion(), u"1.0.0.2");
    EXPECT_EQ(check.m_updateInfo, u"b|a");
    const std::string exe = UpdateFolder() + "/XvoUpdate_.exe";
    const auto bytes = testsupport::ReadBytes(exe);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), updater);
    EXPECT_EQ(Status(u"NeedUpdate"), "1");
    EXPECT_EQ(Status(u"ForceUpdate"), "1");
    EXPECT_EQ(Status(u"NewVersion"), "1.0.0.2");
    EXPECT_EQ(Status(u"UpdateInfo"), "b|a");
    // "cloud" is the service base, "more" the home host and "S" the description's S key.
    EXPECT_EQ(UrlFile(), "var url={\"cloud\":\"" + Base() + "\",\"more\":\"http://" +
                             ToUtf8(GetHomeHost()) + "/\",\"S\":\"http://s.example/\"}");

    // The pending forced update is what the next start runs, and it is cleared.
    TestUpdater next;
    // A fresh updater loads the pending need and force flags from the status file when
    // constructed, without any check.
    EXPECT_EQ(next.m_needUpdate, 1);
    EXPECT_EQ(next.m_forceUpdate, 1);
    // Clears both flags, then starts the downloaded file with these arguments. The loop below
    // waits up to 3000 × 10 ms = 30 s for the arguments file to appear.
    EXPECT_TRUE(next.RunUpdater(u"/S {/run=forceUpdate}"));
    EXPECT_EQ(Status(u"NeedUpdate"), "0");
    EXPECT_EQ(Status(u"ForceUpdate"), "0");
    const std::string args = exe + ".args";
    for (int i = 0; i < 3000 && testsupport::ReadBytes(args).empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const auto written = testsupport::ReadBytes(args);
    EXPECT_EQ(std::string(written.begin(), written.end()), "/S {/run=forceUpdate}\n");
}

struct VersionCase {
    const char* offered;
    bool newer;
};

class OfferedVersion : public UpdateCheckTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(OfferedVersion, IsComparedAsPlainText) {
    // Own version 1.0.0.1. Only a newer version makes the check try its updater
    // address, and only that makes a silent check post its result.
    ServeDescription(std::string("[upd]\r\nver=") + GetParam().offered + "\r\nurl=" + Base() +
                     "missing.bin\r\nUpdateInfo=x\r\n");
    TestUpdater check;
    Check(check, TRUE);
    EXPECT_EQ(g_results, GetParam().newer ? std::vector<WPARAM>{0} : std::vector<WPARAM>{});
    EXPECT_EQ(Status(u"NewVersion"), GetParam().offered);
    EXPECT_EQ(Status(u"UpdateInfo"), GetParam().newer ? "x" : "");
    EXPECT_EQ(Status(u"NeedUpdate"), "0");
    EXPECT_EQ(server_.Requests().size(), GetParam().newer ? 2u : 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OfferedVersion,
    ::testing::Values(VersionCase{"1.0.0.1", false}, VersionCase{"1.0.0.0", false},
                      VersionCase{"1.0.0.10", true}, VersionCase{"1.0.0.1a", true},
                      VersionCase{"0.9.9.9", false}, VersionCase{"abc", true}));

TEST_F(UpdateCheckTest, AFailedCheckKeepsTheOldStateAndWritesDefaultAddresses) {
    server_.Serve("/update/update.ini", HttpReply::Status(404, "gone"));
    {
        TestUpdater first;
        // Set by hand, so the test can show that a failed check neither clears it nor writes it as
        // 0.
        first.m_needUpdate = 1;  // as left by an earlier check
        Check(first, TRUE);
        EXPECT_TRUE(g_results.empty()) << "a silent failed check posts nothing";
        EXPECT_EQ(first.m_needUpdate, 1);
        EXPECT_EQ(Status(u"NeedUpdate"), "1");
        EXPECT_EQ(Status(u"ForceUpdate"), "0");
        EXPECT_EQ(Status(u"NewVersion"), "");
        // With no description, "S" falls back to the service base.
        EXPECT_EQ(UrlFile(), "var url={\"cloud\":\"" + Base() + "\",\"more\":\"http://" +
                                 ToUtf8(GetHomeHost()) + "/\",\"S\":\"" + Base() + "\"}");
        // Not silent, so even a failed check posts the kept value 1. It is checked after the block
        // because this `Check` dispatched it.
        Check(first, FALSE);
    }
    EXPECT_EQ(g_results, std::vector<WPARAM>{1}) << "a manual check posts the old value";

    // An answer that is no INI at all reads like a failure.
    server_.Serve("/update/update.ini",
                  HttpReply::Ok(std::string("\x00\xff\x89PNG\r\n\x1a\n", 10)));
    TestUpdater binary;
    Check(binary, FALSE);
    EXPECT_EQ(Status(u"NewVersion"), "");
}

TEST_F(UpdateCheckTest, AFailedUpdaterDownloadClearsTheNeedAndKeepsTheOldUpdater) {
    testsupport::WriteText(UpdateFolder() + "/XvoUpdate_.exe", "old");
    ServeDescription("[upd]\r\nver=2.0\r\nforceUpdate=abc\r\nurl=" + Base() +
                     "missing.bin\r\nUpdateInfo=" + std::string(3000, 'i') + "\r\n");
    TestUpdater check;
    check.m_newVersion = u"earlier";
    Check(check, TRUE);
    EXPECT_EQ(g_results, std::vector<WPARAM>{0})
        << "a download was attempted, so even a silent check posts";
    EXPECT_EQ(check.m_needUpdate, 0);
    EXPECT_EQ(check.m_forceUpdate, 0) << "abc is no number";
    // The in-memory new version keeps the earlier value after the failed download, while the
    // status file still records 2.0.
    EXPECT_EQ(check.GetNewVersion(), u"earlier");
    // The old 3-byte updater is left in place.
    EXPECT_EQ(testsupport::ReadBytes(UpdateFolder() + "/XvoUpdate_.exe").size(), 3u);
    EXPECT_EQ(Status(u"NewVersion"), "2.0");
    EXPECT_EQ(Status(u"UpdateInfo"), std::string(2047, 'i')) << "cut to its limit";
}

TEST_F(UpdateCheckTest, ASecondRequestWhileACheckRunsIsIgnored) {
    server_.Serve("/update/update.ini", HttpReply::Stalled("[upd]\r\n", 100));
    // The stalled answer ends when its read times out; keep that short.
    platform::testing::SetInternetDefaultTimeouts(500);
    TestUpdater check;
    check.StartCheck(window_, FALSE);
    ASSERT_TRUE(server_.WaitForRequests(1));
    // Issued while the first check is still waiting on its stalled answer. The state stays
    // running, and the server sees no second request.
    check.StartCheck(window_, FALSE);
    EXPECT_EQ(check.m_checkState, CBriskoUpdater::kCheckRunning);
    ServeDescription("[upd]\r\nver=1.0.0.1\r\n");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!check.done && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    platform::testing::SetInternetDefaultTimeouts(0);
    ASSERT_TRUE(check.done);
    EXPECT_EQ(server_.Requests().size(), 1u);
}

TEST_F(UpdateCheckTest, APendingForcedUpdateRunsTheUpdaterInsteadOfTheProgram) {
    const std::string exe = UpdateFolder() + "/XvoUpdate_.exe";
    testsupport::WriteText(exe, "#!/bin/sh\necho \"$@\" > \"$0.args\"\n");
    chmod(exe.c_str(), 0700);
    WritePrivateProfileStringW(u"Update", u"NeedUpdate", u"1", StatusFile().c_str());
    WritePrivateProfileStringW(u"Update", u"ForceUpdate", u"1", StatusFile().c_str());
    // Returns false when it started the updater in place of the program, and true when nothing was
    // pending. `chmod` makes the script runnable.
    EXPECT_FALSE(RunForcedUpdateIfPending());
    EXPECT_EQ(Status(u"NeedUpdate"), "0");
    EXPECT_EQ(Status(u"ForceUpdate"), "0");
    for (int i = 0; i < 3000 && testsupport::ReadBytes(exe + ".args").empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const auto written = testsupport::ReadBytes(exe + ".args");
    EXPECT_EQ(std::string(written.begin(), written.end()), "/S {/run=forceUpdate}\n");
    // Cleared, so the start after it runs normally.
    EXPECT_TRUE(RunForcedUpdateIfPending());
}

// What a hostile service may answer with; each must leave the check bounded and
// the program's state whole.
struct HostileCase {
    const char* name;
    HttpReply (*reply)();
    // MegabyteHeader leaves this out, so it is false. That case must not be recorded as an updater
    // even though it answers 200.
    bool whole;  // a complete 200 answer, whatever it holds
};

// Lets googletest print a case by its name rather than its bytes.
void PrintTo(const HostileCase& c, std::ostream* out) {
    *out << c.name;
}

// `reply` is a factory, so each test builds its own reply.
const HostileCase kHostile[] = {
    {"EndlessBody", [] { return HttpReply::Endless(); }, false},
    {"GigabyteBody", [] { return HttpReply::Generated(1ull << 30); }, false},
    {"Garbage", [] { return HttpReply::Ok(std::string("\x00\xff[upd\r\nver\x01=\xfe\x00", 14)); },
     true},
    {"RedirectLoop", [] { return HttpReply::Status(302, "again").WithHeader("Location", "/loop"); },
     false},
    {"MegabyteHeader",
     [] {
         return HttpReply::Ok("[upd]\r\nver=9.0\r\n")
             .WithHeader("X-Filler", std::string(1 << 20, 'h'));
     }},
};

class HostileService : public UpdateCheckTest, public ::testing::WithParamInterface<HostileCase> {
protected:
    // Temporary files of the check left in the temporary folder.
    std::vector<std::string> LeftTemporaryFiles() {
        // Collects files in the test root's tmp folder whose names start with "~DF". `rfind` from
        // 0 makes it a prefix test.
        std::vector<std::string> left;
        const std::string folder = testsupport::Root() + "/tmp";
        for (const auto& e : std::filesystem::directory_iterator(folder)) {
            if (e.path().filename().string().rfind("~DF", 0) == 0) {
                left.push_back(e.path().string());
            }
        }
        return left;
    }

    // A check against the service as it is now ends within `bound` and records an
    // updater only when one arrived whole.
    void ExpectBoundedAndWhole(std::chrono::seconds bound, const HttpReply* updater) {
        const auto start = std::chrono::steady_clock::now();
        TestUpdater check;
        Check(check, FALSE);
        EXPECT_LT(std::chrono::steady_clock::now() - start, bound);
        const std::string exe = UpdateFolder() + "/XvoUpdate_.exe";
        EXPECT_EQ(check.m_needUpdate, updater ? 1 : 0);
        EXPECT_EQ(Status(u"NeedUpdate"), updater ? "1" : "0");
        EXPECT_EQ(testsupport::Exists(exe), updater != nullptr);
        if (updater) {
            const auto bytes = testsupport::ReadBytes(exe);
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), updater->body);
        } else {
            EXPECT_EQ(LeftTemporaryFiles(), std::vector<std::string>{});
        }
    }
};

TEST_P(HostileService, AsTheDescriptionLeavesNothingHalfDone) {
    server_.Serve("/update/update.ini", GetParam().reply());
    // /loop serves the same reply, so the redirect keeps pointing back at itself.
    server_.Serve("/loop", GetParam().reply());
    ExpectBoundedAndWhole(std::chrono::seconds(10), nullptr);
    EXPECT_EQ(Status(u"NewVersion"), "") << "an answer that is not a whole description is none";
}

TEST_P(HostileService, AsTheUpdaterLeavesOnlyAWholeUpdater) {
    ServeDescription("[upd]\r\nver=9.0\r\nurl=" + Base() + "files/setup.bin\r\n");
    // One reply object is served at both paths. For the Garbage case it also gives the body the
    // updater file must hold.
    const HttpReply reply = GetParam().reply();
    server_.Serve("/files/setup.bin", reply);
    server_.Serve("/loop", reply);
    ExpectBoundedAndWhole(std::chrono::seconds(20), GetParam().whole ? &reply : nullptr);
    // The description itself was whole, so its version is recorded whatever happens to the
    // updater.
    EXPECT_EQ(Status(u"NewVersion"), "9.0");
}

INSTANTIATE_TEST_SUITE_P(Answers, HostileService, ::testing::ValuesIn(kHostile),
                         [](const auto& info) { return std::string(info.param.name); });

// A connection reset at every byte of the answers: the check records an update
// only when both answers arrived whole.
TEST_F(UpdateCheckTest, AResetAtEveryByteLeavesNothingHalfDone) {
    const std::string updater = "#!/bin/sh\nexit 0\n";
    const HttpReply description =
        HttpReply::Ok("[upd]\r\nver=9.0\r\nurl=" + Base() + "files/setup.bin\r\n");
    const HttpReply setup = HttpReply::Ok(updater);
    const std::string exe = UpdateFolder() + "/XvoUpdate_.exe";
    // `which` 0 cuts the description and 1 cuts the download. `cut` grows from 0 until a run
    // delivers the whole updater.
    for (int which = 0; which < 2; ++which) {
        for (size_t cut = 0;; ++cut) {
            server_.Serve("/update/update.ini",
                          which == 0 ? HttpReply::ResetAfter(description, cut) : description);
            server_.Serve("/files/setup.bin",
                          which == 1 ? HttpReply::ResetAfter(setup, cut) : setup);
            // Removed before each run, so the existence check below reflects this run only.
            std::remove(exe.c_str());
            TestUpdater check;
            Check(check, FALSE);
            const bool whole = testsupport::Exists(exe);
            EXPECT_EQ(Status(u"NeedUpdate"), whole ? "1" : "0") << which << " cut at " << cut;
            if (whole) {
                const auto bytes = testsupport::ReadBytes(exe);
                EXPECT_EQ(std::string(bytes.begin(), bytes.end()), updater) << which << " " << cut;
                break;  // the whole answer went through: every shorter cut was tried
            }
            // Bounds the loop: the answer must arrive whole by 4096 bytes.
            ASSERT_LT(cut, 4096u) << "the answer never arrived whole";
        }
    }
}

}  // namespace
