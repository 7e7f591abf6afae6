#pragma once
// Runs the real build/tavrel-service on a free loopback port and talks HTTP to it.
#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

std::string ServiceBinary();

class ServiceProcess {
public:
    // A service on 127.0.0.1 with its own data folder; the log goes to `<data>.log`.
    // `extraArgs` follow the folders on its command line.
    ServiceProcess(std::string data, std::string page, std::vector<std::string> extraArgs = {});
    ~ServiceProcess();
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    // Starts and waits until it listens; false when it does not come up.
    bool Start();
    // Sends `signal` and waits for the exit; the exit code, or -1 when killed by a signal.
    int Stop(int signal);

    int Port() const { return port_; }
    const std::string& Data() const { return data_; }
    std::string Log() const;

private:
    std::string data_, page_, log_;
    std::vector<std::string> extraArgs_;
    pid_t pid_ = -1;
    int port_ = 0;
};

struct HttpResponse {
    int status = 0;
    bool ended = false;  // the service closed the connection (rather than a timeout)
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    std::string Header(const std::string& name) const;
};

// One request on its own connection; `target` is sent exactly as given.
HttpResponse Get(int port, const std::string& target,
                 const std::vector<std::string>& extraHeaders = {});

// Sends `bytes` as they are on a connection of their own and reads the answer until the
// service closes; status 0 when there is none.
HttpResponse SendRaw(int port, const std::string& bytes);

// Reads until the other side closes (or the socket's 60 s timeout); `ended` tells which.
std::string ReadToEnd(int fd, bool* ended = nullptr);
// The first answer in `raw`; status 0 when it is not one.
HttpResponse ParseResponse(const std::string& raw);

// Connects to the port and returns the socket (for hand-made clients).
int Connect(int port);
// The same from another loopback address (127.0.0.2 and so on); -1 when it fails.
int ConnectFrom(int port, const char* address);

std::string UrlEncode(const std::string& text);

// A parsed JSON value, enough for the service's answers.
struct Json {
    enum Type { kNull, kBool, kNumber, kString, kArray, kObject } type = kNull;
    bool boolean = false;
    double number = 0;
    std::string string;
    std::vector<Json> array;
    std::map<std::string, Json> object;

    const Json& operator[](const std::string& key) const;
    bool Has(const std::string& key) const { return object.count(key) != 0; }
};

// Parses a whole JSON text; false on any syntax error or trailing text.
bool ParseJson(const std::string& text, Json& out);

// Runs a command and returns its standard output; `status` gets its exit status.
std::string Run(const std::string& command, int* status = nullptr);

}  // namespace testsupport
