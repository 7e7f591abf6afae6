#pragma once
// What the fuzz targets share: a private home for the process (HOME, the XDG
// folders, TMPDIR and XDG_RUNTIME_DIR below one folder, in memory where it can be,
// that is removed at exit),
// the in-memory display, a network of the process's own, and file helpers.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace fuzzsupport {

// Call once, first, from LLVMFuzzerInitialize. Returns the private root.
const std::string& Setup();

// Moves the process into a network namespace of its own with only a loopback
// interface, so that addresses taken from fuzzed input reach nothing outside it
// (nor the services of this machine). Aborts when that is impossible: such a
// target must not run on the machine's own network.
void IsolateNetwork();

void WriteFile(const std::string& path, std::string_view bytes);
std::string ReadFile(const std::string& path);
// Removes a folder and everything below it; true when it is gone.
bool RemoveTree(const std::string& path);

// Input bytes as UTF-16 units (little-endian pairs, an odd last byte dropped).
std::u16string Units(const std::uint8_t* data, std::size_t size);

// A finding of a property check: prints it and aborts, so libFuzzer keeps the input.
[[noreturn]] void Fail(const char* what);

}  // namespace fuzzsupport

namespace fuzzsupport {

// A loopback HTTP server for targets whose input arrives over HTTP: it answers
// each request, one at a time, with 200 and the body `answer` gives for its
// path, and closes the connection. Port 0 picks a free port.
class AnswerServer {
public:
    using Answer = std::function<std::string(const std::string& path)>;
    AnswerServer(int port, Answer answer);
    ~AnswerServer();
    AnswerServer(const AnswerServer&) = delete;
    AnswerServer& operator=(const AnswerServer&) = delete;
    int Port() const { return port_; }

private:
    void Loop();
    int listener_ = -1;
    int port_ = 0;
    Answer answer_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace fuzzsupport

#define FUZZ_CHECK(condition)                                                           \
    do {                                                                                \
        if (!(condition)) {                                                             \
            ::fuzzsupport::Fail(__FILE__ ":" FUZZ_LINE_TEXT(__LINE__) ": " #condition); \
        }                                                                               \
    } while (0)
#define FUZZ_LINE_TEXT(line) FUZZ_LINE_TEXT2(line)
#define FUZZ_LINE_TEXT2(line) #line
