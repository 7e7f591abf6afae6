/*
 * Gives fuzz targets a private root folder, made under /dev/shm or else /tmp, handed to
 * UsePrivateFolders and removed at exit unless TAVREL_KEEP_FUZZ_DIR is set. IsolateNetwork moves
 * the process into a new network namespace and brings its loopback up. AnswerServer serves HTTP on
 * loopback from its own thread, one connection at a time, until destroyed. The remaining helpers
 * turn input bytes into files and UTF-16 text, and Fail ends the run with a message.
 */
#include "fuzz/FuzzSupport.h"
#include "tests/support/PrivateFolders.h"

#include <fcntl.h>
#include <ftw.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <fstream>
#include <iterator>

namespace fuzzsupport {
namespace {

// Empty until Setup succeeds; both Setup's early return and RemoveRoot depend on that.
std::string g_root;

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
    // Entries extracted read-only can still be removed; folders need their rights back.
    chmod(path, 0700);
    // An entry already gone counts as removed; any other failure stops nftw, so RemoveTree returns
    // false.
    return remove(path) == 0 || errno == ENOENT ? 0 : -1;
}

void RemoveRoot() {
    if (!g_root.empty() && std::getenv("TAVREL_KEEP_FUZZ_DIR") == nullptr) {
        RemoveTree(g_root);
    }
}

}  // namespace

const std::string& Setup() {
    if (!g_root.empty()) {
        return g_root;
    }
    // In memory where it can: the code under test syncs what it writes to disk, and
    // on tmpfs that costs nothing.
    char memory[] = "/dev/shm/tavrel-fuzz-XXXXXX";
    char disk[] = "/tmp/tavrel-fuzz-XXXXXX";
    // mkdtemp rewrites the six X's in place, so g_root takes the name of the folder actually
    // created.
    if (mkdtemp(memory) != nullptr) {
        g_root = memory;
    } else if (mkdtemp(disk) != nullptr) {
        g_root = disk;
    } else {
        std::perror("mkdtemp");
        std::abort();
    }
    if (!testsupport::UsePrivateFolders(g_root)) {
        std::perror(g_root.c_str());
        std::abort();
    }
    std::atexit(RemoveRoot);
    return g_root;
}

void IsolateNetwork() {
    // As root a network namespace alone is enough; otherwise a user namespace is created with it,
    // which lets an unprivileged process make the network one.
    const int flags = geteuid() == 0 ? CLONE_NEWNET : CLONE_NEWUSER | CLONE_NEWNET;
    if (unshare(flags) != 0) {
        std::perror("fuzz: cannot make a network namespace of its own (unshare)");
        std::abort();
    }
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    // The loopback of a new namespace starts down; its flags are read first so that only UP and
    // RUNNING are added.
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    if (fd < 0 || ioctl(fd, SIOCGIFFLAGS, &request) != 0) {
        std::perror("fuzz: no loopback interface");
        std::abort();
    }
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
    if (ioctl(fd, SIOCSIFFLAGS, &request) != 0) {
        std::perror("fuzz: cannot bring the loopback interface up");
        std::abort();
    }
    close(fd);
}

void WriteFile(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool RemoveTree(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        // A path that does not exist is already gone.
        return true;
    }
    // FTW_DEPTH visits children before their folder, so each folder is empty when removed;
    // FTW_PHYS removes links without following them.
    return nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS) == 0;
}

std::u16string Units(const std::uint8_t* data, std::size_t size) {
    // For example, 5 bytes give 2 units, and the bytes 0x41 0x00 give u'A'.
    std::u16string text(size / 2, u'\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
    }
    return text;
}

AnswerServer::AnswerServer(int port, Answer answer) : answer_(std::move(answer)) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    socklen_t len = sizeof a;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(listener_, 16) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        std::perror("fuzz: answer server");
        std::abort();
    }
    // Reads back the port actually bound, which is how port 0 becomes a usable number.
    port_ = ntohs(a.sin_port);
    // Started last, once listener_ and port_ are set, since Loop uses them.
    thread_ = std::thread([this] { Loop(); });
}

AnswerServer::~AnswerServer() {
    stopping_ = true;
    // Wakes a blocked poll; the 100 ms poll timeout bounds the wait anyway.
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    close(listener_);
}

void AnswerServer::Loop() {
    while (!stopping_) {
        pollfd p{listener_, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) {
            continue;
        }
        const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        // The request head, within a second and 64 KB.
        std::string head;
        char buffer[4096];
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
            pollfd c{fd, POLLIN, 0};
            if (poll(&c, 1, 1000) <= 0) {
                break;
            }
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                break;
            }
            head.append(buffer, static_cast<size_t>(n));
        }
        const size_t start = head.find(' ');
        const size_t end = start == std::string::npos ? start : head.find(' ', start + 1);
        // The path lies between the first and second space of the request line; a head without two
        // spaces gives an empty path.
        std::string path = end == std::string::npos ? "" : head.substr(start + 1, end - start - 1);
        // A request through a proxy names the whole address.
        if (path.compare(0, 7, "http://") == 0) {
            const size_t slash = path.find('/', 7);
            path = slash == std::string::npos ? "/" : path.substr(slash);
        }
        const std::string body = answer_(path);
        const std::string reply =
            "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\nConnection: close\r\n\r\n" + body;
        for (size_t sent = 0; sent < reply.size();) {
            // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that would end
            // the process.
            const ssize_t n = send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                break;
            }
            sent += static_cast<size_t>(n);
        }
        close(fd);
    }
}

void Fail(const char* what) {
    std::fprintf(stderr, "fuzz: property failed: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

}  // namespace fuzzsupport
