// Windows across the user's processes: a Unix socket per GUI process in a
// private per-user folder. Only peers of the same user are served; anything
// malformed ends the connection; a peer that dies mid-request fails the
// request instead of hanging it.
#include "platform/user/Remote.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/api/text.h"
#include "platform/user/WindowManager.h"

namespace platform::user::remote {
namespace {

// Every frame starts with this word and then the body length.
constexpr DWORD kMagic = 0x4D575654;  // "TVWM"
// The largest WM_COPYDATA payload accepted by either side. kMaxText limits each text to this many
// UTF-16 units.
constexpr DWORD kMaxData = 1 << 20;
constexpr DWORD kMaxText = 4096;

// Request kinds, sent as the first field of each request body.
enum Kind : DWORD { kFind = 1, kSend, kPost, kIsWindow, kShow, kForeground, kThread };

// A handle carries its process id in the upper 32 bits.
std::uint64_t PidOf(HWND h) {
    return reinterpret_cast<std::uintptr_t>(h) >> 32;
}
// Only the low 22 bits of the pid are used. The same value names this process's socket and is
// compared with a handle's upper bits.
std::uint64_t OurPid() {
    return static_cast<std::uint64_t>(::getpid()) & 0x3FFFFF;
}

// The private folder: $XDG_RUNTIME_DIR/tavrel-windows, else a folder of
// this user's own below /tmp. Empty when it cannot be made safe.
std::string Folder() {
    const char* rt = std::getenv("XDG_RUNTIME_DIR");
    std::string dir = rt && *rt ? std::string(rt) + "/tavrel-windows"
                                : "/tmp/tavrel-windows-" + std::to_string(::geteuid());
    // An existing folder is accepted here. The lstat check then refuses a symlink, a non-folder,
    // another owner, or any group or other permission bits.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        return {};
    }
    struct stat st;
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 0077)) {
        return {};
    }
    return dir;
}

// For example, dir + "/1234.sock" for pid 1234.
std::string SocketPath(const std::string& dir, std::uint64_t pid) {
    return dir + "/" + std::to_string(pid) + ".sock";
}

bool FillAddress(sockaddr_un& a, const std::string& path) {
    // sun_path must hold the path plus its terminating NUL. A longer path is refused rather than
    // cut short.
    if (path.size() >= sizeof a.sun_path) {
        return false;
    }
    std::memset(&a, 0, sizeof a);
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// SO_PEERCRED gives the credentials of the process at the other end. Both server and client
// require the same effective user id.
bool SameUser(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::geteuid();
}

// ---- Framing: little-endian fields in one buffer ----
struct Out {
    std::vector<BYTE> b;
    void U32(DWORD v) {
        for (int i = 0; i < 4; ++i) {
            b.push_back(static_cast<BYTE>(v >> (8 * i)));
        }
    }
    void U64(std::uint64_t v) {
        for (int i = 0; i < 8; ++i) {
            b.push_back(static_cast<BYTE>(v >> (8 * i)));
        }
    }
    void Bytes(const void* p, DWORD n) {
        U32(n);
        auto* c = static_cast<const BYTE*>(p);
        b.insert(b.end(), c, c + n);
    }
    void Text(const std::u16string* s) {
        // A presence flag comes first, so a null string and an empty string are told apart.
        U32(s ? 1 : 0);
        std::u16string v = s ? *s : std::u16string();
        Bytes(v.data(), static_cast<DWORD>(v.size() * 2));
    }
};

bool WriteAll(int fd, const void* p, size_t n) {
    auto* c = static_cast<const BYTE*>(p);
    while (n) {
        // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE.
        ssize_t w = ::send(fd, c, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) {
            continue;
        }
        if (w <= 0) {
            return false;
        }
        c += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// Reads exactly n bytes; false on end, error or a peer that went away.
bool ReadAll(int fd, void* p, size_t n) {
    auto* c = static_cast<BYTE*>(p);
    while (n) {
        ssize_t r = ::recv(fd, c, n, 0);
        if (r < 0 && errno == EINTR) {
            continue;
        }
        // Zero means the peer closed before all bytes arrived.
        if (r <= 0) {
            return false;
        }
        c += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

// The 8-byte header holds the magic and the body length, sent ahead of the body.
bool SendFrame(int fd, const Out& o) {
    Out head;
    head.U32(kMagic);
    head.U32(static_cast<DWORD>(o.b.size()));
    return WriteAll(fd, head.b.data(), head.b.size()) && WriteAll(fd, o.b.data(), o.b.size());
}

bool ReadFrame(int fd, std::vector<BYTE>& body) {
    BYTE head[8];
    if (!ReadAll(fd, head, sizeof head)) {
        return false;
    }
    DWORD magic = head[0] | head[1] << 8 | head[2] << 16 | static_cast<DWORD>(head[3]) << 24;
    DWORD len = head[4] | head[5] << 8 | head[6] << 16 | static_cast<DWORD>(head[7]) << 24;
    // The limit allows the data payload, two texts of kMaxText UTF-16 units at 2 bytes each, and
    // 256 bytes for fixed fields. A larger length is refused before anything is allocated.
    if (magic != kMagic || len > kMaxData + 2 * kMaxText * 2 + 256) {
        return false;
    }
    body.resize(len);
    return ReadAll(fd, body.data(), len);
}

// Reads fields back in the order Out wrote them. An overrun sets ok to false, and ok stays false,
// so callers read every field and check ok once.
struct In {
    const std::vector<BYTE>& b;
    size_t at = 0;
    bool ok = true;
    DWORD U32() {
        if (at + 4 > b.size()) {
            ok = false;
            return 0;
        }
        DWORD v = b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<DWORD>(b[at + 3]) << 24;
        at += 4;
        return v;
    }
    std::uint64_t U64() {
        std::uint64_t lo = U32();
        // The low half is read in its own statement first, so the order of the two reads is fixed.
        return lo | (static_cast<std::uint64_t>(U32()) << 32);
    }
    std::vector<BYTE> Bytes(DWORD max) {
        DWORD n = U32();
        if (!ok || n > max || at + n > b.size()) {
            ok = false;
            return {};
        }
        std::vector<BYTE> v(b.begin() + static_cast<std::ptrdiff_t>(at),
                            b.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
        return v;
    }
    std::optional<std::u16string> Text() {
        bool present = U32() != 0;
        // The bytes are read even when the text is absent, so the read position stays in step. An
        // odd byte count is refused.
        auto raw = Bytes(kMaxText * 2);
        if (!ok || raw.size() % 2) {
            ok = false;
            return std::nullopt;
        }
        if (!present) {
            return std::nullopt;
        }
        // An empty text has no bytes to copy (and memcpy no source to copy from).
        std::u16string s(raw.size() / 2, u'\0');
        if (!raw.empty()) {
            std::memcpy(s.data(), raw.data(), raw.size());
        }
        return s;
    }
};

// Messages another process may send: their parameters are plain values,
// or (WM_COPYDATA) carried data.
bool Allowed(UINT msg) {
    // Allows WM_USER up to 0xBFFF. Registered messages, from 0xC000 up, are excluded.
    return msg == WM_NULL || msg == WM_CLOSE || msg == WM_ACTIVATEAPP || msg == WM_COPYDATA ||
           (msg >= WM_USER && msg < 0xC000);
}

// ---- Server ----
HWND OwnTopLevel(std::uint64_t raw) {
    HWND h = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(raw));
    std::lock_guard lk(S().mu);
    auto w = FindLocked(h);
    return w && !w->parent && !w->messageOnly ? h : nullptr;
}

// Answers one request on the connection, if it is a sound one.
void Answer(int fd) {
    std::vector<BYTE> body;
    if (!SameUser(fd) || !ReadFrame(fd, body)) {
        return;
    }
    In in{body};
    DWORD kind = in.U32();
    Out out;
    switch (kind) {
        case kFind: {
            auto cls = in.Text();
            auto title = in.Text();
            if (!in.ok) {
                break;
            }
            // Only this process's own windows are answered for.
            HWND h =
                FindLocalWindow(cls ? cls->c_str() : nullptr, title ? title->c_str() : nullptr);
            // When no window matches, the answer is the null handle, 0.
            out.U64(reinterpret_cast<std::uintptr_t>(h));
            break;
        }
        case kSend:
        case kPost: {
            std::uint64_t raw = in.U64();
            UINT msg = in.U32();
            std::uint64_t w = in.U64();
            std::uint64_t l = in.U64();
            std::uint64_t dwData = in.U64();
            auto data = in.Bytes(kMaxData);
            HWND h = OwnTopLevel(raw);
            // Every field is read before anything is checked. WM_COPYDATA cannot be posted,
            // because its data lives only as long as this request.
            if (!in.ok || !h || !Allowed(msg) || (kind == kPost && msg == WM_COPYDATA)) {
                break;
            }
            LRESULT r;
            if (msg == WM_COPYDATA) {
                // data stays alive through the synchronous SendMessageW.
                COPYDATASTRUCT cds{static_cast<ULONG_PTR>(dwData), static_cast<DWORD>(data.size()),
                                   data.empty() ? nullptr : data.data()};
                // A sender's window handle from elsewhere means nothing here.
                r = SendMessageW(h, msg, 0, reinterpret_cast<LPARAM>(&cds));
            } else if (kind == kPost) {
                r = PostMessageW(h, msg, static_cast<WPARAM>(w), static_cast<LPARAM>(l));
            } else {
                r = SendMessageW(h, msg, static_cast<WPARAM>(w), static_cast<LPARAM>(l));
            }
            out.U64(static_cast<std::uint64_t>(r));
            break;
        }
        case kIsWindow:
        case kShow:
        case kForeground:
        case kThread: {
            std::uint64_t raw = in.U64();
            // Every kind carries a command field, but only kShow uses it.
            int cmd = static_cast<int>(in.U32());
            if (!in.ok) {
                break;
            }
            HWND h = OwnTopLevel(raw);
            if (kind == kIsWindow) {
                // An unknown handle gets the answer 0 here rather than no answer.
                out.U64(h ? 1 : 0);
            } else if (!h) {
                break;
            } else if (kind == kShow) {
                // Carried out by the window's own thread before the answer goes
                // back, so a message the caller sends next finds it done.
                SendMessageW(h, kInternalShow, static_cast<WPARAM>(cmd), 0);
                out.U64(1);
            } else if (kind == kForeground) {
                SendMessageW(h, kInternalShow, kActivate, 0);
                out.U64(1);
            } else {
                // Only the thread id is returned. The client derives the process id from the
                // handle.
                out.U64(GetWindowThreadProcessId(h, nullptr));
            }
            break;
        }
        default:
            break;
    }
    if (!out.b.empty()) {
        SendFrame(fd, out);
    }
}

// The peer learns that its request is done when the connection closes: by then the
// request's buffers are gone.
void Serve(int fd) {
    // Runs on its own detached thread for each connection.
    Answer(fd);
    ::close(fd);
}

// Ensures the server starts only once. g_socketPath is set only after bind succeeds, and
// RemoveSocket reads it at exit.
std::once_flag g_serverOnce;
std::string g_socketPath;

void RemoveSocket() {
    if (!g_socketPath.empty()) {
        ::unlink(g_socketPath.c_str());
    }
}

// ---- Client ----
int Connect(std::uint64_t pid) {
    std::string dir = Folder();
    sockaddr_un a;
    if (dir.empty() || !FillAddress(a, SocketPath(dir, pid))) {
        return -1;
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    // The listener's user is checked too, so a socket owned by another user is refused.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || !SameUser(fd)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Returns nullopt when connecting fails, when no answer comes back, or when the answer is shorter
// than 8 bytes.
std::optional<std::uint64_t> Ask(std::uint64_t pid, const Out& request) {
    int fd = Connect(pid);
    if (fd < 0) {
        return std::nullopt;
    }
    std::vector<BYTE> body;
    std::optional<std::uint64_t> answer;
    if (SendFrame(fd, request) && ReadFrame(fd, body)) {
        In in{body};
        std::uint64_t v = in.U64();
        if (in.ok) {
            answer = v;
        }
    }
    ::close(fd);
    return answer;
}

// The shared layout is kind, handle, then a 32-bit extra. It matches the server reading a handle
// followed by a command.
Out WindowRequest(Kind kind, HWND h, DWORD extra = 0) {
    Out o;
    o.U32(kind);
    o.U64(reinterpret_cast<std::uintptr_t>(h));
    o.U32(extra);
    return o;
}

}  // namespace

// A handle with no pid bits, or with this process's pid, is local.
bool IsForeign(HWND hwnd) {
    std::uint64_t pid = PidOf(hwnd);
    return pid != 0 && pid != OurPid();
}

// Starts the listener at most once per process. If the folder is unsafe or bind fails, there is
// simply no server. The accept loop ends on any error other than EINTR or ECONNABORTED.
void EnsureServer() {
    std::call_once(g_serverOnce, [] {
        std::string dir = Folder();
        sockaddr_un a;
        std::string path = SocketPath(dir, OurPid());
        if (dir.empty() || !FillAddress(a, path)) {
            return;
        }
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            return;
        }
        ::unlink(path.c_str());  // left by an earlier process with our pid
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0) {
            ::close(fd);
            return;
        }
        g_socketPath = path;
        std::atexit(RemoveSocket);
        std::thread([fd] {
            for (;;) {
                int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (c < 0) {
                    if (errno == EINTR || errno == ECONNABORTED) {
                        continue;
                    }
                    return;
                }
                std::thread(Serve, c).detach();
            }
        }).detach();
    });
}

// Collects the `<pid>.sock` names of other processes and asks each in folder order. The first
// answer whose handle carries that pid wins. Sockets of processes that have ended are deleted.
HWND Find(const std::u16string* className, const std::u16string* title) {
    std::string dir = Folder();
    if (dir.empty()) {
        return nullptr;
    }
    std::vector<std::uint64_t> pids;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string name = e->d_name;
            // The length check rejects a name that is ".sock" alone.
            if (name.size() > 5 && name.ends_with(".sock")) {
                char* end = nullptr;
                unsigned long long pid = std::strtoull(name.c_str(), &end, 10);
                // strtoull stops at the first non-digit, and the rest must be exactly ".sock", so
                // "12a.sock" is rejected.
                if (end && std::string(end) == ".sock" && pid != OurPid()) {
                    pids.push_back(pid);
                }
            }
        }
        ::closedir(d);
    }
    Out req;
    req.U32(kFind);
    req.Text(className);
    req.Text(title);
    for (std::uint64_t pid : pids) {
        // Signal 0 only probes the process. ESRCH means it no longer exists, while EPERM still
        // gets asked.
        if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
            ::unlink(SocketPath(dir, pid).c_str());  // its process is gone
            continue;
        }
        auto h = Ask(pid, req);
        // A handle whose upper bits name a different process is ignored.
        if (h && *h && (*h >> 32) == pid) {
            return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(*h));
        }
    }
    return nullptr;
}

// wParam and lParam are sent as raw values, and only WM_COPYDATA's data is copied. A refused
// message, bad data or no answer gives nullopt.
std::optional<LRESULT> Send(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!Allowed(msg)) {
        return std::nullopt;
    }
    Out o;
    o.U32(kSend);
    o.U64(reinterpret_cast<std::uintptr_t>(hwnd));
    o.U32(msg);
    o.U64(wParam);
    o.U64(static_cast<std::uint64_t>(lParam));
    if (msg == WM_COPYDATA) {
        auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        if (!cds) {
            return std::nullopt;
        }
        // A nonzero cbData with a null lpData is refused, but zero bytes with a null pointer are
        // allowed.
        if (cds->cbData > kMaxData || (cds->cbData && !cds->lpData)) {
            return std::nullopt;
        }
        o.U64(cds->dwData);
        o.Bytes(cds->lpData, cds->cbData);
    } else {
        o.U64(0);
        o.Bytes(nullptr, 0);
    }
    auto r = Ask(PidOf(hwnd), o);
    if (!r) {
        return std::nullopt;
    }
    return static_cast<LRESULT>(*r);
}

std::optional<bool> IsWindow(HWND hwnd) {
    auto r = Ask(PidOf(hwnd), WindowRequest(kIsWindow, hwnd));
    if (!r) {
        return std::nullopt;
    }
    return *r != 0;
}

std::optional<bool> Show(HWND hwnd, int cmd) {
    auto r = Ask(PidOf(hwnd), WindowRequest(kShow, hwnd, static_cast<DWORD>(cmd)));
    if (!r) {
        return std::nullopt;
    }
    return *r != 0;
}

std::optional<bool> SetForeground(HWND hwnd) {
    auto r = Ask(PidOf(hwnd), WindowRequest(kForeground, hwnd));
    if (!r) {
        return std::nullopt;
    }
    return *r != 0;
}

std::optional<DWORD> ThreadOf(HWND hwnd, DWORD* processId) {
    auto r = Ask(PidOf(hwnd), WindowRequest(kThread, hwnd));
    if (!r) {
        return std::nullopt;
    }
    // The process id comes from the handle's upper bits, not from the peer.
    if (processId) {
        *processId = static_cast<DWORD>(PidOf(hwnd));
    }
    return static_cast<DWORD>(*r);
}

std::optional<bool> Post(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!Allowed(msg) || msg == WM_COPYDATA) {
        return std::nullopt;
    }
    Out o;
    o.U32(kPost);
    o.U64(reinterpret_cast<std::uintptr_t>(hwnd));
    o.U32(msg);
    o.U64(wParam);
    o.U64(static_cast<std::uint64_t>(lParam));
    o.U64(0);
    o.Bytes(nullptr, 0);
    auto r = Ask(PidOf(hwnd), o);
    if (!r) {
        return std::nullopt;
    }
    // The result is the remote PostMessageW's return value.
    return *r != 0;
}

}  // namespace platform::user::remote
