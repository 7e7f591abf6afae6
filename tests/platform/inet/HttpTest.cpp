/*
 * Exercises the layer's WinINet-style HTTP client against a loopback server that each test
 * programs with canned replies. Every request goes through the same chain: a session opened with
 * InternetOpenW, a connection from InternetConnectW, and a request from HttpOpenRequestW. Each of
 * these is held by a Closer, so the handles are closed child-first as the test leaves scope. The
 * free Get helper runs one full request and records what happened at each stage in an Outcome, and
 * tests compare that against the expected result. The server also records the requests it received
 * and how many bytes it generated, so tests can check both what was sent and how the body was
 * streamed.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>
#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/api/win.h"
#include "platform/testing/Testing.h"
#include "tests/support/LoopbackHttpServer.h"

namespace {

using testsupport::HttpReply;
using testsupport::LoopbackHttpServer;

constexpr DWORD kRequestFlags =
    INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE;

// Closes the handle when it goes out of scope and skips null, so a failed open needs no separate
// cleanup. Declaring session, connection and request in that order makes them close request first.
struct Closer {
    HINTERNET h;
    ~Closer() {
        if (h) {
            InternetCloseHandle(h);
        }
    }
};

// Each error field is filled only when its stage fails: sendError when sent is false, lengthError
// when hasLength is false, and readError when readFailed is true. Otherwise they stay 0.
struct Outcome {
    bool sent = false;
    DWORD sendError = 0;
    DWORD status = 0;
    bool hasLength = false;
    DWORD lengthError = 0;
    DWORD length = 0;
    std::string body;
    bool readFailed = false;
    DWORD readError = 0;
};

// One GET through the whole call sequence, reading the body in 1024-byte pieces.
Outcome Get(const std::u16string& host, INTERNET_PORT port, const std::u16string& object,
            DWORD flags = kRequestFlags, DWORD receiveTimeoutMs = 0) {
    // The EXPECT checks on the handles do not stop the helper, so a failed open still flows on and
    // shows up as a failed send.
    Outcome out;
    Closer session{InternetOpenW(u"TestAgent/1.0 (loopback)", INTERNET_OPEN_TYPE_PRECONFIG, nullptr,
                                 nullptr, 0)};
    EXPECT_NE(session.h, nullptr);
    // A value of 0 leaves the session's receive timeout untouched. Any other value is set on the
    // session, and the request opened below it uses that value.
    if (receiveTimeoutMs) {
        EXPECT_TRUE(InternetSetOptionW(session.h, INTERNET_OPTION_RECEIVE_TIMEOUT,
                                       &receiveTimeoutMs, sizeof receiveTimeoutMs));
    }
    Closer connection{InternetConnectW(session.h, host.c_str(), port, nullptr, nullptr,
                                       INTERNET_SERVICE_HTTP, 0, 0)};
    EXPECT_NE(connection.h, nullptr);
    LPCWSTR accept[] = {u"*/*", nullptr};
    Closer request{HttpOpenRequestW(connection.h, nullptr, object.c_str(), u"HTTP/1.1", nullptr,
                                    accept, flags, 0)};
    EXPECT_NE(request.h, nullptr);
    // A send that fails returns at once. No headers or body exist, so status, length and body keep
    // their defaults.
    out.sent = HttpSendRequestW(request.h, nullptr, 0, nullptr, 0);
    if (!out.sent) {
        out.sendError = GetLastError();
        return out;
    }
    // HttpQueryInfoW takes the buffer size in bytes and updates it in place, so size is reset
    // before each query.
    DWORD size = sizeof out.status;
    EXPECT_TRUE(HttpQueryInfoW(request.h, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER,
                               &out.status, &size, nullptr));
    size = sizeof out.length;
    // With no Content-Length header this returns false, and the error is kept:
    // ERROR_HTTP_HEADER_NOT_FOUND in the "WithoutLength" case.
    out.hasLength = HttpQueryInfoW(request.h, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER,
                                   &out.length, &size, nullptr);
    if (!out.hasLength) {
        out.lengthError = GetLastError();
    }
    char buffer[1024];
    for (;;) {
        DWORD read = 0;
        if (!InternetReadFile(request.h, buffer, sizeof buffer, &read)) {
            out.readFailed = true;
            out.readError = GetLastError();
            break;
        }
        // A successful read of 0 bytes marks the end of the body. For example, a 1024-byte body
        // takes one full read and then this empty read.
        if (read == 0) {
            break;
        }
        out.body.append(buffer, read);
    }
    return out;
}

class Http : public ::testing::Test {
protected:
    // Both spellings are set once, before any session exists, since either spelling may be the one
    // read.
    static void SetUpTestSuite() {
        // Loopback requests never go through a proxy of the machine.
        setenv("no_proxy", "127.0.0.1,localhost", 1);
        setenv("NO_PROXY", "127.0.0.1,localhost", 1);
    }
    // Passing 0 after every test resets the default timeouts, so the 500 ms defaults set by the
    // timeout tests do not carry over to the next test.
    void TearDown() override { platform::testing::SetInternetDefaultTimeouts(0); }

    Outcome Get(const std::string& pathAndQuery, DWORD flags = kRequestFlags,
                DWORD receiveTimeoutMs = 0) {
        // Each byte is widened to one char16_t, which is correct for the ASCII paths and queries
        // used here.
        std::u16string object(pathAndQuery.begin(), pathAndQuery.end());
        return ::Get(u"127.0.0.1", server.Port(), object, flags, receiveTimeoutMs);
    }

    LoopbackHttpServer server;
};

TEST_F(Http, RequestCarriesAgentAcceptNoCacheAndTheQuery) {
    server.Serve("/a/b.html", HttpReply::Ok("page"));
    // The query string has to reach the server unchanged, as part of the request line.
    Outcome o = Get("/a/b.html?x=1&y=2");
    ASSERT_TRUE(o.sent) << o.sendError;
    EXPECT_EQ(o.body, "page");
    ASSERT_TRUE(server.WaitForRequests(1));
    const auto r = server.Requests().at(0);
    EXPECT_EQ(r.requestLine, "GET /a/b.html?x=1&y=2 HTTP/1.1");
    EXPECT_EQ(r.Header("User-Agent"), "TestAgent/1.0 (loopback)");
    EXPECT_EQ(r.HeaderCount("Accept"), 1);
    EXPECT_EQ(r.Header("Accept"), "*/*");
    EXPECT_EQ(r.Header("Pragma"), "no-cache");
    // The Host header carries the port as well as the address.
    EXPECT_EQ(r.Header("Host"), "127.0.0.1:" + std::to_string(server.Port()));
    EXPECT_EQ(r.HeaderCount("Accept-Encoding"), 0);  // the body arrives as stored

    // Without the pragma flag no pragma is sent.
    Get("/a/b.html", INTERNET_FLAG_RELOAD);
    // WaitForRequests(2) counts both requests, so the second recorded one, index 1, belongs to the
    // request made with INTERNET_FLAG_RELOAD alone.
    ASSERT_TRUE(server.WaitForRequests(2));
    EXPECT_EQ(server.Requests().at(1).HeaderCount("Pragma"), 0);
}

// One reply the server gives, together with the expected status, length header, body and read
// outcome. The name field becomes the test's name.
struct ReplyCase {
    const char* name;
    HttpReply reply;
    DWORD status;
    bool hasLength;
    DWORD length;
    std::string body;
    bool readFails;
};

// Lets gtest print a case by its name instead of dumping its bytes.
void PrintTo(const ReplyCase& c, std::ostream* os) {
    *os << c.name;
}

class HttpReplies : public Http, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(HttpReplies, BodyLengthAndEnd) {
    const ReplyCase& c = GetParam();
    server.Serve("/r", c.reply);
    // Only the "Redirected" case uses this route. There the client follows the Location itself, so
    // the status reported is 200 and the body is "page".
    server.Serve("/a/b.html", HttpReply::Ok("page"));  // where the redirect leads
    Outcome o = Get("/r");
    ASSERT_TRUE(o.sent) << o.sendError;
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.hasLength, c.hasLength);
    if (c.hasLength) {
        EXPECT_EQ(o.length, c.length);
    } else {
        // A missing length is checked through its error code, since the length field stays 0.
        EXPECT_EQ(o.lengthError, ERROR_HTTP_HEADER_NOT_FOUND);
    }
    EXPECT_EQ(o.body, c.body);
    EXPECT_EQ(o.readFailed, c.readFails);
    if (c.readFails) {
        // A connection that closes early shows up as an aborted read. A server that stalls instead
        // produces ERROR_INTERNET_TIMEOUT, as tested further down.
        EXPECT_EQ(o.readError, ERROR_INTERNET_CONNECTION_ABORTED);
    }
}

// Values worth noting: "Exactly1024" fills the buffer exactly, so the read loop has to make a
// second read that returns 0. "WithoutLength" takes three reads, 1024 + 1024 + 952 bytes.
INSTANTIATE_TEST_SUITE_P(
    Replies, HttpReplies,
    ::testing::Values(
        ReplyCase{"Complete", HttpReply::Ok("hello"), 200, true, 5, "hello", false},
        ReplyCase{"Empty", HttpReply::Ok(""), 200, true, 0, "", false},
        ReplyCase{"Exactly1024", HttpReply::Ok(std::string(1024, 'k')), 200, true, 1024,
                  std::string(1024, 'k'), false},
        ReplyCase{"NotFound", HttpReply::Status(404, "gone"), 404, true, 4, "gone", false},
        ReplyCase{"WithoutLength", HttpReply::WithoutLength(std::string(3000, 'w')), 200, false, 0,
                  std::string(3000, 'w'), false},
        // Ends before the announced length: the bytes received come first, then a failure.
        ReplyCase{"Truncated", HttpReply::Truncated("abc", 10), 200, true, 10, "abc", true},
        // Longer than announced: the body ends at the announced length.
        ReplyCase{"Overlong", HttpReply::Overlong("abcdefghij", 4), 200, true, 4, "abcd", false},
        ReplyCase{"Redirected", HttpReply::Status(302, "moved").WithHeader("Location", "/a/b.html"),
                  200, true, 4, "page", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Http, LargeBodyIsStreamedWhole) {
    // The size is 8388608 + 123 = 8388731 bytes. That is not a multiple of 1024, so the last read
    // is a partial one of 123 bytes.
    constexpr std::uint64_t kSize = 8 * 1024 * 1024 + 123;
    server.Serve("/big", HttpReply::Generated(kSize));
    Outcome o = Get("/big");
    ASSERT_TRUE(o.sent);
    ASSERT_FALSE(o.readFailed) << o.readError;
    ASSERT_EQ(o.body.size(), kSize);
    // This spot-checks about 2047 bytes, one every 4099 bytes, against the server's generator
    // instead of comparing all 8 MB. The last byte is checked separately below.
    for (std::uint64_t i = 0; i < kSize; i += 4099) {
        ASSERT_EQ(o.body[i], LoopbackHttpServer::GeneratedByte(i)) << i;
    }
    EXPECT_EQ(o.body.back(), LoopbackHttpServer::GeneratedByte(kSize - 1));
}

// Shows that the client pulls the body as it is read instead of buffering the whole reply. The
// handles are opened by hand so the test can pause between reads.
TEST_F(Http, BodyIsStreamedNotHeld) {
    constexpr std::uint64_t kSize = 96 * 1024 * 1024;
    server.Serve("/huge", HttpReply::Generated(kSize));
    Closer session{InternetOpenW(u"A", 0, nullptr, nullptr, 0)};
    Closer connection{InternetConnectW(session.h, u"127.0.0.1", server.Port(), nullptr, nullptr,
                                       INTERNET_SERVICE_HTTP, 0, 0)};
    Closer request{HttpOpenRequestW(connection.h, nullptr, u"/huge", nullptr, nullptr, nullptr,
                                    kRequestFlags, 0)};
    ASSERT_TRUE(HttpSendRequestW(request.h, nullptr, 0, nullptr, 0));
    char buffer[1024];
    DWORD read = 0;
    // One read proves the body has started before the idle wait.
    ASSERT_TRUE(InternetReadFile(request.h, buffer, sizeof buffer, &read));
    std::uint64_t total = read;
    // Between reads nothing takes the body in: the server gets no further than what the
    // sockets and the request's small window hold, far from the 96 MB it has to send.
    // (Measured at the sender, this holds whatever the allocator, sanitizers included.)
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // This count is taken at the sender, so it measures back-pressure and not memory use inside
    // this process.
    const std::uint64_t sentWhileIdle = server.GeneratedBytesSent();
    EXPECT_LT(sentWhileIdle, 24u * 1024 * 1024);
    // Draining the rest has to add up to exactly 96 MiB (100663296 bytes), so the pause cost no
    // data.
    while (InternetReadFile(request.h, buffer, sizeof buffer, &read) && read > 0) {
        total += read;
    }
    EXPECT_EQ(total, kSize);
}

// Descriptors of this process that a started program would inherit.
std::vector<int> InheritableDescriptors() {
    // Each entry name in /proc/self/fd is a descriptor number.
    std::vector<int> fds;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        int fd = std::stoi(entry.path().filename().string());
        int flags = fcntl(fd, F_GETFD);
        // Descriptors where fcntl fails are skipped, as are those with FD_CLOEXEC set. Only the
        // rest would pass to a started program.
        if (flags >= 0 && !(flags & FD_CLOEXEC)) {
            fds.push_back(fd);
        }
    }
    // Sorting makes two snapshots comparable with a single equality check.
    std::sort(fds.begin(), fds.end());
    return fds;
}

TEST_F(Http, OpenRequestLeaksNoDescriptorToChildren) {
    // A 4 MB body keeps the transfer unfinished after the send, so the request's socket is still
    // open when the snapshot is taken.
    server.Serve("/big", HttpReply::Generated(4 * 1024 * 1024));
    const std::vector<int> before = InheritableDescriptors();
    Closer session{InternetOpenW(u"A", 0, nullptr, nullptr, 0)};
    Closer connection{InternetConnectW(session.h, u"127.0.0.1", server.Port(), nullptr, nullptr,
                                       INTERNET_SERVICE_HTTP, 0, 0)};
    Closer request{HttpOpenRequestW(connection.h, nullptr, u"/big", nullptr, nullptr, nullptr,
                                    kRequestFlags, 0)};
    ASSERT_TRUE(HttpSendRequestW(request.h, nullptr, 0, nullptr, 0));
    // Mid-transfer: the connection is open.
    EXPECT_EQ(InheritableDescriptors(), before);
}

TEST_F(Http, SilentServerTimesOutWithinTheDefaults) {
    server.Serve("/silent", HttpReply::Silent());
    // Lowering the defaults to 500 ms is what keeps this test fast. TearDown undoes it.
    platform::testing::SetInternetDefaultTimeouts(500);
    auto start = std::chrono::steady_clock::now();
    Outcome o = Get("/silent");
    // Sending includes waiting for the response headers, so a server that never answers makes the
    // send itself fail.
    EXPECT_FALSE(o.sent);
    EXPECT_EQ(o.sendError, ERROR_INTERNET_TIMEOUT);
    // Bounded, not hung: far below the platform's own 30 s.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST_F(Http, ServerFallingSilentMidBodyFailsTheRead) {
    // Stalled announces 10 bytes, sends "abc" and then stays silent without closing. That is the
    // difference from Truncated, which closes and gives ERROR_INTERNET_CONNECTION_ABORTED.
    server.Serve("/stalled", HttpReply::Stalled("abc", 10));
    platform::testing::SetInternetDefaultTimeouts(500);
    Outcome o = Get("/stalled");
    ASSERT_TRUE(o.sent) << o.sendError;
    EXPECT_EQ(o.body, "abc");
    EXPECT_TRUE(o.readFailed);
    EXPECT_EQ(o.readError, ERROR_INTERNET_TIMEOUT);
}

TEST_F(Http, ReceiveTimeoutSetOnTheSessionBoundsTheWait) {
    server.Serve("/silent", HttpReply::Silent());
    auto start = std::chrono::steady_clock::now();
    // Here the defaults are left alone, and the 400 ms comes only from the session option that the
    // helper sets.
    Outcome o = Get("/silent", kRequestFlags, 400);
    EXPECT_FALSE(o.sent);
    EXPECT_EQ(o.sendError, ERROR_INTERNET_TIMEOUT);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST_F(Http, RefusedConnectionFails) {
    // A port that was free a moment ago and has no listener now.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // Binding to port 0 lets the kernel pick a free port. getsockname then reads the chosen port
    // back into a.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len), 0);
    // The socket is closed without ever calling listen, so a connection to that port is refused.
    close(fd);
    // The port is converted from network byte order before being passed to the client.
    Outcome o = ::Get(u"127.0.0.1", ntohs(a.sin_port), u"/x");
    EXPECT_FALSE(o.sent);
    EXPECT_EQ(o.sendError, ERROR_INTERNET_CANNOT_CONNECT);
}

// The request is opened with an explicit "GET", INTERNET_OPEN_TYPE_DIRECT and no flags, in
// contrast to the helper's defaults.
TEST_F(Http, StatusAsTextAndHandleChecks) {
    server.Serve("/t", HttpReply::Ok("x"));
    Closer session{InternetOpenW(u"A", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0)};
    Closer connection{InternetConnectW(session.h, u"127.0.0.1", server.Port(), nullptr, nullptr,
                                       INTERNET_SERVICE_HTTP, 0, 0)};
    Closer request{HttpOpenRequestW(connection.h, u"GET", u"/t", nullptr, nullptr, nullptr, 0, 0)};
    DWORD status = 0, size = sizeof status;
    EXPECT_FALSE(HttpQueryInfoW(request.h, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status,
                                &size, nullptr));
    // The status can only be queried after the request has been sent.
    EXPECT_EQ(GetLastError(), ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    ASSERT_TRUE(HttpSendRequestW(request.h, nullptr, 0, nullptr, 0));
    WCHAR text[8];
    size = 2;  // too small: the size needed comes back
    EXPECT_FALSE(HttpQueryInfoW(request.h, HTTP_QUERY_STATUS_CODE, text, &size, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // Sizes are in bytes. "200" plus its terminator is 4 × 2 = 8 bytes, which is the size needed.
    EXPECT_EQ(size, 8u);
    size = sizeof text;
    ASSERT_TRUE(HttpQueryInfoW(request.h, HTTP_QUERY_STATUS_CODE, text, &size, nullptr));
    EXPECT_EQ(std::u16string(text), u"200");
    // On success the size excludes the terminator: 3 × 2 = 6 bytes.
    EXPECT_EQ(size, 6u);

    // A handle of the wrong kind, a closed one, and options that make no sense.
    DWORD read = 0;
    char b[4];
    // Body reads are accepted only on request handles, not on connection handles.
    EXPECT_FALSE(InternetReadFile(connection.h, b, sizeof b, &read));
    EXPECT_EQ(GetLastError(), ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
    HINTERNET gone = InternetOpenW(u"B", 0, nullptr, nullptr, 0);
    ASSERT_TRUE(InternetCloseHandle(gone));
    // A handle that has already been closed is rejected as invalid.
    EXPECT_FALSE(InternetCloseHandle(gone));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    DWORD zero = 0, ms = 1000;
    // A receive timeout of zero is refused.
    EXPECT_FALSE(
        InternetSetOptionW(session.h, INTERNET_OPTION_RECEIVE_TIMEOUT, &zero, sizeof zero));
    // 99 is not an option the layer accepts, so the call fails with ERROR_INTERNET_INVALID_OPTION.
    EXPECT_FALSE(InternetSetOptionW(session.h, 99, &ms, sizeof ms));
    EXPECT_EQ(GetLastError(), ERROR_INTERNET_INVALID_OPTION);
}

TEST(InternetConnectedState, ConnectedWhenAnInterfaceIsUp) {
    bool anyUp = false;
    for (const auto& entry : std::filesystem::directory_iterator("/sys/class/net")) {
        // Each interface lists its flags in hex. Bit 0x1 is IFF_UP, and a file that cannot be read
        // leaves flags at 0.
        std::ifstream in(entry.path() / "flags");
        unsigned long flags = 0;
        in >> std::hex >> flags;
        anyUp = anyUp || (flags & 0x1);
    }
    // The flags are set to 0xFFFF first, so the check below proves the call overwrote them.
    DWORD flags = 0xFFFF;
    EXPECT_EQ(InternetGetConnectedState(&flags, 0), anyUp ? TRUE : FALSE);
    EXPECT_EQ(flags, anyUp ? INTERNET_CONNECTION_LAN : INTERNET_CONNECTION_OFFLINE);
}

}  // namespace
