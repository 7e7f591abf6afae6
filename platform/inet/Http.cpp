// HTTP sessions, connections and requests on libcurl's multi interface.
//
// A request is driven only while its caller waits in HttpSendRequestW or InternetReadFile:
// the body reaches the caller through a small window (kWindowBytes) and the transfer is
// paused whenever the window is full, so a body of any size is streamed, never held.
// Each wait is bounded by the handle's time-outs; the defaults are finite.
#include <curl/curl.h>
#include <dirent.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/api/errors.h"
#include "platform/api/inet.h"
#include "platform/api/text.h"
#include "platform/testing/Testing.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr DWORD kDefaultConnectMs = 30000;
constexpr DWORD kDefaultSilenceMs = 30000;
// Once this many unread body bytes wait in a request's window, OnBody pauses the transfer until
// InternetReadFile drains the window.
constexpr size_t kWindowBytes = 64 * 1024;
// Passed to CURLOPT_MAXREDIRS. One redirect too many ends the transfer with
// CURLE_TOO_MANY_REDIRECTS, which ErrorFromCurl reports as ERROR_HTTP_INVALID_SERVER_RESPONSE.
constexpr long kMaxRedirects = 10;

// A non-zero value replaces all three defaults, but only for sessions opened after it is set. It
// is atomic so that it may be set on one thread and read on another.
std::atomic<DWORD> g_testTimeoutMs{0};

// All values are in milliseconds. An INFINITE connect value is passed to libcurl as 0. An INFINITE
// send or receive value makes Drive set no silence bound of its own.
struct Timeouts {
    DWORD connect;
    DWORD send;
    DWORD receive;
};

// Example: after SetInternetDefaultTimeouts(500), a new session gets {500, 500, 500}. After it is
// set back to 0, a new session gets 30000 for each field again.
Timeouts DefaultTimeouts() {
    DWORD test = g_testTimeoutMs.load();
    if (test != 0) {
        return {test, test, test};
    }
    return {kDefaultConnectMs, kDefaultSilenceMs, kDefaultSilenceMs};
}

// LookupAs checks this tag before its static_pointer_cast. Each constructor below passes the tag
// that matches its own type, so the cast is sound.
enum class Kind { Session, Connection, Request };

// Base of every registered object. Its timeouts are copied from the parent when the object is
// made. A later change to a session's time-outs therefore does not reach connections or requests
// already made from it.
struct Handle {
    explicit Handle(Kind k, Timeouts t) : kind(k), timeouts(t) {}
    virtual ~Handle() = default;
    Kind kind;
    Timeouts timeouts;
};

struct Session : Handle {
    explicit Session(Timeouts t) : Handle(Kind::Session, t) {}
    std::string agent;
    bool direct = false;
};

// Holds its session through a shared_ptr, so closing the session handle does not free a session
// that a connection still uses.
struct Connection : Handle {
    explicit Connection(const std::shared_ptr<Session>& s)
        : Handle(Kind::Connection, s->timeouts), session(s) {}
    std::shared_ptr<Session> session;
    std::string host;
    INTERNET_PORT port = INTERNET_DEFAULT_HTTP_PORT;
    std::string user;
    std::string password;
};

struct Request : Handle {
    explicit Request(const std::shared_ptr<Connection>& c)
        : Handle(Kind::Request, c->timeouts), connection(c) {}
    // Destroying a request, which happens when the last shared_ptr to it is dropped, ends any
    // transfer still in progress.
    ~Request() override { EndTransfer(); }

    // The easy handle is removed from the multi handle before either is cleaned up. Every
    // per-transfer field is reset, so HttpSendRequestW can start a fresh transfer on the same
    // request.
    void EndTransfer() {
        if (multi && easy) {
            curl_multi_remove_handle(multi, easy);
        }
        if (easy) {
            curl_easy_cleanup(easy);
        }
        if (multi) {
            curl_multi_cleanup(multi);
        }
        if (headerList) {
            curl_slist_free_all(headerList);
        }
        easy = nullptr;
        multi = nullptr;
        headerList = nullptr;
        sent = finished = connected = paused = headersDone = false;
        result = CURLE_OK;
        window.clear();
        windowOffset = 0;
        status = 0;
        headers.clear();
    }

    std::shared_ptr<Connection> connection;
    std::string verb;
    std::string object;
    bool http10 = false;
    std::vector<std::string> acceptTypes;
    DWORD flags = 0;

    // The transfer.
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    curl_slist* headerList = nullptr;
    // Set only once the easy handle has joined the multi handle. HttpQueryInfoW and
    // InternetReadFile refuse to work until then.
    bool sent = false;
    bool finished = false;
    CURLcode result = CURLE_OK;
    bool connected = false;
    // True while OnBody has returned CURL_WRITEFUNC_PAUSE. InternetReadFile resumes the transfer
    // once the window is empty.
    bool paused = false;
    // Moved forward by connecting and by body data, never by header lines. Drive measures silence
    // from this point.
    Clock::time_point lastActivity;
    std::string window;  // body bytes received, not yet read
    // The read position in the window: bytes before it have already been handed to the caller.
    size_t windowOffset = 0;

    // The response being received; reset by every status line (interim and redirect
    // responses come before the final one).
    long status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    // Set only at the end of a final response's headers, that is, a status of 200 or more that is
    // not a followed redirect. HttpSendRequestW waits for this.
    bool headersDone = false;
};

// Guards only the map. The state of the handles themselves is not protected by this lock.
std::mutex g_handlesMutex;
// Never torn down: a download on a thread of its own (a report, an update check) may
// still run while the process exits.
std::unordered_map<void*, std::shared_ptr<Handle>>& Handles() {
    static auto* handles = new std::unordered_map<void*, std::shared_ptr<Handle>>;
    return *handles;
}

// The object's address becomes the handle. The map holds the owning reference until
// InternetCloseHandle removes it.
HINTERNET Register(std::shared_ptr<Handle> handle) {
    void* key = handle.get();
    std::lock_guard lock(g_handlesMutex);
    Handles().emplace(key, std::move(handle));
    return key;
}

// Returns a shared_ptr copy, so the object stays alive for the whole call even if another thread
// closes the handle meanwhile.
std::shared_ptr<Handle> Lookup(HINTERNET h) {
    std::lock_guard lock(g_handlesMutex);
    auto it = Handles().find(h);
    return it == Handles().end() ? nullptr : it->second;
}

// An unknown handle sets ERROR_INVALID_HANDLE. A handle of the wrong kind, for example a session
// passed where a request is wanted, sets ERROR_INTERNET_INCORRECT_HANDLE_TYPE.
template <class T>
std::shared_ptr<T> LookupAs(HINTERNET h, Kind kind) {
    auto handle = Lookup(h);
    if (!handle) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (handle->kind != kind) {
        SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
        return nullptr;
    }
    return std::static_pointer_cast<T>(handle);
}

// Called from InternetOpenW, so the global libcurl set-up runs at most once per process, whichever
// thread opens the first session.
void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Any code not listed here becomes ERROR_INTERNET_INTERNAL_ERROR.
DWORD ErrorFromCurl(CURLcode code) {
    switch (code) {
        case CURLE_OK:
            return ERROR_SUCCESS;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return ERROR_INTERNET_NAME_NOT_RESOLVED;
        case CURLE_COULDNT_CONNECT:
            return ERROR_INTERNET_CANNOT_CONNECT;
        case CURLE_OPERATION_TIMEDOUT:
            return ERROR_INTERNET_TIMEOUT;
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
            return ERROR_INTERNET_CONNECTION_ABORTED;
        case CURLE_SEND_ERROR:
            return ERROR_INTERNET_CONNECTION_RESET;
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_TOO_MANY_REDIRECTS:
        case CURLE_BAD_CONTENT_ENCODING:
            return ERROR_HTTP_INVALID_SERVER_RESPONSE;
        case CURLE_URL_MALFORMAT:
            return ERROR_INTERNET_INVALID_URL;
        case CURLE_OUT_OF_MEMORY:
            return ERROR_NOT_ENOUGH_MEMORY;
        default:
            return ERROR_INTERNET_INTERNAL_ERROR;
    }
}

// Example: " a b\r\n" becomes "a b". A string made only of whitespace becomes empty.
std::string Trim(std::string_view s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos) {
        return {};
    }
    size_t e = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(b, e - b + 1));
}

// Names are compared without regard to case, after converting both to UTF-16. With duplicate
// names, the first one wins. Only the latest response's headers are searched, because OnHeader
// clears the list at every status line.
const std::string* FindHeader(const Request& r, std::string_view name) {
    const std::u16string wanted = platform::FromUtf8(name);
    for (const auto& [key, value] : r.headers) {
        if (platform::EqualNoCase(platform::FromUtf8(key), wanted)) {
            return &value;
        }
    }
    return nullptr;
}

// These are the redirect statuses that libcurl follows because CURLOPT_FOLLOWLOCATION is set. A
// 302 without a Location header is treated as the final response.
bool IsFollowedRedirect(const Request& r) {
    bool redirect =
        r.status == 301 || r.status == 302 || r.status == 303 || r.status == 307 || r.status == 308;
    return redirect && FindHeader(r, "Location") != nullptr;
}

// libcurl calls this once per header line, including its CRLF. Returning n tells libcurl that the
// whole line was taken.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* r = static_cast<Request*>(user);
    const size_t n = size * count;
    std::string_view line(data, n);
    // Header lines do not count as activity: a response's head must arrive whole
    // within the receive time-out after connecting, however it trickles in.
    if (line.starts_with("HTTP/")) {
        r->headers.clear();
        r->headersDone = false;
        r->status = 0;
        size_t sp = line.find(' ');
        if (sp != std::string_view::npos) {
            // Example: "HTTP/1.1 204 No Content\r\n" leaves "204 No Content" after the first
            // space, and strtol stops at the blank, giving 204. A status line with no space leaves
            // the status at 0.
            r->status = std::strtol(Trim(line.substr(sp + 1)).c_str(), nullptr, 10);
        }
    } else if (Trim(line).empty()) {
        // End of one response's headers; interim answers and followed redirects go on.
        if (r->status >= 200 && !IsFollowedRedirect(*r)) {
            r->headersDone = true;
        }
    } else if (size_t colon = line.find(':'); colon != std::string_view::npos) {
        // Lines without a colon are ignored. "Content-Length: 42\r\n" is stored as
        // ("Content-Length", "42").
        r->headers.emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
    }
    return n;
}

// Returning CURL_WRITEFUNC_PAUSE leaves the chunk with libcurl, which delivers it again after the
// transfer resumes, so no bytes are lost. The fullness check comes before the append, so the
// window can pass kWindowBytes by one chunk. Example: with 60 KiB waiting, a 16 KiB chunk is still
// taken, leaving 76 KiB; the next chunk then pauses the transfer.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* r = static_cast<Request*>(user);
    const size_t n = size * count;
    r->lastActivity = Clock::now();
    if (r->window.size() - r->windowOffset >= kWindowBytes) {
        r->paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    // Once everything has been read, the string is emptied so that it does not keep growing from
    // chunk to chunk.
    if (r->windowOffset == r->window.size()) {
        r->window.clear();
        r->windowOffset = 0;
    }
    r->window.append(data, n);
    return n;
}

// Installed as CURLOPT_PREREQFUNCTION, which libcurl calls after connecting and before sending the
// request. From this point SilenceLimit starts to bound the wait, and the silence clock starts
// here.
int OnConnected(void* user, char*, char*, int, int) {
    auto* r = static_cast<Request*>(user);
    r->connected = true;
    r->lastActivity = Clock::now();
    return CURL_PREREQFUNC_OK;
}

// Sockets must not leak into programs this process starts.
curl_socket_t OpenSocket(void*, curlsocktype, curl_sockaddr* address) {
    // SOCK_CLOEXEC is set when the socket is created, so there is no moment at which a started
    // program could inherit it.
    return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// Sockets of this process that a started program would inherit, in ascending order.
std::vector<int> InheritableSockets() {
    std::vector<int> fds;
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) {
        return fds;
    }
    while (dirent* entry = readdir(dir)) {
        // Names such as "." give 0 here, but the checks below skip them before the value is used.
        int fd = std::atoi(entry->d_name);
        // What the descriptor is, read from its link: other threads' descriptors are
        // not touched, only the flags of sockets are read.
        char target[64] = {};
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        // Skips ".", "..", the descriptor of the directory listing itself, and every descriptor
        // whose link target does not start with "socket:".
        if (entry->d_name[0] == '.' || fd == dirfd(dir) ||
            readlink(link.c_str(), target, sizeof target - 1) <= 0 ||
            std::strncmp(target, "socket:", 7) != 0) {
            continue;
        }
        int flags = fcntl(fd, F_GETFD);
        if (flags >= 0 && !(flags & FD_CLOEXEC)) {
            fds.push_back(fd);
        }
    }
    closedir(dir);
    // The list is sorted so that NewMulti can use binary_search on the earlier snapshot.
    std::sort(fds.begin(), fds.end());
    return fds;
}

// libcurl's multi handle makes a socket pair of its own without close-on-exec;
// marked here, so that no program started meanwhile inherits it.
CURLM* NewMulti() {
    const std::vector<int> before = InheritableSockets();
    CURLM* multi = curl_multi_init();
    for (int fd : InheritableSockets()) {
        // Every socket that appears between the two snapshots is marked close-on-exec, including
        // one that another thread opened in the meantime.
        if (!std::binary_search(before.begin(), before.end(), fd)) {
            fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
        }
    }
    return multi;
}

size_t WindowBytes(const Request& r) {
    return r.window.size() - r.windowOffset;
}

// How long the server may stay silent now; 0 = no bound of ours (curl bounds connecting).
DWORD SilenceLimit(Request& r) {
    if (!r.connected) {
        return 0;
    }
    long requestSize = 0;
    // CURLINFO_REQUEST_SIZE becomes non-zero once request bytes have been sent. Until then the
    // send time-out applies; after that, the receive time-out applies.
    curl_easy_getinfo(r.easy, CURLINFO_REQUEST_SIZE, &requestSize);
    return requestSize > 0 ? r.timeouts.receive : r.timeouts.send;
}

// Removing the easy handle means later curl_multi_perform calls no longer drive it. The result
// stays in the request for HttpSendRequestW and InternetReadFile to report.
void Finish(Request& r, CURLcode code) {
    r.finished = true;
    r.result = code;
    curl_multi_remove_handle(r.multi, r.easy);
}

// Drives the transfer until `done` holds or the transfer ends (completed, failed, or
// silent for longer than allowed).
template <class Done>
void Drive(Request& r, Done done) {
    // The clock restarts on entry, so time the caller spends between reads is not counted as
    // server silence.
    r.lastActivity = Clock::now();
    while (!r.finished && !done()) {
        int running = 0;
        CURLMcode mc = curl_multi_perform(r.multi, &running);
        if (mc != CURLM_OK) {
            // A failure of the multi handle itself is reported as out of memory, which
            // ErrorFromCurl maps to ERROR_NOT_ENOUGH_MEMORY.
            Finish(r, CURLE_OUT_OF_MEMORY);
            break;
        }
        int left = 0;
        // All queued messages are drained. Only the message for this request's own easy handle
        // ends the transfer.
        while (CURLMsg* msg = curl_multi_info_read(r.multi, &left)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == r.easy) {
                Finish(r, msg->data.result);
            }
        }
        // The condition is checked again after each perform, so the loop never polls once the goal
        // is already reached.
        if (r.finished || done()) {
            break;
        }
        int waitMs = 1000;
        DWORD limit = SilenceLimit(r);
        if (limit != 0 && limit != INFINITE) {
            auto quiet = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() -
                                                                               r.lastActivity);
            if (quiet.count() >= static_cast<long long>(limit)) {
                Finish(r, CURLE_OPERATION_TIMEDOUT);
                break;
            }
            // Example: with a limit of 30000 ms and 29400 ms of quiet, the wait is 600 ms. With
            // 100 ms of quiet, the wait stays capped at 1000 ms.
            waitMs = static_cast<int>(
                std::min<long long>(waitMs, static_cast<long long>(limit) - quiet.count()));
        }
        // The poll wakes on socket activity or when waitMs runs out. The loop then performs and
        // checks the silence bound again.
        curl_multi_poll(r.multi, nullptr, 0, std::max(waitMs, 1), nullptr);
    }
}

// '%', '#' and '?' pass unchanged, so an object name that is already percent-encoded, or that
// carries a query, keeps its form.
bool IsUnreserved(unsigned char c) {
    return c > 0x20 && c < 0x7F && c != '"' && c != '<' && c != '>';
}

// The object name as it travels in the request line: bytes outside printable ASCII
// are percent-encoded, and it always starts with "/".
std::string RequestTarget(const std::string& object) {
    // Example: "a b" becomes "/a%20b", because the space (0x20) is not above 0x20. The byte 0xC3
    // becomes "%C3".
    std::string out;
    if (object.empty() || object[0] != '/') {
        out = "/";
    }
    static const char kHex[] = "0123456789ABCDEF";
    for (unsigned char c : object) {
        if (IsUnreserved(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string BuildUrl(const Connection& c, const std::string& object) {
    std::string host = c.host;
    if (host.find(':') != std::string::npos) {
        host = "[" + host + "]";
    }
    return "http://" + host + ":" + std::to_string(c.port) + RequestTarget(object);
}

}  // namespace

// Any interface with IFF_UP set, of any kind, makes the answer TRUE. If getifaddrs fails, the
// answer is offline.
BOOL InternetGetConnectedState(LPDWORD lpdwFlags, DWORD) {
    ifaddrs* list = nullptr;
    bool up = false;
    if (getifaddrs(&list) == 0) {
        for (ifaddrs* it = list; it; it = it->ifa_next) {
            if (it->ifa_flags & IFF_UP) {
                up = true;
                break;
            }
        }
        freeifaddrs(list);
    }
    if (lpdwFlags) {
        *lpdwFlags = up ? INTERNET_CONNECTION_LAN : INTERNET_CONNECTION_OFFLINE;
    }
    return up ? TRUE : FALSE;
}

// The proxy arguments and flags are ignored. PRECONFIG leaves proxy choice to libcurl's defaults,
// which read the usual proxy environment variables.
HINTERNET InternetOpenW(LPCWSTR lpszAgent, DWORD dwAccessType, LPCWSTR, LPCWSTR, DWORD) {
    if (dwAccessType != INTERNET_OPEN_TYPE_PRECONFIG && dwAccessType != INTERNET_OPEN_TYPE_DIRECT) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    InitCurlOnce();
    auto session = std::make_shared<Session>(DefaultTimeouts());
    session->agent = platform::ToUtf8(platform::View(lpszAgent));
    session->direct = dwAccessType == INTERNET_OPEN_TYPE_DIRECT;
    return Register(std::move(session));
}

namespace {

// The time-out an option names on a handle; null (last error set) for anything else.
DWORD* TimeoutOption(const std::shared_ptr<Handle>& handle, DWORD option) {
    if (!handle) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    switch (option) {
        case INTERNET_OPTION_CONNECT_TIMEOUT:
            return &handle->timeouts.connect;
        case INTERNET_OPTION_SEND_TIMEOUT:
            return &handle->timeouts.send;
        case INTERNET_OPTION_RECEIVE_TIMEOUT:
            return &handle->timeouts.receive;
        default:
            SetLastError(ERROR_INTERNET_INVALID_OPTION);
            return nullptr;
    }
}

}  // namespace

// Only the three time-out options are answered. A missing buffer, or one smaller than a DWORD,
// sets the needed size and ERROR_INSUFFICIENT_BUFFER, so the caller can ask again.
BOOL InternetQueryOptionW(HINTERNET hInternet, DWORD dwOption, LPVOID lpBuffer,
                          LPDWORD lpdwBufferLength) {
    auto handle = Lookup(hInternet);
    const DWORD* source = TimeoutOption(handle, dwOption);
    if (source == nullptr) {
        return FALSE;
    }
    if (lpdwBufferLength == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (lpBuffer == nullptr || *lpdwBufferLength < sizeof(DWORD)) {
        *lpdwBufferLength = sizeof(DWORD);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(lpBuffer, source, sizeof(DWORD));
    *lpdwBufferLength = sizeof(DWORD);
    return TRUE;
}

BOOL InternetSetOptionW(HINTERNET hInternet, DWORD dwOption, LPVOID lpBuffer,
                        DWORD dwBufferLength) {
    auto handle = Lookup(hInternet);
    DWORD* target = TimeoutOption(handle, dwOption);
    if (target == nullptr) {
        return FALSE;
    }
    if (lpBuffer == nullptr || dwBufferLength < sizeof(DWORD)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    DWORD value = 0;
    std::memcpy(&value, lpBuffer, sizeof value);
    // Zero is rejected. INFINITE is accepted and lifts the bound, as described at Timeouts.
    if (value == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *target = value;
    return TRUE;
}

// The user and password are stored even when empty. HttpSendRequestW sends credentials only when
// the user name is not empty.
HINTERNET InternetConnectW(HINTERNET hInternet, LPCWSTR lpszServerName, INTERNET_PORT nServerPort,
                           LPCWSTR lpszUserName, LPCWSTR lpszPassword, DWORD dwService, DWORD,
                           DWORD_PTR) {
    auto session = LookupAs<Session>(hInternet, Kind::Session);
    if (!session) {
        return nullptr;
    }
    if (dwService != INTERNET_SERVICE_HTTP) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    if (platform::StrLen(lpszServerName) == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto connection = std::make_shared<Connection>(session);
    connection->host = platform::ToUtf8(platform::View(lpszServerName));
    // Port 0 (INTERNET_INVALID_PORT_NUMBER) falls back to 80.
    connection->port =
        nServerPort == INTERNET_INVALID_PORT_NUMBER ? INTERNET_DEFAULT_HTTP_PORT : nServerPort;
    connection->user = platform::ToUtf8(platform::View(lpszUserName));
    connection->password = platform::ToUtf8(platform::View(lpszPassword));
    return Register(std::move(connection));
}

HINTERNET HttpOpenRequestW(HINTERNET hConnect, LPCWSTR lpszVerb, LPCWSTR lpszObjectName,
                           LPCWSTR lpszVersion, LPCWSTR, LPCWSTR* lplpszAcceptTypes, DWORD dwFlags,
                           DWORD_PTR) {
    auto connection = LookupAs<Connection>(hConnect, Kind::Connection);
    if (!connection) {
        return nullptr;
    }
    auto request = std::make_shared<Request>(connection);
    request->verb = platform::StrLen(lpszVerb) ? platform::ToUtf8(platform::View(lpszVerb)) : "GET";
    request->object = platform::ToUtf8(platform::View(lpszObjectName));
    // Only the exact string "HTTP/1.0" selects 1.0. Anything else, including null, selects
    // HTTP/1.1.
    request->http10 = platform::View(lpszVersion) == u"HTTP/1.0";
    // The accept-type list ends at its first null entry. A null list adds nothing, so the default
    // Accept header is used.
    for (LPCWSTR* type = lplpszAcceptTypes; type && *type; ++type) {
        request->acceptTypes.push_back(platform::ToUtf8(platform::View(*type)));
    }
    request->flags = dwFlags;
    return Register(std::move(request));
}

BOOL HttpSendRequestW(HINTERNET hRequest, LPCWSTR lpszHeaders, DWORD dwHeadersLength,
                      LPVOID lpOptional, DWORD dwOptionalLength) {
    auto request = LookupAs<Request>(hRequest, Kind::Request);
    if (!request) {
        return FALSE;
    }
    // A null body or a body of zero length is accepted as no body.
    if (lpOptional != nullptr && dwOptionalLength != 0) {
        // Request bodies are not part of this client.
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    Request& r = *request;
    const Connection& c = *r.connection;
    const Session& s = *c.session;
    // Any earlier transfer on this request is discarded first, so sending again starts from
    // scratch.
    r.EndTransfer();
    r.easy = curl_easy_init();
    r.multi = NewMulti();
    if (!r.easy || !r.multi) {
        r.EndTransfer();
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }

    std::string accept = "Accept: */*";
    if (!r.acceptTypes.empty()) {
        accept = "Accept: ";
        for (size_t i = 0; i < r.acceptTypes.size(); ++i) {
            accept += (i ? ", " : "") + r.acceptTypes[i];
        }
    }
    r.headerList = curl_slist_append(r.headerList, accept.c_str());
    if (r.flags & INTERNET_FLAG_PRAGMA_NOCACHE) {
        r.headerList = curl_slist_append(r.headerList, "Pragma: no-cache");
    }
    if (lpszHeaders) {
        // A length of 0 or 0xFFFFFFFF means the header text is null-terminated.
        std::u16string_view extra = dwHeadersLength == 0 || dwHeadersLength == 0xFFFFFFFF
                                        ? platform::View(lpszHeaders)
                                        : std::u16string_view(lpszHeaders, dwHeadersLength);
        std::string text = platform::ToUtf8(extra);
        size_t pos = 0;
        // Lines are split at each CR or LF. Example: "A: 1\r\nB: 2" splits into "A: 1", "", and
        // "B: 2"; the empty piece is skipped.
        while (pos < text.size()) {
            size_t end = text.find_first_of("\r\n", pos);
            if (end == std::string::npos) {
                end = text.size();
            }
            std::string line = Trim(std::string_view(text).substr(pos, end - pos));
            if (!line.empty()) {
                r.headerList = curl_slist_append(r.headerList, line.c_str());
            }
            pos = end + 1;
        }
    }

    const std::string url = BuildUrl(c, r.object);
    CURL* e = r.easy;
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, kMaxRedirects);
    // Keeps libcurl from using signals, which matters because requests may run on threads of their
    // own.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION,
                     r.http10 ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
    if (r.verb == "HEAD") {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (r.verb != "GET") {
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.verb.c_str());
    }
    if (!s.agent.empty()) {
        curl_easy_setopt(e, CURLOPT_USERAGENT, s.agent.c_str());
    }
    if (s.direct) {
        // An empty proxy string turns off every proxy, including one named in the environment.
        curl_easy_setopt(e, CURLOPT_PROXY, "");
    }
    if (!c.user.empty()) {
        curl_easy_setopt(e, CURLOPT_USERNAME, c.user.c_str());
        curl_easy_setopt(e, CURLOPT_PASSWORD, c.password.c_str());
    }
    // libcurl uses this list without copying it, so the list stays in the request until
    // EndTransfer frees it.
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, r.headerList);
    // INFINITE is passed as 0, which leaves connecting to libcurl's own default bound.
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS,
                     r.timeouts.connect == INFINITE ? 0L : static_cast<long>(r.timeouts.connect));
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &r);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &r);
    curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, OnConnected);
    curl_easy_setopt(e, CURLOPT_PREREQDATA, &r);
    curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, OpenSocket);
    if (curl_multi_add_handle(r.multi, e) != CURLM_OK) {
        r.EndTransfer();
        SetLastError(ERROR_INTERNET_INTERNAL_ERROR);
        return FALSE;
    }
    r.sent = true;
    // Failure is reported only when the headers never completed. A failure after the headers, or a
    // clean end with no final headers, returns TRUE here; the error then appears from
    // InternetReadFile.
    Drive(r, [&r] { return r.headersDone; });
    if (!r.headersDone && r.result != CURLE_OK) {
        SetLastError(ErrorFromCurl(r.result));
        return FALSE;
    }
    return TRUE;
}

BOOL HttpQueryInfoW(HINTERNET hRequest, DWORD dwInfoLevel, LPVOID lpBuffer,
                    LPDWORD lpdwBufferLength, LPDWORD lpdwIndex) {
    auto request = LookupAs<Request>(hRequest, Kind::Request);
    if (!request) {
        return FALSE;
    }
    const Request& r = *request;
    // A status of 0 means that no status line has arrived yet.
    if (!r.sent || r.status == 0) {
        SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
        return FALSE;
    }
    if (lpdwBufferLength == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string value;
    // The low 16 bits choose the value; the high bits are modifiers such as
    // HTTP_QUERY_FLAG_NUMBER.
    switch (dwInfoLevel & 0xFFFF) {
        case HTTP_QUERY_STATUS_CODE:
            value = std::to_string(r.status);
            break;
        case HTTP_QUERY_CONTENT_LENGTH: {
            const std::string* found = FindHeader(r, "Content-Length");
            // Only one Content-Length is ever offered, so any index other than 0 finds nothing.
            if (!found || (lpdwIndex && *lpdwIndex != 0)) {
                SetLastError(ERROR_HTTP_HEADER_NOT_FOUND);
                return FALSE;
            }
            value = *found;
            break;
        }
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
    }
    if (dwInfoLevel & HTTP_QUERY_FLAG_NUMBER) {
        // The ten-digit limit keeps stoull within range. Example: "4294967296" has ten digits but
        // exceeds 0xFFFFFFFF, so it is rejected, while "4294967295" passes.
        if (value.empty() || value.size() > 10 ||
            !std::all_of(value.begin(), value.end(),
                         [](char ch) { return ch >= '0' && ch <= '9'; }) ||
            std::stoull(value) > 0xFFFFFFFFull) {
            SetLastError(ERROR_HTTP_INVALID_HEADER);
            return FALSE;
        }
        if (lpBuffer == nullptr || *lpdwBufferLength < sizeof(DWORD)) {
            *lpdwBufferLength = sizeof(DWORD);
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        DWORD number = static_cast<DWORD>(std::stoull(value));
        std::memcpy(lpBuffer, &number, sizeof number);
        *lpdwBufferLength = sizeof(DWORD);
        return TRUE;
    }
    std::u16string text = platform::FromUtf8(value);
    // Example: status 200 gives "200", so 4 WCHARs including the terminator are needed: 8 bytes.
    // On success the reported length is 6, without the terminator.
    const DWORD needed = static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR));
    if (lpBuffer == nullptr || *lpdwBufferLength < needed) {
        *lpdwBufferLength = needed;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(lpBuffer, text.c_str(), needed);
    *lpdwBufferLength = needed - sizeof(WCHAR);
    return TRUE;
}

BOOL InternetReadFile(HINTERNET hFile, LPVOID lpBuffer, DWORD dwNumberOfBytesToRead,
                      LPDWORD lpdwNumberOfBytesRead) {
    auto request = LookupAs<Request>(hFile, Kind::Request);
    if (!request) {
        return FALSE;
    }
    if (lpdwNumberOfBytesRead == nullptr || (lpBuffer == nullptr && dwNumberOfBytesToRead != 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *lpdwNumberOfBytesRead = 0;
    Request& r = *request;
    if (!r.sent) {
        SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
        return FALSE;
    }
    // A read of zero bytes succeeds without driving the transfer.
    if (dwNumberOfBytesToRead == 0) {
        return TRUE;
    }
    if (WindowBytes(r) == 0 && !r.finished) {
        if (r.paused) {
            // The flag is cleared before resuming, because curl_easy_pause may call OnBody at once
            // with the held chunk, and OnBody may pause again.
            r.paused = false;
            curl_easy_pause(r.easy, CURLPAUSE_CONT);
        }
        // Stops at the first body bytes or at the end of the transfer, so a read may return fewer
        // bytes than were asked for.
        Drive(r, [&r] { return WindowBytes(r) > 0; });
    }
    const size_t available = WindowBytes(r);
    if (available > 0) {
        const size_t n = std::min<size_t>(available, dwNumberOfBytesToRead);
        std::memcpy(lpBuffer, r.window.data() + r.windowOffset, n);
        r.windowOffset += n;
        if (r.windowOffset == r.window.size()) {
            r.window.clear();
            r.windowOffset = 0;
        }
        *lpdwNumberOfBytesRead = static_cast<DWORD>(n);
        return TRUE;
    }
    // The end of the body returns TRUE with 0 bytes read; only a failed transfer reports an error.
    if (r.result != CURLE_OK) {
        SetLastError(ErrorFromCurl(r.result));
        return FALSE;
    }
    return TRUE;
}

BOOL InternetCloseHandle(HINTERNET hInternet) {
    std::shared_ptr<Handle> handle;
    {
        std::lock_guard lock(g_handlesMutex);
        auto it = Handles().find(hInternet);
        if (it == Handles().end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        // The object is moved out under the lock but destroyed after the lock is released, so a
        // request's curl cleanup runs outside the mutex. Other holders, such as a request's
        // reference to its connection, keep the object alive.
        handle = std::move(it->second);
        Handles().erase(it);
    }
    return TRUE;  // the transfer ends when the last user lets go of it
}

namespace platform::testing {
// Affects only sessions opened afterwards. Passing 0 restores the finite defaults.
void SetInternetDefaultTimeouts(DWORD milliseconds) {
    g_testTimeoutMs = milliseconds;
}
}  // namespace platform::testing
