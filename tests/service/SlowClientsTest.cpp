// The service against slow, greedy and oversized clients, with its limits set per test.
#include "tests/service/ServiceHarness.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using testsupport::HttpResponse;

// Far beyond any limit under test, so that only a service that never acts fails.
constexpr auto kPatience = std::chrono::seconds(60);

class SlowClientsTest : public ::testing::Test {
protected:
    // False (with the log printed) when the service does not come up.
    bool Start(std::vector<std::string> args) {
        static int n = 0;
        const std::string name = "slow" + std::to_string(++n);
        const std::string page = testsupport::MakeDir(name + "-page");
        testsupport::WriteText(page + "/tavrel.html", "<!DOCTYPE html><title>catalogue</title>");
        service_ = std::make_unique<testsupport::ServiceProcess>(testsupport::Root() + "/" + name,
                                                                 page, std::move(args));
        const bool started = service_->Start();
        EXPECT_TRUE(started) << service_->Log();
        return started;
    }

    int Port() const { return service_->Port(); }

    // A connection from `from` that has sent `bytes`; -1 when it could not connect.
    int Open(const char* from, const std::string& bytes) {
        const int fd = testsupport::ConnectFrom(Port(), from);
        if (fd >= 0) {
            send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        }
        return fd;
    }

    // A whole GET of the update description from `from` on a connection of its own.
    HttpResponse GetFrom(const char* from) {
        const int fd = Open(from,
                            "GET /update/update.ini HTTP/1.1\r\nHost: x\r\n"
                            "Connection: close\r\n\r\n");
        if (fd < 0) {
            return {};
        }
        HttpResponse r = testsupport::ParseResponse(testsupport::ReadToEnd(fd));
        close(fd);
        return r;
    }

    std::unique_ptr<testsupport::ServiceProcess> service_;
};

// True when the service has closed `fd` (end of stream or reset) before `kPatience`;
// meanwhile one byte in `trickle` goes out every 200 ms, so the connection is never idle.
// What the service wrote before goes to `answer`.
bool ClosedByService(int fd, const std::string& trickle, std::string& answer) {
    const auto end = Clock::now() + kPatience;
    std::size_t next = 0;
    char buf[4096];
    while (Clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 200) > 0) {
            const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0) {
                answer.append(buf, static_cast<std::size_t>(n));
                continue;
            }
            if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                return true;
            }
        }
        if (!trickle.empty()) {
            if (send(fd, &trickle[next % trickle.size()], 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0 &&
                errno != EAGAIN) {
                return true;
            }
            ++next;
        }
    }
    return false;
}

// Still open and waiting: nothing to read, no end of stream.
bool StillWaiting(int fd) {
    char c;
    return recv(fd, &c, 1, MSG_DONTWAIT) < 0 && errno == EAGAIN;
}

bool RaiseFileLimit(rlim_t wanted) {
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) != 0) {
        return false;
    }
    if (lim.rlim_cur < wanted && lim.rlim_max >= wanted) {
        lim.rlim_cur = wanted;
        setrlimit(RLIMIT_NOFILE, &lim);
        getrlimit(RLIMIT_NOFILE, &lim);
    }
    return lim.rlim_cur >= wanted;
}

TEST_F(SlowClientsTest, ClientsThatDoNotSendAWholeRequestInTimeAreClosed) {
    ASSERT_TRUE(Start({"--request-timeout", "2"}));
    struct Case {
        const char* name;
        std::string start;    // sent at once
        std::string trickle;  // then a byte every 200 ms, over and over
    } cases[] = {
        {"headers a byte at a time",
         "GET /update/update.ini HTTP/1.1\r\nHost: x\r\nX-Slow: ", "abcdefgh"},
        {"body a byte at a time",
         "GET /update/update.ini HTTP/1.1\r\nHost: x\r\nContent-Length: 60000\r\n\r\n", "abcdefgh"},
        {"request line a byte at a time", "GET /update/", "aaaaaaaa"},
        {"nothing at all", "", ""},
    };
    for (const Case& c : cases) {
        const int fd = Open("127.0.0.2", c.start);
        ASSERT_GE(fd, 0) << c.name;
        std::string answer;
        EXPECT_TRUE(ClosedByService(fd, c.trickle, answer)) << c.name;
        // When the service says why, it is a request timeout.
        if (!answer.empty()) {
            EXPECT_EQ(answer.rfind("HTTP/1.1 408 ", 0), 0u) << c.name << ": " << answer;
        }
        close(fd);
    }
    // The address is not banned: a whole request is answered as ever.
    EXPECT_EQ(GetFrom("127.0.0.2").status, 200);
    EXPECT_NE(service_->Log().find("127.0.0.2 - - 408"), std::string::npos) << service_->Log();
}

TEST_F(SlowClientsTest, ConnectionsBeyondThePerAddressCapAreRefusedWhileOthersAreServed) {
    ASSERT_TRUE(Start({"--per-address", "8", "--request-timeout", "600"}));
    const std::string half = "GET /update/update.ini HTTP/1.1\r\nHost: x\r\n";
    std::vector<int> held;
    for (int i = 0; i < 8; ++i) {
        held.push_back(Open("127.0.0.2", half));
        ASSERT_GE(held.back(), 0);
    }
    // The listen queue keeps their order: these come after the first eight.
    for (int i = 0; i < 4; ++i) {
        const int fd = Open("127.0.0.2", half);
        if (fd < 0) {
            continue;  // refused even sooner
        }
        std::string answer;
        EXPECT_TRUE(ClosedByService(fd, "", answer)) << "connection " << 9 + i;
        close(fd);
    }
    const HttpResponse other = GetFrom("127.0.0.1");
    EXPECT_EQ(other.status, 200);
    EXPECT_NE(other.body.find("[upd]"), std::string::npos);
    for (int fd : held) {
        EXPECT_TRUE(StillWaiting(fd));
    }

    // The cap counts open connections: one closed makes room for one more.
    close(held.back());
    held.pop_back();
    int status = 0;
    for (auto end = Clock::now() + kPatience; status != 200 && Clock::now() < end;) {
        status = GetFrom("127.0.0.2").status;
        if (status != 200) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    EXPECT_EQ(status, 200);
    for (int fd : held) {
        close(fd);
    }
}

TEST_F(SlowClientsTest, OversizedRequestsAreRefused) {
    ASSERT_TRUE(Start({}));
    const std::string end = "Host: x\r\nConnection: close\r\n\r\n";
    std::string manyHeaders;
    for (int i = 0; i < 2000; ++i) {
        manyHeaders += "X-" + std::to_string(i) + ": 1\r\n";
    }
    struct Case {
        const char* name;
        std::string request;
        int status;         // the answer expected
        bool mayJustClose;  // or, when the service stops reading early, none at all
    } cases[] = {
        {"target of 9,000 bytes",
         "GET /forum.php?x=" + std::string(9000, 'a') + " HTTP/1.1\r\n" + end, 414, false},
        {"target of 200,000 bytes",
         "GET /forum.php?x=" + std::string(200000, 'a') + " HTTP/1.1\r\n" + end, 414, true},
        {"header of 20,000 bytes",
         "GET /forum.php HTTP/1.1\r\nX-Big: " + std::string(20000, 'a') + "\r\n" + end, 431, true},
        {"2,000 headers", "GET /forum.php HTTP/1.1\r\n" + manyHeaders + end, 431, true},
        {"body of 10 MB announced", "GET /forum.php HTTP/1.1\r\nContent-Length: 10000000\r\n" + end,
         413, false},
    };
    for (const Case& c : cases) {
        const HttpResponse r = testsupport::SendRaw(Port(), c.request);
        EXPECT_TRUE(r.ended) << c.name << ": the connection stayed open";
        if (r.status != 0 || !c.mayJustClose) {
            EXPECT_EQ(r.status, c.status) << c.name;
        }
    }
    // Just below the limits all is well.
    EXPECT_EQ(testsupport::SendRaw(Port(), "GET /forum.php?x=" + std::string(8000, 'a') +
                                               " HTTP/1.1\r\nX-Big: " + std::string(4000, 'b') +
                                               "\r\n" + end)
                  .status,
              200);
    EXPECT_EQ(testsupport::Get(Port(), "/update/update.ini").status, 200);
}

TEST_F(SlowClientsTest, OrdinaryRequestsAreAnsweredWhileAThousandHalfRequestsAreHeld) {
    constexpr int kHeld = 1000;
    // Our end of each connection, and (inherited) the service's.
    ASSERT_TRUE(RaiseFileLimit(kHeld + 512)) << "the open-file limit (ulimit -Hn) is too low";
    ASSERT_TRUE(Start({"--per-address", "2000", "--request-timeout", "600"}));
    std::vector<int> held;
    for (int i = 0; i < kHeld; ++i) {
        const int fd = Open("127.0.0.2", "GET /update/update.ini HTTP/1.1\r\nHost: x\r\nX-");
        ASSERT_GE(fd, 0) << "connection " << i;
        held.push_back(fd);
    }
    for (int i = 0; i < 20; ++i) {
        const HttpResponse r = GetFrom("127.0.0.1");
        EXPECT_EQ(r.status, 200) << "request " << i;
        EXPECT_NE(r.body.find("[upd]"), std::string::npos) << "request " << i;
    }
    int waiting = 0;
    for (int fd : held) {
        waiting += StillWaiting(fd) ? 1 : 0;
    }
    EXPECT_EQ(waiting, kHeld);
    // They do not hold up the end either.
    EXPECT_EQ(service_->Stop(SIGTERM), 0);
    for (int fd : held) {
        close(fd);
    }
}

TEST_F(SlowClientsTest, KeptAliveAndPipelinedRequestsAreAnsweredInOrder) {
    ASSERT_TRUE(Start({}));
    const int fd = testsupport::Connect(Port());
    ASSERT_GE(fd, 0);
    auto request = [](const std::string& target, bool last) {
        return "GET " + target + " HTTP/1.1\r\nHost: x\r\n" +
               (last ? "Connection: close\r\n" : "") + "\r\n";
    };
    // One at a time, each answer read before the next request goes.
    std::string raw;
    char buf[65536];
    for (const char* target : {"/forum.php", "/update/update.ini"}) {
        const std::string r = request(target, false);
        ASSERT_EQ(send(fd, r.data(), r.size(), MSG_NOSIGNAL), static_cast<ssize_t>(r.size()));
        const std::size_t before = raw.size();
        while (raw.find(std::string_view(target) == "/forum.php" ? "</html>" : "S=", before) ==
               std::string::npos) {
            const ssize_t n = recv(fd, buf, sizeof buf, 0);
            ASSERT_GT(n, 0) << target;
            raw.append(buf, static_cast<std::size_t>(n));
        }
    }
    // Then three at once.
    const std::string three = request("/js/url.js", false) +
                              request("/getfwhot.php?searchType=1&jsoncallback=cb", false) +
                              request("/nothing", true);
    ASSERT_EQ(send(fd, three.data(), three.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(three.size()));
    raw += testsupport::ReadToEnd(fd);
    close(fd);

    std::vector<int> statuses;
    for (std::size_t at = raw.find("HTTP/1.1 "); at != std::string::npos;
         at = raw.find("HTTP/1.1 ", at + 1)) {
        statuses.push_back(std::atoi(raw.c_str() + at + 9));
    }
    EXPECT_EQ(statuses, (std::vector<int>{200, 200, 200, 200, 404})) << raw.substr(0, 2000);
    // Each answer where its request was.
    std::vector<std::size_t> at;
    for (const char* mark : {"</html>", "[upd]", "var url=", "cb({\"total\":", "HTTP/1.1 404"}) {
        at.push_back(raw.find(mark));
        ASSERT_NE(at.back(), std::string::npos) << mark;
    }
    EXPECT_TRUE(std::is_sorted(at.begin(), at.end()));
}

}  // namespace
