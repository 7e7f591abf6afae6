#pragma once
// The HTTP side of the service: libmicrohttpd reads and writes every connection on one
// epoll thread; a small pool of workers answers the requests that may wait on something.
// Slow or idle clients hold only a socket and a little memory, never a worker, and are
// closed when a whole request does not arrive in time.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

struct MHD_Daemon;
struct MHD_Connection;

namespace service {

struct Request {
    std::string method;
    std::string target;                                        // as sent: path and query, undecoded
    std::string path;                                          // decoded
    std::string remote;                                        // client address
    std::vector<std::pair<std::string, std::string>> params;   // decoded query, in order
    std::vector<std::pair<std::string, std::string>> headers;  // as sent

    bool HasParam(std::string_view key) const;
    // The first value of `key`, or "".
    std::string Param(std::string_view key) const;
    // The first header named `name` (without regard to case), or "".
    std::string Header(std::string_view name) const;
};

struct Response {
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;

    void SetHeader(std::string name, std::string value);
    void SetContent(std::string content, std::string type);
};

struct HttpSettings {
    std::size_t workers = 8;             // requests answered at once
    unsigned maxConnections = 4000;      // all clients together
    unsigned perAddress = 64;            // connections from one client address
    unsigned requestSeconds = 5;         // to send a whole request, after connecting or an answer
    unsigned idleSeconds = 10;           // without any traffic while an answer is read
    std::size_t headBytes = 16 * 1024;   // request line and headers, with their buffers
    std::size_t targetBytes = 8 * 1024;  // path and query
    std::size_t bodyBytes = 64 * 1024;   // a request body (no route takes one)
};

// Decodes %XX sequences (and '+' as a space when asked); malformed ones stay as they are.
std::string PercentDecode(std::string_view text, bool plusIsSpace);

// Splits "a=1&b=2" into decoded pairs; a key without '=' has the empty value.
std::vector<std::pair<std::string, std::string>> ParseQuery(std::string_view query);

// The request as handlers see it, from what the client sent: the target as sent,
// its path and query decoded.
Request MakeRequest(std::string method, std::string target, std::string remote,
                    std::vector<std::pair<std::string, std::string>> headers);

class HttpServer {
public:
    using Handler = std::function<void(const Request&, Response&)>;
    // True for requests answered from memory in microseconds: those skip the workers and
    // are answered on the network thread itself. Anything that may wait (files, the
    // database, drawing) must say false.
    using Quick = std::function<bool(const Request&)>;

    HttpServer(HttpSettings settings, Handler handler, Quick quick = {});
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds host:port (port 0 picks a free one); false with a reason in `error`.
    bool Bind(const std::string& host, int port, std::string& error);
    int Port() const { return port_; }

    // Serves until Stop(); false when it cannot start.
    bool Run(std::string& error);
    // May be called from any thread, also before Run() and more than once.
    void Stop();

    struct Connection;
    struct Callbacks;

private:
    friend struct Callbacks;

    // Jobs for the workers; at most one per connection, so never more than the connections.
    void Submit(Connection* c);
    void Work();
    void Watch();
    // The handler's answer, or 500 when it throws.
    Response Answer(const Request& req);
    // Hands the answer to libmicrohttpd and logs the request.
    void Queue(Connection* c);

    HttpSettings settings_;
    Handler handler_;
    Quick quick_;
    int listenFd_ = -1;
    int port_ = 0;
    MHD_Daemon* daemon_ = nullptr;

    std::mutex stateLock_;
    std::condition_variable stateChanged_;
    bool stopping_ = false;
    bool finished_ = false;  // the library has stopped

    std::mutex jobsLock_;
    std::condition_variable jobsReady_;
    std::deque<Connection*> jobs_;
    bool workersStopping_ = false;
    std::vector<std::thread> workers_;

    // Every open connection, for the request deadline.
    std::mutex connectionsLock_;
    std::unordered_set<Connection*> connections_;
    std::thread watcher_;
};

}  // namespace service
