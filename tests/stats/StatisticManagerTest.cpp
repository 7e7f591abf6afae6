/*
 * Tests the statistics manager against a local HTTP server that the TAVREL_SERVICE_HOST
 * environment variable points to. One test checks the request path and query built for each
 * report, the header it sends, the identifier it stores, and that a failed delivery is still
 * answered with 1. The other feeds hostile replies and checks that each report returns within a
 * bound, and that a report posted to the manager's window returns before the server answers.
 */
#include "stats/StatisticManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <regex>

#include "tests/support/LoopbackHttpServer.h"
#include "base/AppMessages.h"
#include "base/AppPaths.h"
#include "base/Globals.h"
#include "stats/MachineId.h"

using testsupport::HttpReply;

namespace {

TEST(StatisticManager, ReportsCarryEventMachineChannelAndVersion) {
    testsupport::LoopbackHttpServer server;
    server.Serve("/statistic/statics.html", HttpReply::Ok("ok"));
    // The host is set before the globals and paths are initialised. It is unset at the end, so
    // later tests do not reach this server.
    setenv("TAVREL_SERVICE_HOST", ("127.0.0.1:" + std::to_string(server.Port())).c_str(), 1);
    InitGlobals();
    InitAppPaths();

    CStatisticManager* stats = GetStatisticManager();
    ASSERT_TRUE(stats->IsWindow());
    EXPECT_EQ(stats->SendReport(2), 1);
    // A WPARAM of -1 sends nothing but still answers 1, so only actions 2 and 5 reach the server.
    EXPECT_EQ(stats->SendMessage(WM_STAT_REPORT, static_cast<WPARAM>(-1), 0), 1) << "sends nothing";
    EXPECT_EQ(stats->SendMessage(WM_STAT_REPORT, 5, 0), 1);
    ASSERT_TRUE(server.WaitForRequests(2));

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    const std::string cid = platform::ToUtf8(GetMachineId());
    EXPECT_TRUE(std::regex_match(cid, std::regex("[0-9a-f]{32}"))) << cid;
    // The query carries the action, uid 0, the machine identifier as cid, channel 0 and the
    // version.
    EXPECT_EQ(requests[0].target,
              "/statistic/statics.html?action=2&uid=0&cid=" + cid + "&channel=0&ver=1.0.0.1");
    EXPECT_EQ(requests[1].target,
              "/statistic/statics.html?action=5&uid=0&cid=" + cid + "&channel=0&ver=1.0.0.1");
    EXPECT_EQ(requests[0].Header("User-Agent"), "Mozila/4.0 (compatible; MSIE 5.0; BRISKO)");

    // The identifier was stored by the first report and is read back from now on.
    WCHAR stored[MAX_PATH] = {};
    // The first report wrote the identifier into the settings file's Local/Mid entry.
    GetPrivateProfileStringW(u"Local", u"Mid", u"", stored, MAX_PATH, AppPaths.szSettingsFile);
    EXPECT_EQ(platform::ToUtf8(stored), cid);

    // A report that cannot be delivered is lost quietly.
    server.Serve("/statistic/statics.html", HttpReply::Status(500));
    // A 500 answer is still reported as 1.
    EXPECT_EQ(stats->SendReport(3), 1);
    unsetenv("TAVREL_SERVICE_HOST");
}

// However the service answers, a report ends within its bound; one posted to the
// statistics window does not hold the window's thread at all.
TEST(StatisticManager, AHostileServiceHoldsNoReportForLong) {
    testsupport::LoopbackHttpServer server;
    setenv("TAVREL_SERVICE_HOST", ("127.0.0.1:" + std::to_string(server.Port())).c_str(), 1);
    InitGlobals();
    InitAppPaths();
    CStatisticManager* stats = GetStatisticManager();
    // The replies are an endless body, a 1 GiB body, binary garbage, a redirect to the same path
    // and a 1 MiB header. Each report must still return within 12 seconds.
    const HttpReply answers[] = {
        HttpReply::Endless(),
        HttpReply::Generated(1ull << 30),
        HttpReply::Ok(std::string("\x00\xff garbage", 10)),
        HttpReply::Status(302).WithHeader("Location", "/statistic/statics.html"),
        HttpReply::Ok("ok").WithHeader("X-Filler", std::string(1 << 20, 'h')),
    };
    for (const HttpReply& answer : answers) {
        server.Serve("/statistic/statics.html", answer);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(stats->SendReport(3), 1);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(12));
    }
    // A service that never answers: the window answers at once all the same.
    server.Serve("/statistic/statics.html", HttpReply::Silent());
    const size_t before = server.Requests().size();
    const auto start = std::chrono::steady_clock::now();
    // With a silent server, the window still answers within 3 seconds, and the request is still
    // seen arriving.
    EXPECT_EQ(stats->SendMessage(WM_STAT_REPORT, 5, 0), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_TRUE(server.WaitForRequests(before + 1));
    unsetenv("TAVREL_SERVICE_HOST");
}

}  // namespace
