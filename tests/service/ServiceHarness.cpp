/*
 * Starts the service binary as a child process on a loopback port, learns the port from its log,
 * and gives tests small HTTP, URL and JSON helpers for talking to it. ServiceProcess::Start spawns
 * the binary with stdout and stderr appended to `<data>.log`, then polls that log for a listening
 * line written after the spawn; Stop and the destructor signal and reap the child, so pid_ is -1
 * once it is gone. Get and SendRaw each open a fresh connection through Connect, read until the
 * service closes with ReadToEnd, and split the bytes with ParseResponse. ParseJson is a
 * recursive-descent reader for response bodies, and Run captures a shell command's output.
 */
#include "tests/service/ServiceHarness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <thread>

// Passed to posix_spawn so the child inherits the test process's environment.
extern char** environ;

namespace testsupport {

std::string ServiceBinary() {
    return std::string(TAVREL_BINARY_DIR) + "/tavrel-service";
}

// log_ is built from data_ after the move, which works because data_ is declared before log_ and
// so is initialized first.
ServiceProcess::ServiceProcess(std::string data, std::string page,
                               std::vector<std::string> extraArgs)
    : data_(std::move(data)),
      page_(std::move(page)),
      log_(data_ + ".log"),
      extraArgs_(std::move(extraArgs)) {}

// Kills and reaps a child still running, so a test that fails before Stop leaves neither a live
// process nor a zombie; pid_ <= 0 means never started or already reaped.
ServiceProcess::~ServiceProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

// Rereads the whole file on each call; a log that does not exist yet reads as an empty string.
std::string ServiceProcess::Log() const {
    std::ifstream in(log_);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool ServiceProcess::Start() {
    const std::string binary = ServiceBinary();
    // Port 0 makes the service take whatever free port the kernel hands out, which is why the port
    // has to be read back from the log.
    std::vector<std::string> args = {binary, "--listen", "127.0.0.1:0", "--data", data_};
    if (!page_.empty()) {
        args.push_back("--page");
        args.push_back(page_);
    }
    args.insert(args.end(), extraArgs_.begin(), extraArgs_.end());
    std::vector<char*> argv;
    for (auto& a : args) {
        // The pointers point into the strings in args, which live until Start returns and so
        // outlast the spawn.
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    // Only log bytes past this offset are searched; if the log already holds 500 bytes from an
    // earlier run, the search starts at byte 500.
    const std::size_t seen = Log().size();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The open must be listed before the dup2 so that fd 1 already names the log when it is copied
    // onto fd 2.
    posix_spawn_file_actions_addopen(&actions, 1, log_.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // posix_spawn reports failure through its return value, not errno, so rc is tested directly.
    const int rc = posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        // Resetting pid_ keeps Stop and the destructor from signalling a process that was never
        // created.
        pid_ = -1;
        return false;
    }
    // The service names its port once it listens; a restart appends to the same log.
    const std::regex listening(R"(listening on 127\.0\.0\.1:(\d+))");
    // Polls every 20 ms for up to 60 seconds; on timeout the child stays running and pid_ stays
    // set, so the destructor still kills it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        std::string log = Log();
        std::smatch m;
        // The min keeps substr in range if the log has become shorter than the offset recorded
        // before the spawn.
        std::string tail = log.substr(std::min(seen, log.size()));
        if (std::regex_search(tail, m, listening)) {
            port_ = std::stoi(m[1]);
            return true;
        }
        int status = 0;
        // A child that exits before announcing its port is reaped here and reported as a failed
        // start.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Returns the exit code, -1 when nothing is running or the child died from a signal, and -2 when
// it outlived the 60-second wait and had to be killed.
int ServiceProcess::Stop(int signal) {
    if (pid_ <= 0) {
        return -1;
    }
    kill(pid_, signal);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // waitpid with WNOHANG returns 0 while the child is still running, so the loop lasts until it
    // has exited.
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            pid_ = -1;
            return -2;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// ParseResponse stores names in lower case, so `name` must be lower case to match; a missing
// header reads as an empty string.
std::string HttpResponse::Header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

int Connect(int port) {
    return ConnectFrom(port, "127.0.0.1");
}

int ConnectFrom(int port, const char* address) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    if (inet_pton(AF_INET, address, &local.sin_addr) != 1 ||
        bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        close(fd);
        return -1;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // 60-second send and receive timeouts make ReadToEnd return on a service that stops answering
    // instead of blocking forever.
    timeval tv{60, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

HttpResponse Get(int port, const std::string& target, const std::vector<std::string>& extra) {
    std::string request = "GET " + target + " HTTP/1.1\r\n";
    bool hasHost = false;
    for (const auto& h : extra) {
        request += h + "\r\n";
        // rfind with position 0 is a prefix test, and it is case-sensitive: a caller's "host:"
        // line would not count, and a second Host header would be added.
        hasHost = hasHost || h.rfind("Host:", 0) == 0;
    }
    if (!hasHost) {
        request += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    }
    // Connection: close asks the service to close after replying, which is the end ReadToEnd waits
    // for.
    request += "Connection: close\r\n\r\n";
    const int fd = Connect(port);
    if (fd < 0) {
        return {};
    }
    // MSG_NOSIGNAL turns a write to a closed socket into an error instead of a SIGPIPE that would
    // end the test process; a partial send returns an empty response with status 0.
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size())) {
        close(fd);
        return {};
    }
    const HttpResponse out = ParseResponse(ReadToEnd(fd));
    close(fd);
    return out;
}

HttpResponse SendRaw(int port, const std::string& bytes) {
    const int fd = Connect(port);
    if (fd < 0) {
        return {};
    }
    // The service may answer and close before it has read everything.
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        // On a send error the loop stops, but whatever answer the service already wrote is still
        // read.
        if (n <= 0) {
            break;
        }
        sent += static_cast<std::size_t>(n);
    }
    bool ended = false;
    HttpResponse out = ParseResponse(ReadToEnd(fd, &ended));
    out.ended = ended;
    close(fd);
    return out;
}

std::string ReadToEnd(int fd, bool* ended) {
    std::string raw;
    char buf[65536];
    ssize_t n;
    // The loop ends on 0 when the peer closes, or on -1 for an error or an expired SO_RCVTIMEO.
    while ((n = recv(fd, buf, sizeof buf, 0)) > 0) {
        raw.append(buf, static_cast<std::size_t>(n));
    }
    if (ended) {
        *ended = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
    }
    return raw;
}

HttpResponse ParseResponse(const std::string& raw) {
    HttpResponse out;
    const std::size_t end = raw.find("\r\n\r\n");
    // Without a complete header block and an "HTTP/1.1 " prefix the default response with status 0
    // is returned.
    if (end == std::string::npos || raw.compare(0, 9, "HTTP/1.1 ") != 0) {
        return out;
    }
    // atoi reads the leading digits after the prefix, so "HTTP/1.1 404 Not Found" gives 404.
    out.status = std::atoi(raw.c_str() + 9);
    // Skips the status line; the header lines follow it.
    std::size_t pos = raw.find("\r\n") + 2;
    while (pos < end) {
        std::size_t eol = raw.find("\r\n", pos);
        std::string line = raw.substr(pos, eol - pos);
        // Lines without a colon are ignored, and a repeated header name keeps its last value.
        std::size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            for (char& c : name) {
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            // Only leading spaces are dropped from the value; trailing ones stay.
            std::size_t v = line.find_first_not_of(' ', colon + 1);
            out.headers[name] = v == std::string::npos ? "" : line.substr(v);
        }
        pos = eol + 2;
    }
    // The body is not cut by Content-Length, so everything after the blank line, including any
    // later responses, ends up in it.
    out.body = raw.substr(end + 4);
    return out;
}

// Letters, digits and "-._~" pass through and every other byte becomes %XX in upper-case hex, so a
// space becomes "%20" and each byte of a multi-byte UTF-8 character is encoded on its own.
std::string UrlEncode(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(ch);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// A missing key returns one shared static null value rather than inserting one, so chains like
// j["a"]["b"] work on absent keys and on non-objects, whose object map is empty.
const Json& Json::operator[](const std::string& key) const {
    static const Json kNullValue;
    auto it = object.find(key);
    return it == object.end() ? kNullValue : it->second;
}

namespace {

// Holds a reference to the text and a cursor i that each method advances as it consumes input;
// after a failure i is left wherever it stopped.
struct Parser {
    const std::string& s;
    std::size_t i = 0;

    void Space() {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\n' || s[i] == '\r' || s[i] == '\t')) {
            ++i;
        }
    }
    // Leaves i unmoved on a mismatch, so several words can be tried one after another at the same
    // spot.
    bool Literal(const char* word) {
        const std::size_t n = std::strlen(word);
        if (s.compare(i, n, word) != 0) {
            return false;
        }
        i += n;
        return true;
    }
    // Writes one code point as one to four UTF-8 bytes; 0xE9, for example, becomes 0xC3 0xA9.
    static void Utf8(std::string& out, unsigned cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    // Needs exactly four hex digits of either case; "00e9" gives 0xE9.
    bool Hex4(unsigned& v) {
        if (i + 4 > s.size()) {
            return false;
        }
        v = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = s[i++];
            v <<= 4;
            if (c >= '0' && c <= '9') {
                v |= static_cast<unsigned>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                v |= static_cast<unsigned>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                v |= static_cast<unsigned>(c - 'A' + 10);
            } else {
                return false;
            }
        }
        return true;
    }
    bool String(std::string& out) {
        if (i >= s.size() || s[i] != '"') {
            return false;
        }
        ++i;
        while (i < s.size()) {
            const char c = s[i++];
            if (c == '"') {
                return true;
            }
            // Raw control bytes below 0x20 are rejected inside strings; they must arrive escaped.
            if (static_cast<unsigned char>(c) < 0x20) {
                return false;
            }
            if (c != '\\') {
                out += c;
                continue;
            }
            if (i >= s.size()) {
                return false;
            }
            const char e = s[i++];
            switch (e) {
                case '"':
                case '\\':
                case '/':
                    out += e;
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    unsigned cp = 0;
                    if (!Hex4(cp)) {
                        return false;
                    }
                    if (cp >= 0xD800 && cp < 0xDC00) {
                        unsigned low = 0;
                        if (!Literal("\\u") || !Hex4(low) || low < 0xDC00 || low > 0xDFFF) {
                            return false;
                        }
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    }
                    Utf8(out, cp);
                    break;
                }
                default:
                    return false;
            }
        }
        // Reaching the end of the text without a closing quote fails.
        return false;
    }
    bool Value(Json& v) {
        Space();
        if (i >= s.size()) {
            return false;
        }
        const char c = s[i];
        if (c == '{') {
            ++i;
            v.type = Json::kObject;
            Space();
            if (i < s.size() && s[i] == '}') {
                ++i;
                return true;
            }
            while (true) {
                Space();
                std::string key;
                if (!String(key)) {
                    return false;
                }
                Space();
                if (i >= s.size() || s[i++] != ':') {
                    return false;
                }
                Json member;
                if (!Value(member)) {
                    return false;
                }
                // A repeated key overwrites the earlier member.
                v.object[key] = std::move(member);
                Space();
                if (i < s.size() && s[i] == ',') {
                    ++i;
                    continue;
                }
                if (i < s.size() && s[i] == '}') {
                    ++i;
                    return true;
                }
                // A trailing comma fails, because the next String or Value call finds "}" or "]"
                // instead of a value.
                return false;
            }
        }
        if (c == '[') {
            ++i;
            v.type = Json::kArray;
            Space();
            if (i < s.size() && s[i] == ']') {
                ++i;
                return true;
            }
            while (true) {
                Json item;
                if (!Value(item)) {
                    return false;
                }
                v.array.push_back(std::move(item));
                Space();
                if (i < s.size() && s[i] == ',') {
                    ++i;
                    continue;
                }
                if (i < s.size() && s[i] == ']') {
                    ++i;
                    return true;
                }
                return false;
            }
        }
        if (c == '"') {
            v.type = Json::kString;
            return String(v.string);
        }
        if (Literal("true") || Literal("false")) {
            v.type = Json::kBool;
            // "true" ends in "ue" and "false" in "se", so the last two consumed characters tell
            // which literal matched.
            v.boolean = s[i - 1] == 'e' && s[i - 2] == 'u';
            return true;
        }
        if (Literal("null")) {
            v.type = Json::kNull;
            return true;
        }
        const std::size_t start = i;
        if (i < s.size() && s[i] == '-') {
            ++i;
        }
        // Consumes any run of digits, '.', 'e', 'E', '+' and '-'; strtod then converts only the
        // longest valid prefix of that run.
        while (i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '.' ||
                                s[i] == 'e' || s[i] == 'E' || s[i] == '+' || s[i] == '-')) {
            ++i;
        }
        if (i == start) {
            return false;
        }
        v.type = Json::kNumber;
        v.number = std::strtod(s.substr(start, i - start).c_str(), nullptr);
        return true;
    }
};

}  // namespace

bool ParseJson(const std::string& text, Json& out) {
    Parser p{text};
    // Resetting out keeps a previous value from mixing with this parse; on failure out may still
    // hold a partly built value.
    out = Json();
    if (!p.Value(out)) {
        return false;
    }
    p.Space();
    // Trailing whitespace is allowed, but any other leftover text fails the whole parse.
    return p.i == text.size();
}

std::string Run(const std::string& command, int* status) {
    std::string out;
    // popen runs the command through the shell and captures only its standard output.
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        if (status) {
            *status = -1;
        }
        return out;
    }
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) {
        out.append(buf, n);
    }
    const int rc = pclose(pipe);
    if (status) {
        *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
    return out;
}

}  // namespace testsupport
