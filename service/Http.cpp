/*
 * Serves HTTP through libmicrohttpd. The library's callbacks, grouped in Callbacks, build a
 * Request on each connection, answer quick requests on the library's own thread, and suspend the
 * rest and hand them to worker threads through a job queue. A worker fills the Response and
 * resumes the connection, and the library's next OnRequest call queues that answer. Each socket
 * has a Connection, created at connect, deleted at close and registered in connections_ under
 * connectionsLock_; a watcher thread scans that set every 250 ms to cut off clients that send no
 * whole request in time. Run needs a successful Bind first, blocks until Stop, then shuts down the
 * library, the workers and the watcher in a fixed order.
 */
#include "service/Http.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <microhttpd.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>

namespace service {

namespace {

using Clock = std::chrono::steady_clock;

// Compares ASCII letters without regard to case, used for header names. The size check comes
// first, so std::equal never reads past the end of `b`.
bool SameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Gives 0 to 15 for a hex digit and -1 for anything else, so PercentDecode can tell a malformed
// escape and leave it as it is.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// strftime writes the 19 characters of date and time, and snprintf appends ".mmmZ" right after
// them at `buf + n`. The 40-byte buffer has room for both.
std::string UtcNow() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t secs = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char buf[40];
    const std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) % 1000;
    std::snprintf(buf + n, sizeof buf - n, ".%03dZ", static_cast<int>(ms.count()));
    return buf;
}

// Control characters of a client's text do not reach the log as such.
std::string Printable(std::string text) {
    // Only bytes below 0x20 and DEL become '?'. Bytes of 0x80 and above, such as UTF-8 sequences,
    // stay unchanged.
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            c = '?';
        }
    }
    return text;
}

std::string AddressText(const sockaddr* addr) {
    // "-" is kept for a null address and for any family other than IPv4 and IPv6.
    char buf[INET6_ADDRSTRLEN] = "-";
    if (addr && addr->sa_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(addr)->sin_addr, buf, sizeof buf);
    } else if (addr && addr->sa_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(addr)->sin6_addr, buf,
                  sizeof buf);
    }
    return buf;
}

// Free callback of a response body: deletes the string that Queue allocated once the library no
// longer needs it.
void DeleteBody(void* body) {
    delete static_cast<std::string*>(body);
}

// Messages of the library, at most a few a second: a flood of refused clients must not
// fill the disk.
void LibraryLog(void*, const char* format, va_list args) {
    // These statics are shared by every call and form a one-second window; the mutex guards the
    // counters.
    static std::mutex lock;
    static Clock::time_point second;
    static int written = 0, suppressed = 0;
    char text[512];
    // Formats into a fixed 512-byte buffer, so a longer message is cut short. Trailing line breaks
    // are then removed because the log line adds its own.
    std::vsnprintf(text, sizeof text, format, args);
    std::size_t n = std::strlen(text);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r')) {
        text[--n] = '\0';
    }
    std::lock_guard<std::mutex> guard(lock);
    const auto now = Clock::now();
    // The first message after the window has ended reports how many were left out and starts a new
    // window. For example, 8 messages within one second give 5 lines and a count of 3, and that
    // count is printed only when a later message arrives.
    if (now - second >= std::chrono::seconds(1)) {
        if (suppressed) {
            std::fprintf(stderr, "%s http: %d more messages left out\n", UtcNow().c_str(),
                         suppressed);
        }
        second = now;
        written = suppressed = 0;
    }
    if (++written > 5) {
        ++suppressed;
        return;
    }
    std::fprintf(stderr, "%s http: %s\n", UtcNow().c_str(), Printable(text).c_str());
}

}  // namespace

// State of one socket. It lives from NOTIFY_STARTED to NOTIFY_CLOSED and is reused by each
// keep-alive request; OnCompleted resets it between requests.
struct HttpServer::Connection {
    MHD_Connection* mhd = nullptr;
    int fd = -1;
    std::string remote;

    // Guarded by connectionsLock_: the deadline of the request that is coming in.
    bool awaiting = true;  // between connecting (or the last answer) and a whole request
    // When the wait for the current request began. Watch compares it with requestSeconds.
    Clock::time_point since;
    // Set once Watch has sent the 408, so a connection is cut off only once.
    bool dropped = false;

    // The event thread's, and one worker's between Submit and the resume.
    std::string uri;       // as the client sent it
    bool started = false;  // the headers of the current request are in
    bool dispatched = false;
    bool answered = false;  // `response` is ready
    // Body bytes received so far. They are counted against bodyBytes and then thrown away.
    std::size_t bodyBytes = 0;
    // Start of the request, used by Queue for the time taken in the log.
    Clock::time_point began;
    Request request;
    Response response;
};

bool Request::HasParam(std::string_view key) const {
    // Keys match exactly and with regard to case, unlike header names.
    return std::any_of(params.begin(), params.end(), [&](const auto& p) { return p.first == key; });
}

std::string Request::Param(std::string_view key) const {
    for (const auto& p : params) {
        if (p.first == key) {
            return p.second;
        }
    }
    return {};
}

std::string Request::Header(std::string_view name) const {
    for (const auto& h : headers) {
        if (SameText(h.first, name)) {
            return h.second;
        }
    }
    return {};
}

// Replaces the value of the first header with the same name in any case, or else appends one.
// Calls to this method therefore never list a name twice.
void Response::SetHeader(std::string name, std::string value) {
    for (auto& h : headers) {
        if (SameText(h.first, name)) {
            h.second = std::move(value);
            return;
        }
    }
    headers.emplace_back(std::move(name), std::move(value));
}

void Response::SetContent(std::string content, std::string type) {
    body = std::move(content);
    SetHeader("Content-Type", std::move(type));
}

std::string PercentDecode(std::string_view text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // An escape needs two more characters. Thus "a%2Fb" gives "a/b", while "%zz" and a "%4" at
        // the end are copied as they are. A decoded byte may be NUL.
        if (c == '%' && i + 2 < text.size()) {
            const int hi = HexDigit(text[i + 1]);
            const int lo = HexDigit(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        // '+' becomes a space only in query text. Paths keep it.
        out += plusIsSpace && c == '+' ? ' ' : c;
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> ParseQuery(std::string_view query) {
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t start = 0;
    // Using `<=` lets the piece after a trailing '&' be looked at, and empty pieces are skipped.
    // For example, "a=1&&b" gives (a,"1") and (b,""). Repeated keys stay in their order, and the
    // loop ends when `start` passes the end.
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string_view::npos) {
            end = query.size();
        }
        const std::string_view pair = query.substr(start, end - start);
        if (!pair.empty()) {
            // Only the first '=' splits, so "k=a=b" gives the value "a=b".
            const std::size_t eq = pair.find('=');
            if (eq == std::string_view::npos) {
                out.emplace_back(PercentDecode(pair, true), std::string());
            } else {
                out.emplace_back(PercentDecode(pair.substr(0, eq), true),
                                 PercentDecode(pair.substr(eq + 1), true));
            }
        }
        start = end + 1;
    }
    return out;
}

Request MakeRequest(std::string method, std::string target, std::string remote,
                    std::vector<std::pair<std::string, std::string>> headers) {
    Request r;
    r.method = std::move(method);
    r.target = std::move(target);
    r.remote = std::move(remote);
    r.headers = std::move(headers);
    const std::size_t query = r.target.find('?');
    // The path is everything before the first '?'; with no '?', substr takes the whole target.
    // Params are filled only when a '?' is present.
    r.path = PercentDecode(std::string_view(r.target).substr(0, query), false);
    if (query != std::string::npos) {
        r.params = ParseQuery(std::string_view(r.target).substr(query + 1));
    }
    return r;
}

// The library's callbacks, with the signatures it expects.
struct HttpServer::Callbacks {
    // Finds the Connection that OnConnection stored as the socket context, or null when the
    // library has none.
    static HttpServer::Connection* Of(MHD_Connection* mc) {
        const MHD_ConnectionInfo* info =
            MHD_get_connection_info(mc, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        return info ? static_cast<HttpServer::Connection*>(info->socket_context) : nullptr;
    }

    static void OnConnection(void* cls, MHD_Connection* mc, void** context,
                             MHD_ConnectionNotificationCode code) {
        // On start, a Connection is allocated and registered, and its deadline begins now. On
        // close, it is removed from the set under the lock before it is deleted, so Watch never
        // reaches a freed pointer.
        auto* self = static_cast<HttpServer*>(cls);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            auto* c = new Connection;
            c->mhd = mc;
            if (const auto* info = MHD_get_connection_info(mc, MHD_CONNECTION_INFO_CONNECTION_FD)) {
                c->fd = info->connect_fd;
            }
            if (const auto* info =
                    MHD_get_connection_info(mc, MHD_CONNECTION_INFO_CLIENT_ADDRESS)) {
                c->remote = AddressText(info->client_addr);
            }
            c->since = Clock::now();
            *context = c;
            std::lock_guard<std::mutex> lock(self->connectionsLock_);
            self->connections_.insert(c);
        } else if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
            auto* c = static_cast<Connection*>(*context);
            if (!c) {
                return;
            }
            // The socket is still open here, so the watcher never touches a reused one.
            {
                std::lock_guard<std::mutex> lock(self->connectionsLock_);
                self->connections_.erase(c);
            }
            delete c;
            *context = nullptr;
        }
    }

    // Runs before the library decodes the URI, so the raw target is kept. The pointer returned
    // becomes the request context that OnRequest receives first.
    static void* OnUri(void*, const char* uri, MHD_Connection* mc) {
        Connection* c = Of(mc);
        if (c) {
            c->uri = uri ? uri : "";
        }
        return c;
    }

    // The library calls this several times per request: once when the headers are in, once per
    // body chunk, with a size of 0 when the body has ended, and again after a resume. The flags on
    // the Connection tell these calls apart.
    static MHD_Result OnRequest(void* cls, MHD_Connection* mc, const char* url, const char* method,
                                const char*, const char*, std::size_t* size,
                                void** requestContext) {
        auto* self = static_cast<HttpServer*>(cls);
        auto* c = static_cast<Connection*>(*requestContext);
        if (!c) {
            c = Of(mc);
            if (!c) {
                return MHD_NO;
            }
            *requestContext = c;
        }
        // First call of a request: resets the per-request state and builds the Request. It then
        // checks the target and the declared Content-Length before any body is read. Returning
        // MHD_YES without a response lets the library go on reading.
        if (!c->started) {
            c->started = true;
            c->dispatched = c->answered = false;
            c->bodyBytes = 0;
            c->began = Clock::now();
            Gather(c, mc, url, method);
            if (c->request.target.size() > self->settings_.targetBytes) {
                return Refuse(self, c, 414, "request target too long\n");
            }
            const char* length =
                MHD_lookup_connection_value(mc, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
            // strtoull gives 0 for text that is not a number, so that case passes here, but the
            // body is still counted below.
            if (length && std::strtoull(length, nullptr, 10) > self->settings_.bodyBytes) {
                return Refuse(self, c, 413, "request body too large\n");
            }
            return MHD_YES;
        }
        // Body data is consumed and only counted. Past the limit, MHD_NO makes the library close
        // the connection.
        if (*size != 0) {
            c->bodyBytes += *size;
            *size = 0;
            return c->bodyBytes > self->settings_.bodyBytes ? MHD_NO : MHD_YES;
        }
        // A worker's answer is ready, because this call follows the resume.
        if (c->answered) {
            return Queue(self, c);
        }
        if (!c->dispatched) {
            c->dispatched = true;
            Settle(self, c);
            // Quick requests run the handler right here on the library's thread and skip the
            // queue.
            if (self->quick_ && self->quick_(c->request)) {
                c->response = self->Answer(c->request);
                c->answered = true;
                return Queue(self, c);
            }
            // The connection is suspended before Submit, so a worker's resume cannot come before
            // the suspend.
            MHD_suspend_connection(mc);
            self->Submit(c);
        }
        return MHD_YES;
    }

    static void OnCompleted(void* cls, MHD_Connection*, void** requestContext,
                            MHD_RequestTerminationCode) {
        // Clears the per-request fields and restarts the request deadline for the next request on
        // the same connection.
        auto* self = static_cast<HttpServer*>(cls);
        auto* c = static_cast<Connection*>(*requestContext);
        if (!c) {
            return;
        }
        // Ready for the next request on the connection, which has its own time.
        c->started = c->dispatched = c->answered = false;
        c->request = Request();
        c->response = Response();
        c->uri.clear();
        std::lock_guard<std::mutex> lock(self->connectionsLock_);
        c->awaiting = true;
        c->since = Clock::now();
    }

    // Answers at once, before any body is read; the connection closes after it.
    static MHD_Result Refuse(HttpServer* self, Connection* c, int status, const char* text) {
        // Setting "Connection: close" makes the library close the socket after this answer, so the
        // unread body is never taken in.
        Settle(self, c);
        c->response = Response();
        c->response.status = status;
        c->response.SetContent(text, "text/plain; charset=utf-8");
        c->response.SetHeader("Connection", "close");
        c->answered = true;
        return Queue(self, c);
    }

    // The whole request is in: no deadline while it is answered.
    static void Settle(HttpServer* self, Connection* c) {
        std::lock_guard<std::mutex> lock(self->connectionsLock_);
        c->awaiting = false;
    }

    // Copies with the given sizes, so embedded NUL bytes survive. A header without a value gets an
    // empty string.
    static MHD_Result CopyHeader(void* cls, MHD_ValueKind, const char* key, std::size_t keySize,
                                 const char* value, std::size_t valueSize) {
        auto* headers = static_cast<std::vector<std::pair<std::string, std::string>>*>(cls);
        headers->emplace_back(std::string(key, keySize),
                              value ? std::string(value, valueSize) : std::string());
        return MHD_YES;
    }

    static void Gather(Connection* c, MHD_Connection* mc, const char* url, const char* method) {
        std::vector<std::pair<std::string, std::string>> headers;
        // Collects every request header, in the order the library hands them over.
        MHD_get_connection_values_n(mc, MHD_HEADER_KIND, &CopyHeader, &headers);
        // The target as sent; the library's own decoding would cut a path at "%00".
        c->request =
            MakeRequest(method ? method : "", c->uri.empty() ? std::string(url ? url : "") : c->uri,
                        c->remote, std::move(headers));
    }

    // Queues the answer and always reports MHD_YES to the library.
    static MHD_Result Queue(HttpServer* self, Connection* c) {
        self->Queue(c);
        return MHD_YES;
    }
};

HttpServer::HttpServer(HttpSettings settings, Handler handler, Quick quick)
    : settings_(settings), handler_(std::move(handler)), quick_(std::move(quick)) {}

HttpServer::~HttpServer() {
    // Ends a Run that is still waiting. The listening socket is closed only if this object still
    // owns it; Run sets listenFd_ to -1 once the library owns it.
    Stop();
    if (listenFd_ >= 0) {
        close(listenFd_);
    }
}

// Tries each resolved address in order. The first that binds and listens wins, and `error` holds
// the reason of the last failure. With port 0, getsockname reads back the port the kernel chose.
bool HttpServer::Bind(const std::string& host, int port, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const int rc =
        getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &hints, &found);
    if (rc != 0) {
        error = gai_strerror(rc);
        return false;
    }
    // This reason remains when the resolver returns no address at all.
    error = "no address";
    for (addrinfo* a = found; a; a = a->ai_next) {
        const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            error = std::strerror(errno);
            continue;
        }
        const int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (bind(fd, a->ai_addr, a->ai_addrlen) != 0 || listen(fd, SOMAXCONN) != 0) {
            error = std::strerror(errno);
            close(fd);
            continue;
        }
        sockaddr_storage bound{};
        socklen_t len = sizeof bound;
        getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
        port_ =
            ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                              : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
        // The socket is made non-blocking for the library's epoll loop.
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        listenFd_ = fd;
        break;
    }
    freeaddrinfo(found);
    if (listenFd_ < 0) {
        return false;
    }
    error.clear();
    return true;
}

bool HttpServer::Run(std::string& error) {
    error.clear();
    if (listenFd_ < 0) {
        error = "not bound";
        return false;
    }
    // Each connection takes a descriptor; a few stay for files and the database.
    unsigned maxConnections = settings_.maxConnections;
    rlimit files{};
    // Leaves 64 descriptors spare when the limit is large enough. For example, a limit of 1024
    // gives min(4000, 960) = 960 connections, and a limit of 100 gives 64.
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
        const rlim_t spare = 64;
        maxConnections = static_cast<unsigned>(std::min<rlim_t>(
            maxConnections, files.rlim_cur > spare * 2 ? files.rlim_cur - spare : spare));
    }
    if (maxConnections < settings_.maxConnections) {
        std::fprintf(stderr, "%s http: the open-file limit allows %u connections\n",
                     UtcNow().c_str(), maxConnections);
    }

    // Silence while a request is awaited is for the request deadline to judge.
    const unsigned idleSeconds = std::max(settings_.idleSeconds, settings_.requestSeconds + 1);

    // Workers and the watcher start before the daemon, so suspended requests have takers from the
    // first connection.
    for (std::size_t i = 0; i < settings_.workers; ++i) {
        workers_.emplace_back([this] { Work(); });
    }
    watcher_ = std::thread([this] { Watch(); });

    // clang-format off
    daemon_ = MHD_start_daemon(
        MHD_USE_EPOLL_INTERNAL_THREAD | MHD_USE_SUSPEND_RESUME | MHD_USE_ERROR_LOG,
        0, nullptr, nullptr, &Callbacks::OnRequest, this,
        MHD_OPTION_EXTERNAL_LOGGER, &LibraryLog, nullptr,
        MHD_OPTION_LISTEN_SOCKET, listenFd_,
        MHD_OPTION_CONNECTION_LIMIT, maxConnections,
        MHD_OPTION_PER_IP_CONNECTION_LIMIT, settings_.perAddress,
        MHD_OPTION_CONNECTION_TIMEOUT, idleSeconds,
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, settings_.headBytes,
        MHD_OPTION_NOTIFY_CONNECTION, &Callbacks::OnConnection, this,
        MHD_OPTION_NOTIFY_COMPLETED, &Callbacks::OnCompleted, this,
        MHD_OPTION_URI_LOG_CALLBACK, &Callbacks::OnUri, this,
        MHD_OPTION_END);
    // clang-format on
    if (!daemon_) {
        error = "the HTTP library did not start";
        listenFd_ = -1;  // it may have closed it already: better left open than closed twice
    } else {
        std::unique_lock<std::mutex> lock(stateLock_);
        // Blocks until Stop sets stopping_; a Stop made before Run lets this return at once.
        stateChanged_.wait(lock, [this] { return stopping_; });
    }

    // No new connections; requests under way get their answers, later ones a refusal.
    if (daemon_ && MHD_quiesce_daemon(daemon_) == MHD_INVALID_SOCKET) {
        listenFd_ = -1;  // still the library's, closed with it
    }
    {
        // The flag is set under jobsLock_, so Submit either queues before it or sees it and
        // answers 503. Workers still empty the queue before they exit.
        std::lock_guard<std::mutex> lock(jobsLock_);
        workersStopping_ = true;
    }
    jobsReady_.notify_all();
    for (auto& t : workers_) {
        t.join();
    }
    workers_.clear();
    // The daemon is stopped only after every worker has joined, so no resume reaches a stopped
    // library.
    if (daemon_) {
        MHD_stop_daemon(daemon_);
        daemon_ = nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(stateLock_);
        // finished_ releases the watcher, which is joined last.
        finished_ = true;
    }
    stateChanged_.notify_all();
    watcher_.join();
    return error.empty();
}

void HttpServer::Stop() {
    {
        std::lock_guard<std::mutex> lock(stateLock_);
        stopping_ = true;
    }
    stateChanged_.notify_all();
}

void HttpServer::Submit(Connection* c) {
    {
        std::lock_guard<std::mutex> lock(jobsLock_);
        if (!workersStopping_) {
            jobs_.push_back(c);
            jobsReady_.notify_one();
            return;
        }
    }
    // While stopping, the request gets a 503 at once and the connection is resumed; the next
    // OnRequest call sees `answered` and queues it.
    c->response = Response();
    c->response.status = 503;
    c->response.SetContent("shutting down\n", "text/plain; charset=utf-8");
    c->response.SetHeader("Connection", "close");
    c->answered = true;
    MHD_resume_connection(c->mhd);
}

void HttpServer::Work() {
    for (;;) {
        Connection* c = nullptr;
        {
            std::unique_lock<std::mutex> lock(jobsLock_);
            // Returns only when stopping and the queue is empty, so queued jobs are answered
            // first.
            jobsReady_.wait(lock, [this] { return workersStopping_ || !jobs_.empty(); });
            if (jobs_.empty()) {
                return;
            }
            c = jobs_.front();
            jobs_.pop_front();
        }
        // The connection is suspended, so the event thread does not touch it until this resume.
        c->response = Answer(c->request);
        c->answered = true;
        MHD_resume_connection(c->mhd);
    }
}

Response HttpServer::Answer(const Request& req) {
    Response res;
    // A std::exception from the handler discards any partial response in favour of a 500.
    try {
        handler_(req, res);
    } catch (const std::exception&) {
        res = Response();
        res.status = 500;
        res.SetContent("internal error\n", "text/plain; charset=utf-8");
    }
    return res;
}

// The body is moved into a heap string owned by the library's response and freed through
// DeleteBody. Its size is taken before the move, for the log.
void HttpServer::Queue(Connection* c) {
    Response& res = c->response;
    const std::size_t bytes = res.body.size();
    auto* body = new std::string(std::move(res.body));
    MHD_Response* r = MHD_create_response_from_buffer_with_free_callback_cls(
        body->size(), body->data(), &DeleteBody, body);
    if (!r) {
        DeleteBody(body);
        return;
    }
    for (const auto& h : res.headers) {
        MHD_add_response_header(r, h.first.c_str(), h.second.c_str());
    }
    MHD_queue_response(c->mhd, static_cast<unsigned>(res.status), r);
    // Drops this reference; the queued response is kept by the library until it has been sent.
    MHD_destroy_response(r);

    const Request& req = c->request;
    // Measured from `began`, so for a worker's request this includes time spent waiting in the
    // queue.
    const double took = std::chrono::duration<double, std::milli>(Clock::now() - c->began).count();
    const std::string target = Printable(req.target);
    std::fprintf(stderr, "%s %s %s %s %d %zu %.2fms\n", UtcNow().c_str(),
                 req.remote.empty() ? "-" : req.remote.c_str(),
                 req.method.empty() ? "-" : Printable(req.method).c_str(),
                 target.empty() ? "-" : target.c_str(), res.status, bytes, took);
}

// Every 250 ms, cuts off each connection that has waited more than requestSeconds for a whole
// request. It stops when finished_ is set.
void HttpServer::Watch() {
    const auto limit = std::chrono::seconds(settings_.requestSeconds);
    static const char kTimeout[] =
        "HTTP/1.1 408 Request Timeout\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
    for (;;) {
        {
            std::unique_lock<std::mutex> state(stateLock_);
            if (stateChanged_.wait_for(state, std::chrono::milliseconds(250),
                                       [this] { return finished_; })) {
                return;
            }
        }
        const auto now = Clock::now();
        std::vector<std::string> dropped;
        {
            std::lock_guard<std::mutex> lock(connectionsLock_);
            for (Connection* c : connections_) {
                // The 408 is written straight onto the socket without blocking; MSG_NOSIGNAL
                // avoids SIGPIPE on a closed peer. The shutdown makes the library see the end of
                // the stream.
                if (c->awaiting && !c->dropped && now - c->since > limit) {
                    // The library sees the end of the stream and closes the connection.
                    send(c->fd, kTimeout, sizeof kTimeout - 1, MSG_DONTWAIT | MSG_NOSIGNAL);
                    shutdown(c->fd, SHUT_RDWR);
                    c->dropped = true;
                    dropped.push_back(c->remote);
                }
            }
        }
        // Logged after the lock is released, so writing to stderr never holds up the callbacks.
        for (const auto& remote : dropped) {
            std::fprintf(stderr, "%s %s - - 408 0 -\n", UtcNow().c_str(), remote.c_str());
        }
    }
}

}  // namespace service
