// The update check from the bytes of the service's "update.ini" to the state it
// writes: the description comes over HTTP from a loopback server, the updater
// it names is fetched from there too, and whatever the description says, the
// check ends, leaves no temporary description behind, and records an update as
// needed only when the updater lies complete where the program starts it from.
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/AppMessages.h"
#include "base/AppPaths.h"
#include "base/Globals.h"
#include "fuzz/FuzzSupport.h"
#include "platform/api/text.h"
#include "platform/api/win.h"
#include "platform/testing/Testing.h"
#include "update/BriskoUpdater.h"

namespace {

// The updater the description may name: http://127.0.0.1/update/<anything>.
const std::string kUpdater = "#!/bin/sh\nexit 0\n";

std::string g_answer;
std::unique_ptr<fuzzsupport::AnswerServer> g_server;
std::string g_temp;
HWND g_window = nullptr;

// The temporary files (the program's page folder lies in the same folder).
std::vector<std::string> TemporaryFiles() {
    std::vector<std::string> files;
    if (DIR* dir = opendir(g_temp.c_str())) {
        while (dirent* e = readdir(dir)) {
            if (e->d_type == DT_REG) {
                files.push_back(g_temp + "/" + e->d_name);
            }
        }
        closedir(dir);
    }
    return files;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_temp = fuzzsupport::Setup() + "/tmp";
    fuzzsupport::IsolateNetwork();
    // The service's host and any address a description names on this machine,
    // within this process's own network.
    g_server = std::make_unique<fuzzsupport::AnswerServer>(80, [](const std::string& path) {
        return path == "/update/update.ini" ? g_answer : kUpdater;
    });
    setenv("TAVREL_SERVICE_HOST", "127.0.0.1:80", 1);
    platform::testing::SetInternetDefaultTimeouts(2000);
    InitGlobals();
    InitAppPaths();
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"FuzzUpdateCheck";
    RegisterClassW(&wc);
    g_window = CreateWindowExW(0, u"FuzzUpdateCheck", u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               nullptr, nullptr);
    FUZZ_CHECK(g_window != nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    g_answer.assign(reinterpret_cast<const char*>(data), size);
    CBriskoUpdater fresh;
    DeleteFileW(fresh.m_statusFile);
    DeleteFileW(fresh.m_updaterPath);
    for (const std::string& file : TemporaryFiles()) {
        std::remove(file.c_str());
    }

    CBriskoUpdater updater;
    // Not silent: the check ends by posting its result, after everything is written.
    updater.StartCheck(g_window, FALSE);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (bool done = false; !done;) {
        FUZZ_CHECK(std::chrono::steady_clock::now() < deadline);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            done = done || msg.message == WM_UPDATE_RESULT;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    FUZZ_CHECK(updater.m_checkState == CBriskoUpdater::kCheckFinished);

    const UINT need = GetPrivateProfileIntW(u"Update", u"NeedUpdate", 9, updater.m_statusFile);
    FUZZ_CHECK(need == 0 || need == 1);
    FUZZ_CHECK(need == static_cast<UINT>(updater.m_needUpdate));
    if (need == 1) {
        FUZZ_CHECK(fuzzsupport::ReadFile(platform::ToUtf8(updater.m_updaterPath)) == kUpdater);
    }
    // The description is gone; only a fetched updater is left where it was downloaded.
    const std::vector<std::string> left = TemporaryFiles();
    FUZZ_CHECK(left.empty() ||
               (need == 1 && left.size() == 1 && fuzzsupport::ReadFile(left[0]) == kUpdater));
    // What it wrote reads back as the program reads it at its next start.
    CBriskoUpdater next;
    FUZZ_CHECK(next.m_needUpdate == updater.m_needUpdate &&
               next.m_forceUpdate == updater.m_forceUpdate);
    return 0;
}
