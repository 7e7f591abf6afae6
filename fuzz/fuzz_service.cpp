// The service's request handling: what a client sends as the request target (path,
// query parameters, callbacks) and headers, made into a request as the HTTP server
// makes it, and answered by the service's routes. Every answer has a status and
// headers that carry no line breaks into the response head.
//
// Input: "METHOD TARGET" on the first line, then "Name: value" header lines.
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "service/Server.h"

namespace {

std::unique_ptr<service::Server> g_server;

std::string_view NextLine(std::string_view& text) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    return line;
}

bool Clean(const std::string& text) {
    return text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    service::Options options;
    options.data = fuzzsupport::Setup() + "/home/service";
    options.page = TAVREL_SERVICE_DEFAULT_PAGE;
    g_server = std::make_unique<service::Server>(options);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string_view first = NextLine(text);
    const size_t space = first.find(' ');
    std::string method(first.substr(0, space));
    std::string target(space == std::string_view::npos ? std::string_view()
                                                       : first.substr(space + 1));
    std::vector<std::pair<std::string, std::string>> headers;
    while (!text.empty()) {
        const std::string_view line = NextLine(text);
        if (line.empty()) {
            break;
        }
        const size_t colon = line.find(':');
        if (colon != std::string_view::npos) {
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') {
                value.remove_prefix(1);
            }
            headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
        }
    }
    const service::Request request =
        service::MakeRequest(std::move(method), std::move(target), "127.0.0.1", std::move(headers));
    service::Response response;
    g_server->Handle(request, response);
    FUZZ_CHECK(response.status >= 100 && response.status <= 599);
    for (const auto& [name, value] : response.headers) {
        FUZZ_CHECK(!name.empty() && Clean(name) && Clean(value));
    }
    return 0;
}
