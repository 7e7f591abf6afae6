// tavrel-service: the catalogue service the Tavrel client and its page talk to.
#include "service/Server.h"
#include "service/Store.h"
#include "service/Text.h"

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

// The page of the web version: beside an installed service (<prefix>/sbin and
// <prefix>/share/tavrel-service/page), else the build's staged page.
std::string DefaultPageDir() {
    // /proc/self/exe resolves to the running binary, and two parent_path steps climb from its sbin
    // directory to the prefix. A failed readlink or a missing directory falls back to the
    // build-time path.
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const fs::path installed =
            exe.parent_path().parent_path() / "share" / "tavrel-service" / "page";
        if (fs::is_directory(installed, ec)) {
            return installed.string();
        }
    }
    return TAVREL_SERVICE_DEFAULT_PAGE;
}

// Prints the defaults as they apply to this run, so the --page default shows the directory that
// DefaultPageDir finds.
void Usage(FILE* out) {
    std::fprintf(out,
                 "usage: tavrel-service [--listen HOST:PORT] [--data DIR] [--page DIR] "
                 "[--threads N]\n"
                 "                      [--max-connections N] [--per-address N] "
                 "[--request-timeout SECONDS]\n"
                 "       tavrel-service report [--data DIR]\n"
                 "\n"
                 "  --listen HOST:PORT  address to serve on (default %s; port 0 picks one)\n"
                 "  --data DIR          catalogue, reports, pictures and update files\n"
                 "                      (default $XDG_DATA_HOME/tavrel-service)\n"
                 "  --page DIR          the catalogue page served as the web version\n"
                 "                      (default %s)\n"
                 "  --threads N         requests answered at once (default 8)\n"
                 "  --max-connections N open connections of all clients together (default 4000)\n"
                 "  --per-address N     open connections from one client address (default 64)\n"
                 "  --request-timeout SECONDS\n"
                 "                      time a client has to send a whole request, after it\n"
                 "                      connects or gets an answer (default 5)\n"
                 "  report              list the stored statistics reports, oldest first\n",
                 TAVREL_SERVICE_DEFAULT_LISTEN, DefaultPageDir().c_str());
}

// Uses XDG_DATA_HOME when it is set and not empty, else $HOME/.local/share, else a .local/share
// under the working directory.
fs::path DefaultDataDir() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg) {
        return fs::path(xdg) / "tavrel-service";
    }
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : ".") / ".local" / "share" / "tavrel-service";
}

// Splits at the last colon so that bracketed IPv6 works: "[::1]:8470" gives host "::1" and port
// 8470. An empty host such as ":80", or a port outside 0..65535, fails; on failure `host` may
// already have been overwritten.
bool ParseListen(const std::string& text, std::string& host, int& port) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) {
        return false;
    }
    host = text.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    const auto value = service::ParseInteger(text.substr(colon + 1));
    if (!value || *value < 0 || *value > 65535) {
        return false;
    }
    port = static_cast<int>(*value);
    return true;
}

// Replaces control bytes and DEL with spaces so that a stored field cannot break the tab-separated
// row it is printed in.
std::string Clean(std::string text) {
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            c = ' ';
        }
    }
    return text;
}

// A whole number within [low, high] or the end of the program.
unsigned Count(const char* text, const char* name, std::int64_t low, std::int64_t high) {
    // Exits with status 2 after naming the range; for example, "--threads 0" prints "--threads
    // takes 1 to 1024". The cast to unsigned stays in range because every caller passes a low
    // bound of 1.
    const auto n = service::ParseInteger(text);
    if (!n || *n < low || *n > high) {
        std::fprintf(stderr, "tavrel-service: %s takes %lld to %lld\n", name,
                     static_cast<long long>(low), static_cast<long long>(high));
        std::exit(2);
    }
    return static_cast<unsigned>(*n);
}

// Every connection holds a descriptor: take as many as the system allows.
void RaiseFileLimit() {
    // Lifts the soft descriptor limit to the hard one. A failed call leaves the limit as it was.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
}

int ListReports(const fs::path& data) {
    // The existence check comes first because constructing a Store creates a missing database,
    // which would leave a new file behind just for listing.
    const fs::path db = data / "catalogue.db";
    std::error_code ec;
    if (!fs::exists(db, ec)) {
        std::fprintf(stderr, "tavrel-service: no database in %s\n", data.c_str());
        return 1;
    }
    service::Store store(db.string());
    // Prints one header line, then one tab-separated line per report in the order ForEachReport
    // gives.
    std::printf("time\taction\tuid\tcid\tchannel\tver\tuser_agent\tremote\n");
    store.ForEachReport([](const service::Report& r) {
        std::printf("%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n", Clean(r.time).c_str(),
                    Clean(r.action).c_str(), Clean(r.uid).c_str(), Clean(r.cid).c_str(),
                    Clean(r.channel).c_str(), Clean(r.ver).c_str(), Clean(r.userAgent).c_str(),
                    Clean(r.remote).c_str());
    });
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    service::Options options;
    options.data = DefaultDataDir();
    options.page = DefaultPageDir();
    if (!ParseListen(TAVREL_SERVICE_DEFAULT_LISTEN, options.host, options.port)) {
        options.host = "127.0.0.1";
        options.port = 8470;
    }
    bool report = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Consumes the next argument as this option's value and advances the loop index, or exits
        // with status 2 when none is left.
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "tavrel-service: %s needs a value\n", name);
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--listen") {
            if (!ParseListen(value("--listen"), options.host, options.port)) {
                std::fprintf(stderr, "tavrel-service: --listen takes HOST:PORT\n");
                return 2;
            }
        } else if (arg == "--data") {
            options.data = value("--data");
        } else if (arg == "--page") {
            options.page = value("--page");
        } else if (arg == "--threads") {
            options.http.workers = Count(value("--threads"), "--threads", 1, 1024);
        } else if (arg == "--max-connections") {
            options.http.maxConnections =
                Count(value("--max-connections"), "--max-connections", 1, 1000000);
        } else if (arg == "--per-address") {
            options.http.perAddress = Count(value("--per-address"), "--per-address", 1, 1000000);
        } else if (arg == "--request-timeout") {
            options.http.requestSeconds =
                Count(value("--request-timeout"), "--request-timeout", 1, 3600);
        } else if (arg == "report") {
            // "report" may stand anywhere among the options. The remaining options are still
            // parsed, though only --data affects the listing.
            report = true;
        } else if (arg == "--help" || arg == "-h") {
            Usage(stdout);
            return 0;
        } else {
            std::fprintf(stderr, "tavrel-service: unknown argument %s\n", arg.c_str());
            Usage(stderr);
            return 2;
        }
    }

    try {
        if (report) {
            return ListReports(options.data);
        }

        // Termination signals are taken by one thread, which stops the server.
        sigset_t signals;
        // Blocking SIGTERM and SIGINT here means every thread started afterwards inherits the
        // mask, so these signals are picked up only by sigtimedwait below. SIGPIPE is ignored so
        // that writing to a closed connection fails with an error instead of ending the process.
        sigemptyset(&signals);
        sigaddset(&signals, SIGTERM);
        sigaddset(&signals, SIGINT);
        pthread_sigmask(SIG_BLOCK, &signals, nullptr);
        signal(SIGPIPE, SIG_IGN);
        // Raised before the server is built and starts accepting connections.
        RaiseFileLimit();

        service::Server server(options);
        std::atomic<bool> finished{false};
        std::thread watcher([&] {
            bool stopping = false;
            while (!finished) {
                // Waits at most 100 ms per round, so the loop sees `finished` soon after Run
                // returns.
                const timespec wait{0, 100 * 1000 * 1000};
                if (sigtimedwait(&signals, nullptr, &wait) > 0) {
                    stopping = true;
                }
                // Repeated until the server has started listening and ends.
                if (stopping) {
                    server.Stop();
                }
            }
        });
        // Run blocks until the server stops; false means it could not listen. Setting `finished`
        // and joining before returning keeps the watcher from calling Stop on a destroyed server.
        const bool ok = server.Run();
        finished = true;
        watcher.join();
        if (!ok) {
            std::fprintf(stderr, "tavrel-service: cannot listen on %s:%d\n", options.host.c_str(),
                         options.port);
            return 1;
        }
        std::fprintf(stderr, "tavrel-service: stopped\n");
        return 0;
    } catch (const std::exception& e) {
        // Any std::exception that escapes start-up, serving or listing ends the program with
        // status 1.
        std::fprintf(stderr, "tavrel-service: %s\n", e.what());
        return 1;
    }
}
