/*
 * Checks a service for a newer program version on a worker thread, downloads the updater it names,
 * and keeps the outcome in members and in UpdateStatus.ini beside the update marker, so it
 * survives restarts. StartCheck starts the thread. RunCheck reads the description file and always
 * ends in OnCheckDone, which copies the updater into place, writes the status keys and may post
 * WM_UPDATE_RESULT. RunUpdater launches the stored copy and clears the pending flags. Reads use
 * the section "UPdate" and writes use "Update", which Windows treats as one because profile
 * section names ignore case.
 */
#include "update/BriskoUpdater.h"

#include "base/AppMessages.h"
#include "base/AppPaths.h"
#include "base/ServiceHosts.h"
#include "base/UrlFile.h"
#include "update/HttpDownload.h"

namespace {

// Buffer sizes in UTF-16 units, terminator included: a 255-unit buffer yields at most 254
// characters, and longer values are cut.
constexpr DWORD kShortLimit = 255;
constexpr DWORD kInfoLimit = 2048;
// What a service may send, however long it goes on: the description holds a few
// short values; the updater is an installer.
constexpr std::uint64_t kDescriptionBytes = 64 * 1024;
constexpr DWORD kDescriptionMs = 30 * 1000;
constexpr std::uint64_t kUpdaterBytes = 256ull * 1024 * 1024;
constexpr DWORD kUpdaterMs = 10 * 60 * 1000;

// The buffer is trimmed to the returned length; a missing file or key gives an empty string.
std::u16string ReadServerString(LPCWSTR key, DWORD limit, LPCWSTR file) {
    std::u16string value(limit, u'\0');
    const DWORD n = GetPrivateProfileStringW(u"upd", key, u"", value.data(), limit, file);
    value.resize(n);
    return value;
}

std::u16string OrDefault(const std::u16string& value, const std::u16string& fallback) {
    return value.empty() ? fallback : value;
}

std::u16string Format(LPCWSTR format, int value) {
    WCHAR text[32] = {};
    wnsprintfW(text, 32, format, value);
    return text;
}

}  // namespace

CBriskoUpdater::CBriskoUpdater() {
    WCHAR folder[MAX_PATH] = {};
    lstrcpynW(folder, AppPaths.szUpdateMarker, MAX_PATH);
    PathRemoveFileSpecW(folder);
    wnsprintfW(m_updaterPath, MAX_PATH, u"%s/%s", folder, u"XvoUpdate_.exe");
    wnsprintfW(m_statusFile, MAX_PATH, u"%s/%s", folder, u"UpdateStatus.ini");

    // Reloads the last outcome, so a pending update is known before any new check; missing keys
    // read as 0 or empty.
    CreateUnicodeFileIfMissing(m_statusFile);
    m_needUpdate =
        static_cast<int>(GetPrivateProfileIntW(u"UPdate", u"NeedUpdate", 0, m_statusFile));
    m_forceUpdate =
        static_cast<int>(GetPrivateProfileIntW(u"UPdate", u"ForceUpdate", 0, m_statusFile));
    WCHAR text[MAX_PATH] = {};
    GetPrivateProfileStringW(u"UPdate", u"NewVersion", u"", text, MAX_PATH, m_statusFile);
    m_newVersion = text;
    GetPrivateProfileStringW(u"UPdate", u"UpdateInfo", u"", text, MAX_PATH, m_statusFile);
    m_updateInfo = text;
}

void CBriskoUpdater::StartCheck(HWND notifyWindow, BOOL silent) {
    // A request during a running check is dropped, and that check keeps its own silent flag and
    // window.
    if (m_checkState == kCheckRunning) {
        return;
    }
    m_checkState = kCheckRunning;
    m_silent = silent ? 1 : 0;
    m_notifyWindow = notifyWindow;
    HANDLE thread = CreateThread(nullptr, 0, &CBriskoUpdater::CheckThread, this, 0, nullptr);
    if (thread == nullptr) {
        // Without a thread there is no check; let the next request try again.
        m_checkState = kCheckFinished;
        return;
    }
    CloseHandle(thread);
}

DWORD CBriskoUpdater::CheckThread(LPVOID param) {
    static_cast<CBriskoUpdater*>(param)->RunCheck();
    return 0;
}

void CBriskoUpdater::RunCheck() {
    CHttpDownload download;
    download.m_maxBodyBytes = kDescriptionBytes;
    download.m_dwTotalTimeout = kDescriptionMs;
    WCHAR description[MAX_PATH] = {};
    MakeTempFileName(description);
    const std::u16string address = u"http://" + GetServiceHost() + u"/update/update.ini";
    // The file is removed on failure, so every read below returns empty and the no-version branch
    // is taken.
    if (!download.Download(address.c_str(), description)) {
        DeleteFileW(description);
    }

    const std::u16string offered = ReadServerString(u"ver", kShortLimit, description);
    const std::u16string own = GetProgramVersion();

    // The URL file is rewritten on every check, with defaults wherever the service sent nothing,
    // before any version decision.
    const std::u16string cloud =
        OrDefault(ReadServerString(u"CloudVerUrl", kShortLimit, description), DefaultCloudUrl());
    const std::u16string more =
        OrDefault(ReadServerString(u"MoreUrl", kShortLimit, description), DefaultMoreUrl());
    const std::u16string s =
        OrDefault(ReadServerString(u"S", kShortLimit, description), DefaultServiceUrl());
    WriteUrlFile(cloud, more, s);

    // No version was offered, so the version is reported empty, which keeps an earlier pending
    // update.
    if (offered.empty()) {
        if (PathFileExistsW(description)) {
            DeleteFileW(description);
        }
        OnCheckDone(nullptr, false, u"", u"");
        return;
    }
    // Plain ordinal comparison of the texts, as the service expects.
    if (!(offered > own)) {
        // Under the ordinal comparison the first differing character decides: "2.0" beats "1.9",
        // but "1.10" does not.
        DeleteFileW(description);
        OnCheckDone(nullptr, false, offered, u"");
        return;
    }

    // These reads must come before the file is deleted below.
    const bool force = GetPrivateProfileIntW(u"upd", u"forceUpdate", 0, description) != 0;
    const std::u16string url = ReadServerString(u"url", kShortLimit, description);
    const std::u16string info = ReadServerString(u"UpdateInfo", kInfoLimit, description);
    DeleteFileW(description);

    if (url.empty()) {
        // Nothing can be fetched: recorded like a version that is not newer.
        OnCheckDone(nullptr, false, offered, u"");
        return;
    }
    // On failure the temp file is deleted but its name stays, and an unset name stays empty;
    // OnCheckDone only tests existence.
    WCHAR updater[MAX_PATH] = {};
    download.m_maxBodyBytes = kUpdaterBytes;
    download.m_dwTotalTimeout = kUpdaterMs;
    download.DownloadToTempFile(url.c_str(), updater);
    OnCheckDone(updater, force, offered, info);
}

void CBriskoUpdater::OnCheckDone(LPCWSTR downloadedFile, bool force,
                                 const std::u16string& newVersion,
                                 const std::u16string& updateInfo) {
    m_checkState = kCheckFinished;
    if (downloadedFile != nullptr && PathFileExistsW(downloadedFile)) {
        // Deleting the old copy first means that, if the copy fails, the existence test finds no
        // file rather than the old updater.
        if (PathFileExistsW(m_updaterPath)) {
            DeleteFileW(m_updaterPath);
        }
        const BOOL copied =
            CopyFileExW(downloadedFile, m_updaterPath, nullptr, nullptr, nullptr, 0);
        m_needUpdate = (copied && PathFileExistsW(m_updaterPath)) ? 1 : 0;
        m_updateInfo = updateInfo;
        m_newVersion = newVersion;
    } else if (!newVersion.empty()) {
        // A version came but no updater file did, so nothing is pending; with no version at all
        // the old flag stays.
        m_needUpdate = 0;
    }
    m_forceUpdate = force ? 1 : 0;

    WriteStatus(u"NeedUpdate", Format(u"%d", m_needUpdate));
    WriteStatus(u"ForceUpdate", Format(u"%d", m_forceUpdate));
    WriteStatus(u"NewVersion", newVersion);
    WriteStatus(u"UpdateInfo", updateInfo);

    if (IsWindow(m_notifyWindow)) {
        // Silent checks notify only after an updater download was tried; WPARAM is 1 when an
        // updater is ready.
        if (m_silent == 0 || downloadedFile != nullptr) {
            PostMessageW(m_notifyWindow, WM_UPDATE_RESULT, static_cast<WPARAM>(m_needUpdate), 0);
        }
        m_silent = 0;
    }
}

// Clears both flags in memory and on disk whether or not a process started, and returns TRUE in
// every case.
BOOL CBriskoUpdater::RunUpdater(LPCWSTR arguments) {
    if (PathFileExistsW(m_updaterPath)) {
        HANDLE process = LaunchProgram(arguments, m_updaterPath);
        if (process != nullptr) {
            CloseHandle(process);
        }
    }
    m_needUpdate = 0;
    m_forceUpdate = 0;
    WriteStatus(u"NeedUpdate", u"0");
    WriteStatus(u"ForceUpdate", u"0");
    return TRUE;
}

void CBriskoUpdater::WriteStatus(LPCWSTR key, const std::u16string& value) {
    WritePrivateProfileStringW(u"Update", key, value.c_str(), m_statusFile);
}

CBriskoUpdater* GetUpdater() {
    static CBriskoUpdater* updater = new CBriskoUpdater();
    return updater;
}
