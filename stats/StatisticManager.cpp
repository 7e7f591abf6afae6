#include "stats/StatisticManager.h"

#include "base/AppMessages.h"
#include "base/AppPaths.h"
#include "base/Globals.h"
#include "stats/MachineId.h"

#include <thread>

namespace {

// A report only has to reach the service; its answer is thrown away, so no
// service holds a report for long, however slowly or endlessly it answers.
constexpr std::uint64_t kReportAnswerBytes = 64 * 1024;
constexpr DWORD kReportMs = 10 * 1000;

void Bound(CHttpDownload& download) {
    download.m_maxBodyBytes = kReportAnswerBytes;
    download.m_dwTotalTimeout = kReportMs;
}

}  // namespace

CStatisticManager::CStatisticManager() {
    Create(HWND_MESSAGE, nullptr, nullptr, CStatisticTraits::GetWndStyle(0),
           CStatisticTraits::GetWndExStyle(0));
    Bound(m_download);
}

BOOL CStatisticManager::ProcessWindowMessage(HWND, UINT uMsg, WPARAM wParam, LPARAM,
                                             LRESULT& lResult, DWORD) {
    if (uMsg != WM_STAT_REPORT) {
        return FALSE;
    }
    const int action = static_cast<int>(wParam);
    lResult = 1;
    if (action >= 0) {
        // The window's thread runs the user interface: the report goes out on a thread
        // of its own, so that a slow service never freezes the program.
        std::thread([address = ReportAddress(action)] {
            CHttpDownload download;
            Bound(download);
            download.Download(address.c_str(), nullptr);
        }).detach();
    }
    return TRUE;
}

int CStatisticManager::SendReport(int action) {
    m_download.Download(ReportAddress(action).c_str(), nullptr);
    return 1;
}

std::u16string CStatisticManager::ReportAddress(int action) {
    if (!m_versionTaken) {
        m_version = GetProgramVersion();
        m_versionTaken = true;
    }
    if (m_channel.empty()) {
        m_channel.assign(1, u'0');
    }
    const std::u16string machine = GetMachineId();
    WCHAR address[1024] = {};
    wnsprintfW(address, 1024, g_statUrlFormat, action, 0, machine.c_str(), m_channel.c_str(),
               m_version.c_str());
    return address;
}

CStatisticManager* GetStatisticManager() {
    static CStatisticManager* manager = new CStatisticManager();
    return manager;
}
