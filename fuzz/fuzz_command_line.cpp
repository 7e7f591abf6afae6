// The program's command line, which any program that starts it chooses: the
// arguments become the line the program reads (tokens split at "|", keywords
// found by the index rule), and the same line split by the platform's rules.
// Actions that report to the service reach nothing but this process's own
// loopback network.
#include <string>
#include <vector>

#include "app/Startup.h"
#include "base/AppPaths.h"
#include "base/Globals.h"
#include "fuzz/FuzzSupport.h"
#include "platform/api/text.h"
#include "platform/api/win.h"
#include "platform/shell/CommandLine.h"
#include "platform/testing/Testing.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::Setup();
    fuzzsupport::IsolateNetwork();
    // Nothing listens there in this network: a report fails at once.
    setenv("TAVREL_SERVICE_HOST", "127.0.0.1:9", 1);
    platform::testing::SetInternetDefaultTimeouts(200);
    InitGlobals();
    InitAppPaths();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The arguments as the process gets them: zero-separated bytes, joined as the
    // entry point joins them.
    std::u16string line;
    size_t start = 0;
    for (size_t i = 0; i <= size; ++i) {
        if (i == size || data[i] == 0) {
            if (start > 0) {
                line += u' ';
            }
            line += platform::FromUtf8(
                std::string_view(reinterpret_cast<const char*>(data) + start, i - start));
            start = i + 1;
        }
    }
    for (const std::u16string& arg : platform::shell::SplitCommandLine(line)) {
        FUZZ_CHECK(arg.size() <= line.size());
    }
    std::vector<WCHAR> buffer(line.begin(), line.end());
    buffer.push_back(0);
    g_nCmdShow = SW_SHOWNORMAL;
    HandleCommandLine(buffer.data());
    return 0;
}
