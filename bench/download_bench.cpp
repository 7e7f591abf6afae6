// Download of a 50 MB body from a loopback server: CHttpDownload (body discarded)
// against the curl command (body to /dev/null). Prints both times and their ratio;
// the goal is CHttpDownload within 10% of curl.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/LoopbackHttpServer.h"
#include "update/HttpDownload.h"

// Declared so that posix_spawnp can hand curl this process's environment, which includes the
// no_proxy value set at the start of main.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint64_t kBodySize = 50ull * 1024 * 1024;
// An odd count gives Median a single middle value: with 7 sorted samples it takes index 7 / 2 = 3,
// the fourth.
constexpr int kRounds = 7;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Takes the vector by value, so sorting leaves the caller's samples in order; it expects at least
// one element.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

bool RunCurl(const std::string& url) {
    // With -f an HTTP error status makes curl exit non-zero, and --noproxy "*" keeps any proxy
    // setting out of the loopback request.
    const char* argv[] = {"curl",      "-s", "-f",        "-o",   "/dev/null",
                          "--noproxy", "*",  url.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, const_cast<char* const*>(argv), environ) !=
        0) {
        return false;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // False when curl could not be spawned, was killed by a signal or exited with a non-zero code.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main() {
    setenv("no_proxy", "127.0.0.1", 1);
    testsupport::LoopbackHttpServer server;
    server.Serve("/big.bin", testsupport::HttpReply::Generated(kBodySize));
    const std::string url = server.Url("/big.bin");
    const std::u16string urlW = server.UrlW("/big.bin");

    // One of each first, so that neither pays for a cold start.
    CHttpDownload warm;
    if (!warm.Download(urlW.c_str(), nullptr) || !RunCurl(url)) {
        std::fprintf(stderr, "download failed\n");
        return 1;
    }
    std::vector<double> ours, theirs;
    // Both downloads run back to back in each round, so a slow stretch of the machine weighs on
    // both series alike; a new CHttpDownload is built for each round, outside the timed part.
    for (int i = 0; i < kRounds; ++i) {
        CHttpDownload download;
        auto t0 = Clock::now();
        if (!download.Download(urlW.c_str(), nullptr)) {
            std::fprintf(stderr, "CHttpDownload failed\n");
            return 1;
        }
        ours.push_back(Seconds(Clock::now() - t0));
        t0 = Clock::now();
        if (!RunCurl(url)) {
            std::fprintf(stderr, "curl failed\n");
            return 1;
        }
        // The curl time includes starting and ending the process.
        theirs.push_back(Seconds(Clock::now() - t0));
    }
    const double a = Median(ours);
    const double b = Median(theirs);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("50 MB from loopback, median of %d rounds\n", kRounds);
    std::printf("  CHttpDownload  %8.1f ms  (%.0f MB/s)\n", a * 1000, 50 / a);
    std::printf("  curl command   %8.1f ms  (%.0f MB/s)\n", b * 1000, 50 / b);
    // Above 1 means CHttpDownload was slower: 110 ms against 100 ms prints 1.100, just at the
    // goal.
    std::printf("  ratio          %8.3f  (goal <= 1.10)\n", a / b);
    std::printf("  peak memory of this process %ld MB (the body is streamed, not stored)\n",
                usage.ru_maxrss / 1024);
    return 0;
}
