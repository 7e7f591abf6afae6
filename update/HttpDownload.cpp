/*
 * Performs one blocking HTTP GET through WinINet and streams the body into a file, or discards it
 * when no path is given. Download checks the connection state and the URL, opens the session,
 * connection and request in turn, and ends in ReadBody. It polls m_nCancel between steps. A total
 * time bound measured from m_started caps each handle's time-out through Remaining and Bound. A
 * byte bound ends an oversized body. The observer receives connecting, response, progress and
 * finished events.
 */
#include "update/HttpDownload.h"

#include <algorithm>

#include "base/AppPaths.h"

namespace {

constexpr LPCWSTR kDefaultUserAgent = u"Mozila/4.0 (compatible; MSIE 5.0; BRISKO)";
constexpr DWORD kReadSize = 1024;
// The connected state must report a modem, LAN or proxy link and not be offline; otherwise
// Download fails before any network call.
constexpr DWORD kConnectionBits =
    INTERNET_CONNECTION_MODEM | INTERNET_CONNECTION_LAN | INTERNET_CONNECTION_PROXY;
// These flags fetch from the server, even through a proxy, and keep the response out of the cache.
constexpr DWORD kRequestFlags =
    INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE;

}  // namespace

// Events stop as soon as a cancel is set.
void CHttpDownload::Notify(int done, int total, int code) {
    if (m_pObserver != nullptr && m_nCancel == 0) {
        m_pObserver->OnDownloadEvent(done, total, code);
    }
}

DWORD CHttpDownload::Remaining() const {
    if (m_dwTotalTimeout == 0) {
        return INFINITE;
    }
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - m_started)
                           .count();
    // Example: with a 30000 ms bound and 29990 ms spent, 10 ms are left; from 30000 ms on, 0 is
    // left.
    return spent >= m_dwTotalTimeout ? 0 : static_cast<DWORD>(m_dwTotalTimeout - spent);
}

void CHttpDownload::Bound(HINTERNET handle, DWORD option, DWORD own) const {
    // `own` is set first, and the cap below only lowers it. For example, a 60000 ms time-out with
    // 12000 ms left becomes 12000. The max keeps 0 from being written when the bound has just run
    // out.
    if (own != 0) {
        InternetSetOptionW(handle, option, &own, 4);
    }
    const DWORD left = Remaining();
    DWORD current = 0;
    DWORD size = sizeof current;
    if (left != INFINITE && InternetQueryOptionW(handle, option, &current, &size) &&
        current > left) {
        DWORD value = std::max<DWORD>(left, 1);
        InternetSetOptionW(handle, option, &value, 4);
    }
}

bool CHttpDownload::Download(LPCWSTR url, LPCWSTR path) {
    // Each call restarts the total bound and clears any cancel set before it.
    m_started = std::chrono::steady_clock::now();
    m_nCancel = 0;
    m_dwStatusCode = 0;
    if (url == nullptr) {
        return false;
    }
    DWORD connection = 0;
    if (!InternetGetConnectedState(&connection, 0) || (connection & INTERNET_CONNECTION_OFFLINE) ||
        (connection & kConnectionBits) == 0) {
        return false;
    }
    if (m_nCancel == 1) {
        return false;
    }

    URL_COMPONENTSW parts = {};
    parts.dwStructSize = sizeof(parts);
    // Nonzero lengths with null pointers make InternetCrackUrlW point into `url` instead of
    // copying, so no component is terminated.
    parts.dwSchemeLength = 1;
    parts.dwHostNameLength = 1;
    parts.dwUserNameLength = 1;
    parts.dwPasswordLength = 1;
    parts.dwUrlPathLength = 1;
    parts.dwExtraInfoLength = 1;
    // Only plain http passes; https and other schemes fail here.
    if (!InternetCrackUrlW(url, 0, 0, &parts) || parts.nScheme != INTERNET_SCHEME_HTTP) {
        return false;
    }

    HANDLE file = INVALID_HANDLE_VALUE;
    if (path != nullptr) {
        // The target is created or emptied before any request, so a later failure leaves an empty
        // or partial file for the caller.
        file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            return false;
        }
    }

    bool result = false;
    HINTERNET internet = InternetOpenW(m_szUserAgent[0] ? m_szUserAgent : kDefaultUserAgent,
                                       INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    HINTERNET connect = nullptr;
    HINTERNET request = nullptr;
    if (internet != nullptr && m_nCancel == 0) {
        Bound(internet, INTERNET_OPTION_CONNECT_TIMEOUT, m_dwConnectTimeout);
        Bound(internet, INTERNET_OPTION_SEND_TIMEOUT, m_dwSendTimeout);
        Bound(internet, INTERNET_OPTION_RECEIVE_TIMEOUT, m_dwReceiveTimeout);
        Notify(0, 0, HTTP_EVENT_CONNECTING);
        // The host name is not terminated inside the URL.
        WCHAR host[256] = {};
        // lstrcpynW counts the terminator, hence the +1. Host "a.b" (length 3) copies 4 units, and
        // longer names are cut at 255.
        lstrcpynW(
            host, parts.lpszHostName,
            static_cast<int>(parts.dwHostNameLength < 255 ? parts.dwHostNameLength : 255) + 1);
        connect = InternetConnectW(internet, host, parts.nPort, nullptr, nullptr,
                                   INTERNET_SERVICE_HTTP, 0, 0);
    }
    if (connect != nullptr && m_nCancel == 0) {
        // From the path to the end of the URL, so the query travels along.
        LPCWSTR object = parts.lpszUrlPath;
        LPCWSTR accept[] = {u"*/*", nullptr};
        request = HttpOpenRequestW(connect, nullptr, object, u"HTTP/1.1", nullptr, accept,
                                   kRequestFlags, 0);
    }
    if (request != nullptr && m_nCancel == 0) {
        BOOL sent = HttpSendRequestW(request, nullptr, 0, nullptr, 0);
        m_dwStatusCode = 0;
        DWORD size = sizeof(m_dwStatusCode);
        // This is queried even when sending failed, in which case the status stays 0.
        HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &m_dwStatusCode,
                       &size, nullptr);
        if (sent && m_dwStatusCode == 200 && m_nCancel == 0) {
            result = ReadBody(request, file);
        }
    }

    // Handles close child first: request, then connection, then session.
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
    }
    if (request != nullptr) {
        InternetCloseHandle(request);
    }
    if (connect != nullptr) {
        InternetCloseHandle(connect);
    }
    if (internet != nullptr) {
        InternetCloseHandle(internet);
    }
    return result;
}

// A body that breaks off (a failed read, an end before the announced length) or
// that cannot be stored whole is a failure: a truncated file must never pass for
// a complete one.
bool CHttpDownload::ReadBody(HINTERNET request, HANDLE file) {
    // Without a Content-Length, the body ends only when a read returns 0 bytes.
    DWORD length = 0;
    DWORD size = sizeof(length);
    const bool lengthKnown =
        HttpQueryInfoW(request, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &length, &size,
                       nullptr) != FALSE;
    Notify(0, 0, HTTP_EVENT_RESPONSE);

    BYTE buffer[kReadSize];
    std::uint64_t total = 0;
    // A body announced beyond the bound is not even begun.
    bool broken = m_maxBodyBytes != 0 && lengthKnown && length > m_maxBodyBytes;
    for (DWORD reads = 0; m_nCancel == 0 && !broken; ++reads) {
        DWORD read = 0;
        // Each read waits at most for what is left of the whole download (the request
        // took its own time-out from the session).
        Bound(request, INTERNET_OPTION_RECEIVE_TIMEOUT, 0);
        if (Remaining() == 0 || !InternetReadFile(request, buffer, kReadSize, &read)) {
            broken = true;
            break;
        }
        if (read == 0) {
            break;
        }
        // The check comes before the write, so no byte past the bound reaches the file.
        if (m_maxBodyBytes != 0 && total + read > m_maxBodyBytes) {
            broken = true;
            break;
        }
        if (file != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            if (!WriteFile(file, buffer, read, &written, nullptr) || written != read) {
                broken = true;
                break;
            }
        }
        total += read;
        // Progress goes out on every tenth read, starting with the first, so after at most 10 KiB
        // more.
        if (reads % 10 == 0) {
            Notify(static_cast<int>(total), lengthKnown ? static_cast<int>(length) : 0,
                   HTTP_EVENT_PROGRESS);
        }
        // The loop stops at the announced length instead of waiting for the server to close.
        if (lengthKnown && total >= length) {
            break;
        }
    }
    Notify(0, 0, HTTP_EVENT_FINISHED);
    if (broken || (lengthKnown && total < length && m_nCancel == 0)) {
        return false;
    }
    return m_nCancel == 0;
}

bool CHttpDownload::DownloadToTempFile(LPCWSTR url, LPWSTR path) {
    m_dwStatusCode = 0;
    // The name comes from MakeTempFileName; if that fails, nothing is downloaded.
    if (url == nullptr || path == nullptr || !MakeTempFileName(path)) {
        return false;
    }
    if (Download(url, path)) {
        return true;
    }
    DeleteFileW(path);
    return false;
}
