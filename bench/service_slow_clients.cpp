// The catalogue service under slow clients: HOLD connections from 127.0.0.2 send half a
// request and then nothing (or one more header byte a second), while requests for
// "/update/update.ini" are made one after another from 127.0.0.1. Prints the latency of
// those (p50, p99, max), how many of them got no answer, and what became of the slow
// connections. Each scenario starts its own service.
//   bench_service_slow_clients [--hold N] [--requests N] [--service PATH] [-- SERVICE ARGS...]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Passed to posix_spawn so that the service gets this process's environment.
extern char** environ;

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kSlowAddress[] = "127.0.0.2";
constexpr char kOrdinaryAddress[] = "127.0.0.1";
// One deadline for connecting, sending and reading the whole answer of a single ordinary request.
constexpr auto kAnswerLimit = std::chrono::seconds(15);
// Caps one MeasureOrdinary run; requests not begun by then are counted as skipped.
constexpr auto kMeasureBudget = std::chrono::seconds(120);
// How long after the measurement the service is given to close the slow connections.
constexpr auto kDropWatch = std::chrono::seconds(30);
// Between two ordinary requests, so that they spread over a few seconds.
constexpr auto kPause = std::chrono::milliseconds(10);

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Enough descriptors for every held connection plus our own.
bool RaiseFileLimit(std::size_t wanted) {
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) != 0) {
        return false;
    }
    if (lim.rlim_cur < wanted) {
        // For wanted 2256 with a hard limit of 1048576 the soft limit becomes 4096; it is read
        // back because setrlimit may fail, and the read-back value decides the result.
        lim.rlim_cur = std::min<rlim_t>(lim.rlim_max, std::max<rlim_t>(wanted, 4096));
        setrlimit(RLIMIT_NOFILE, &lim);
        getrlimit(RLIMIT_NOFILE, &lim);
    }
    return lim.rlim_cur >= wanted;
}

// A non-blocking connection from `from` to 127.0.0.1:port, connected before `deadline`.
int ConnectFrom(const char* from, int port, Clock::time_point deadline) {
    // Non-blocking so that connect and every later wait can be bounded by the deadline through
    // poll.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from, &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, kOrdinaryAddress, &remote.sin_addr);
    // Binding first fixes the source address; port 0 in local leaves the source port to the
    // system.
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        close(fd);
        return -1;
    }
    // EINPROGRESS is the normal start of a non-blocking connect; completion is checked with
    // POLLOUT and then SO_ERROR.
    if (connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0 &&
        errno != EINPROGRESS) {
        close(fd);
        return -1;
    }
    pollfd p{fd, POLLOUT, 0};
    // Clamped at 0 once the deadline has passed, so poll returns at once instead of getting a
    // negative timeout, which would make it wait without end.
    const int wait = static_cast<int>(std::max<long>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count()));
    int err = 0;
    socklen_t len = sizeof err;
    if (poll(&p, 1, wait) != 1 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 ||
        err != 0) {
        close(fd);
        return -1;
    }
    const int one = 1;
    // Disables Nagle's delay so that small writes, such as the trickled header byte, go out at
    // once.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

bool SendAll(int fd, const std::string& data, Clock::time_point deadline) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE rather than raise SIGPIPE.
        const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        // A zero return, EAGAIN or EINTR falls through to wait for writability; any other error
        // fails the send.
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return false;
        }
        pollfd p{fd, POLLOUT, 0};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // The time left is recomputed on every pass, so the deadline bounds the whole send, not
        // each wait.
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) {
            return false;
        }
    }
    return true;
}

// One GET on a connection of its own; true when a whole 200 answer came before the limit.
bool OrdinaryGet(int port, const std::string& target) {
    const auto deadline = Clock::now() + kAnswerLimit;
    const int fd = ConnectFrom(kOrdinaryAddress, port, deadline);
    if (fd < 0) {
        return false;
    }
    const std::string request = "GET " + target +
                                " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nConnection: close\r\n\r\n";
    bool ok = SendAll(fd, request, deadline);
    std::string answer;
    char buf[16384];
    // Reads until end of stream; a read error or a poll that times out sets ok to false and ends
    // the loop.
    while (ok) {
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n > 0) {
            answer.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0) {
            break;
        }
        if (errno != EAGAIN && errno != EINTR) {
            ok = false;
            break;
        }
        pollfd p{fd, POLLIN, 0};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) {
            ok = false;
        }
    }
    close(fd);
    // rfind with position 0 is a prefix test on the status line, and the body must contain
    // "[upd]".
    return ok && answer.rfind("HTTP/1.1 200", 0) == 0 && answer.find("[upd]") != std::string::npos;
}

struct Percentiles {
    double p50 = 0, p99 = 0, max = 0;
};

Percentiles Summarise(std::vector<double> v) {
    Percentiles out;
    if (v.empty()) {
        return out;
    }
    std::sort(v.begin(), v.end());
    auto at = [&](double q) {
        // Nearest rank, rounded: with 200 samples p99 is index 0.99 * 199 + 0.5 = 197.51,
        // truncated to 197, and p50 is index 100.
        const auto i = static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5);
        return v[std::min(i, v.size() - 1)];
    };
    out.p50 = at(0.50);
    out.p99 = at(0.99);
    out.max = v.back();
    return out;
}

// Ordinary requests one after another; latencies in milliseconds of the answered ones.
struct Measurement {
    // Latencies of successful requests only; answered.size() + failed + skipped equals the number
    // of requests asked for.
    std::vector<double> answered;
    int failed = 0;
    int skipped = 0;
};

Measurement MeasureOrdinary(int port, int requests) {
    Measurement m;
    const auto budgetEnd = Clock::now() + kMeasureBudget;
    for (int i = 0; i < requests; ++i) {
        // The budget is checked only before a request starts, so the last one may run up to
        // kAnswerLimit past it.
        if (Clock::now() > budgetEnd) {
            m.skipped = requests - i;
            break;
        }
        if (i) {
            // The pause comes only between requests and lies outside the timed part.
            std::this_thread::sleep_for(kPause);
        }
        const auto start = Clock::now();
        if (OrdinaryGet(port, "/update/update.ini")) {
            m.answered.push_back(Ms(Clock::now() - start));
        } else {
            ++m.failed;
        }
    }
    return m;
}

void PrintMeasurement(const char* label, const Measurement& m, int requests) {
    const Percentiles p = Summarise(m.answered);
    std::printf("  %s: %zu of %d answered", label, m.answered.size(), requests);
    if (m.failed) {
        std::printf(", %d without an answer within %lld s", m.failed,
                    static_cast<long long>(kAnswerLimit.count()));
    }
    if (m.skipped) {
        std::printf(", %d not made (time budget of %lld s spent)", m.skipped,
                    static_cast<long long>(kMeasureBudget.count()));
    }
    std::printf("; latency p50 %.2f ms, p99 %.2f ms, max %.2f ms\n", p.p50, p.p99, p.max);
}

class Service {
public:
    Service(std::string binary, std::vector<std::string> extra)
        : binary_(std::move(binary)), extra_(std::move(extra)) {}
    ~Service() { Stop(); }

    bool Start() {
        // Each start gets a fresh temporary directory holding the service's data directory, its
        // page directory and its log.
        char pattern[] = "/tmp/tavrel-slow-bench-XXXXXX";
        if (!mkdtemp(pattern)) {
            return false;
        }
        dir_ = pattern;
        const std::string log = dir_ + "/service.log";
        std::vector<std::string> args = {binary_,     "--listen", "127.0.0.1:0", "--data",
                                         dir_ + "/d", "--page",   dir_};
        args.insert(args.end(), extra_.begin(), extra_.end());
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The service's standard error goes to service.log, truncated at each start, and its
        // standard output to /dev/null.
        posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        const int rc = posix_spawn(&pid_, binary_.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            pid_ = -1;
            return false;
        }
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        const std::string marker = "listening on 127.0.0.1:";
        // The log is read again every 20 ms, for up to 60 s, until the line with the port appears.
        while (Clock::now() < deadline) {
            std::ifstream in(log);
            const std::string text{std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>()};
            const std::size_t at = text.find(marker);
            if (at != std::string::npos) {
                port_ = std::atoi(text.c_str() + at + marker.size());
                return port_ > 0;
            }
            // If the service exits before announcing its port, its log is copied to standard error
            // to show why.
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                std::fprintf(stderr, "%s", text.c_str());
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // On a timeout pid_ stays set, so Stop, also called by the destructor, still ends the
        // process.
        return false;
    }

    // Sends SIGTERM and waits for the exit, then deletes the temporary directory; pid_ and dir_
    // are reset, so a second call does nothing.
    void Stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        if (!dir_.empty()) {
            std::error_code ec;
            fs::remove_all(dir_, ec);
            dir_.clear();
        }
    }

    int Port() const { return port_; }

    // Open descriptors and resident memory of the service, for the record.
    std::string Footprint() const {
        std::error_code ec;
        int fds = 0;
        // Counts the entries of /proc/PID/fd; if reading fails midway, the count stays at what was
        // reached.
        for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid_) + "/fd", ec);
             !ec && it != fs::directory_iterator(); it.increment(ec)) {
            ++fds;
        }
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        std::string line, rss = "?";
        while (std::getline(status, line)) {
            if (line.rfind("VmRSS:", 0) == 0) {
                // Keeps the value after "VmRSS:" with its leading blanks removed, such as "12345
                // kB"; "?" is kept when the line is absent.
                rss = line.substr(line.find_first_not_of(" \t", 6));
            }
        }
        return std::to_string(fds) + " open descriptors, resident " + rss;
    }

private:
    std::string binary_;
    std::vector<std::string> extra_;
    std::string dir_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// The slow connections and what the service does with them, watched on a thread.
class SlowClients {
public:
    // trickle chooses whether the watcher sends one more header byte a second on every open
    // connection.
    SlowClients(int port, bool trickle) : port_(port), trickle_(trickle) {}
    ~SlowClients() { Close(); }

    void Open(int count) {
        // The request stops inside the X-Slow header line, with no line end and no blank line, so
        // it never becomes complete.
        const std::string half =
            "GET /update/update.ini HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: slow\r\nX-Slow: ";
        // Connections are made one after another, each with its own 3 s deadline; failures only
        // raise connectFailed_.
        for (int i = 0; i < count; ++i) {
            const auto deadline = Clock::now() + std::chrono::seconds(3);
            const int fd = ConnectFrom(kSlowAddress, port_, deadline);
            if (fd < 0) {
                ++connectFailed_;
                continue;
            }
            // A refused connection may already be gone when the rest of the request goes.
            SendAll(fd, half, deadline);
            conns_.push_back({fd, Clock::now(), {}, false});
        }
        // The watcher starts only after every connection is in conns_, since conns_ is filled here
        // without the lock.
        watcher_ = std::thread([this] { Watch(); });
    }

    void Close() {
        // stop_ is set and the watcher joined before any descriptor is closed, so the watcher
        // never polls a descriptor already closed here.
        stop_ = true;
        if (watcher_.joinable()) {
            watcher_.join();
        }
        for (auto& c : conns_) {
            if (!c.closed) {
                close(c.fd);
                c.closed = true;
            }
        }
    }

    // Waits until every slow connection is closed by the service, or the limit passes.
    void WaitForDrops(Clock::duration limit) {
        const auto end = Clock::now() + limit;
        // Open() counts under the lock because the watcher marks connections closed concurrently.
        while (Clock::now() < end && Open() > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    int Open() {
        std::lock_guard<std::mutex> lock(mutex_);
        return static_cast<int>(
            std::count_if(conns_.begin(), conns_.end(), [](const Conn& c) { return !c.closed; }));
    }

    void Print(Clock::time_point measuredFrom) {
        std::lock_guard<std::mutex> lock(mutex_);
        int refused = 0, dropped = 0, open = 0;
        std::vector<double> dropAfter;
        for (const Conn& c : conns_) {
            // A connection closed before measuredFrom counts as closed before the measurement, one
            // closed later as dropped; lifetimes are gathered only for the later ones.
            if (!c.closed) {
                ++open;
            } else if (c.closedAt < measuredFrom) {
                ++refused;
            } else {
                ++dropped;
            }
            if (c.closed && c.closedAt >= measuredFrom) {
                dropAfter.push_back(Seconds(c.closedAt - c.openedAt));
            }
        }
        std::printf(
            "  slow connections: %zu opened (%d could not connect); %d closed by the service "
            "before the measurement, %d closed later, %d still open\n",
            conns_.size(), connectFailed_, refused, dropped, open);
        if (!dropAfter.empty()) {
            std::sort(dropAfter.begin(), dropAfter.end());
            std::printf("  closed later: %.1f s to %.1f s after they connected\n",
                        dropAfter.front(), dropAfter.back());
        }
    }

private:
    struct Conn {
        int fd;
        Clock::time_point openedAt, closedAt;
        bool closed;
    };

    // Each pass takes a snapshot of the open descriptors under the lock, polls them for 50 ms
    // without it, then handles the ready ones under the lock; index maps each poll entry back to
    // its slot in conns_.
    void Watch() {
        auto nextByte = Clock::now() + std::chrono::seconds(1);
        std::vector<pollfd> polls;
        std::vector<std::size_t> index;
        char buf[4096];
        while (!stop_) {
            polls.clear();
            index.clear();
            {
                std::lock_guard<std::mutex> lock(mutex_);
                for (std::size_t i = 0; i < conns_.size(); ++i) {
                    if (!conns_[i].closed) {
                        polls.push_back({conns_[i].fd, POLLIN, 0});
                        index.push_back(i);
                    }
                }
            }
            // Polling outside the lock keeps Open() and Print from waiting on the 50 ms timeout.
            poll(polls.data(), polls.size(), 50);
            std::lock_guard<std::mutex> lock(mutex_);
            for (std::size_t k = 0; k < polls.size(); ++k) {
                if (!(polls[k].revents & (POLLIN | POLLHUP | POLLERR))) {
                    continue;
                }
                Conn& c = conns_[index[k]];
                // An answer (an error page) is read; the end of the stream closes ours.
                ssize_t n;
                // Drains whatever has arrived; the socket is non-blocking, so a still-open
                // connection ends the loop with EAGAIN.
                while ((n = recv(c.fd, buf, sizeof buf, 0)) > 0) {
                }
                // A zero read means the service closed the stream, and an error such as a reset
                // also ends the connection; EAGAIN or EINTR leaves it open.
                if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                    close(c.fd);
                    c.closed = true;
                    c.closedAt = Clock::now();
                }
            }
            if (trickle_ && Clock::now() >= nextByte) {
                // nextByte moves on by one second from its old value, not from now, so a late pass
                // sends at once and the rate stays at one byte a second.
                nextByte += std::chrono::seconds(1);
                for (Conn& c : conns_) {
                    if (!c.closed) {
                        // MSG_DONTWAIT keeps a full send buffer from blocking the watcher; the
                        // byte is then not sent.
                        send(c.fd, "a", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                    }
                }
            }
        }
    }

    int port_;
    bool trickle_;
    int connectFailed_ = 0;
    std::vector<Conn> conns_;
    std::mutex mutex_;
    // Atomic because Close writes it while the watcher thread reads it.
    std::atomic<bool> stop_{false};
    std::thread watcher_;
};

struct Scenario {
    const char* label;
    bool trickle;
    std::vector<std::string> serviceArgs;  // on top of the command line's
};

// Runs the binary with --help, standard error merged into the output, and looks for the option
// anywhere in the text.
bool ServiceKnows(const std::string& binary, const std::string& option) {
    const std::string command = "'" + binary + "' --help 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        return false;
    }
    std::string text;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) {
        text.append(buf, n);
    }
    pclose(pipe);
    return text.find(option) != std::string::npos;
}

// The service is looked for in the parent of this executable's directory: /b/bench/x gives
// /b/tavrel-service; if the link cannot be read, the result is the bare name.
std::string DefaultBinary() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return (self.parent_path().parent_path() / "tavrel-service").string();
}

}  // namespace

int main(int argc, char** argv) {
    int hold = 1000;
    int requests = 200;
    std::string binary = DefaultBinary();
    std::vector<std::string> extra;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--hold" && i + 1 < argc) {
            // atoi gives 0 for text that is not a number.
            hold = std::atoi(argv[++i]);
        } else if (arg == "--requests" && i + 1 < argc) {
            requests = std::atoi(argv[++i]);
        } else if (arg == "--service" && i + 1 < argc) {
            binary = argv[++i];
        } else if (arg == "--") {
            extra.assign(argv + i + 1, argv + argc);
            break;
        } else {
            std::fprintf(stderr,
                         "usage: bench_service_slow_clients [--hold N] [--requests N] "
                         "[--service PATH] [-- SERVICE ARGS...]\n");
            return 2;
        }
    }
    if (access(binary.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "missing %s (build the tavrel-service target)\n", binary.c_str());
        return 1;
    }
    // Both ends of every held connection live in this process or the service, which
    // inherits the limit.
    if (!RaiseFileLimit(static_cast<std::size_t>(hold) * 2 + 256)) {
        std::fprintf(stderr, "cannot raise the open-file limit to %d (ulimit -Hn)\n",
                     hold * 2 + 256);
        return 1;
    }
    // Writes to a closed socket then return EPIPE instead of ending the process.
    signal(SIGPIPE, SIG_IGN);

    std::vector<Scenario> scenarios = {
        {"half a request, then silence", false, {}},
        {"half a request, then one more header byte a second", true, {}},
    };
    // With the per-address cap lifted, every slow connection is really held.
    if (ServiceKnows(binary, "--per-address")) {
        scenarios.push_back({"half a request, then a byte a second; per-address cap lifted",
                             true,
                             {"--per-address", std::to_string(hold + 16)}});
    }

    std::printf("service: %s\n", binary.c_str());
    for (const Scenario& s : scenarios) {
        // The command line's service arguments come first, then the scenario's own.
        std::vector<std::string> args = extra;
        args.insert(args.end(), s.serviceArgs.begin(), s.serviceArgs.end());
        Service service(binary, args);
        if (!service.Start()) {
            std::fprintf(stderr, "the service did not start\n");
            return 1;
        }
        std::printf("\n== %d slow connections from %s: %s\n", hold, kSlowAddress, s.label);
        // One unmeasured request before the first measurement, so that none of the measured ones
        // pays for a cold start.
        OrdinaryGet(service.Port(), "/update/update.ini");
        PrintMeasurement("alone, ordinary requests", MeasureOrdinary(service.Port(), requests),
                         requests);
        std::printf("  service alone: %s\n", service.Footprint().c_str());

        SlowClients slow(service.Port(), s.trickle);
        const auto opening = Clock::now();
        slow.Open(hold);
        // The half second lets the watcher see connections the service closes at once, so Print
        // counts them as closed before the measurement.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        std::printf("  opening the slow connections took %.2f s\n",
                    Seconds(Clock::now() - opening));
        // Splits the closes reported by Print into before and after the measurement.
        const auto measuredFrom = Clock::now();
        const Measurement m = MeasureOrdinary(service.Port(), requests);
        PrintMeasurement("held, ordinary requests from 127.0.0.1", m, requests);
        std::printf("  service meanwhile: %s\n", service.Footprint().c_str());
        slow.WaitForDrops(kDropWatch);
        slow.Print(measuredFrom);
        // The slow connections are closed before the service is stopped; both destructors would
        // also do it.
        slow.Close();
        service.Stop();
    }
    std::printf(
        "\n(goal: with %d slow connections held, every ordinary request answered at "
        "p99 < 100 ms; load average: ",
        hold);
    // The first three fields are the 1, 5 and 15 minute load averages.
    std::ifstream load("/proc/loadavg");
    std::string a, b, c;
    load >> a >> b >> c;
    std::printf("%s %s %s)\n", a.c_str(), b.c_str(), c.c_str());
    return 0;
}
