// Splitting of absolute URLs into their components.
#include <algorithm>
#include <optional>
#include <string_view>

#include "platform/api/errors.h"
#include "platform/api/inet.h"
#include "platform/api/text.h"

namespace {

bool IsAlpha(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}
bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// Characters that never appear in a host name or address.
bool IsBadHostChar(char16_t c) {
    // Refuses control characters, space, DEL and the listed punctuation. Because '%' is listed,
    // percent-encoded host names are refused too.
    return c <= 0x20 || c == 0x7F ||
           std::u16string_view(u"<>\"\\^`{|}%").find(c) != std::u16string_view::npos;
}

// Accepts 1 to 5 digits with a value of 1..65535, so "0" and "65536" fail. The length cap keeps
// the value far from DWORD overflow.
std::optional<INTERNET_PORT> ParsePort(std::u16string_view text) {
    if (text.empty() || text.size() > 5) {
        return std::nullopt;
    }
    DWORD value = 0;
    for (char16_t c : text) {
        if (!IsDigit(c)) {
            return std::nullopt;
        }
        value = value * 10 + static_cast<DWORD>(c - u'0');
    }
    if (value == 0 || value > 65535) {
        return std::nullopt;
    }
    return static_cast<INTERNET_PORT>(value);
}

// One component located inside the URL; an absent one has no position.
struct Piece {
    const WCHAR* at = nullptr;
    size_t length = 0;
};

// Hands a component out as the caller asked: a pointer into the URL, a copy, or nothing.
bool Deliver(const Piece& piece, LPWSTR* pointer, DWORD* length) {
    // A length of 0 means the component is not wanted. A null pointer gets a pointer into the URL,
    // which is not terminated there. A buffer must exceed the piece length to hold the terminator;
    // for example, a 4-unit piece with length 4 sets length 5 and fails. On success the length
    // excludes the terminator.
    if (*length == 0) {
        return true;
    }
    if (*pointer == nullptr) {
        *pointer = const_cast<LPWSTR>(piece.at);
        *length = static_cast<DWORD>(piece.length);
        return true;
    }
    if (*length <= piece.length) {
        *length = static_cast<DWORD>(piece.length + 1);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    std::copy_n(piece.at ? piece.at : u"", piece.length, *pointer);
    (*pointer)[piece.length] = 0;
    *length = static_cast<DWORD>(piece.length);
    return true;
}

}  // namespace

BOOL InternetCrackUrlW(LPCWSTR lpszUrl, DWORD dwUrlLength, DWORD dwFlags,
                       LPURL_COMPONENTSW lpUrlComponents) {
    // Only flags 0 are accepted, and the structure size must match exactly.
    if (lpszUrl == nullptr || lpUrlComponents == nullptr ||
        lpUrlComponents->dwStructSize != sizeof(URL_COMPONENTSW) || dwFlags != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A length of 0 means the URL is terminated.
    const std::u16string_view url =
        dwUrlLength ? std::u16string_view(lpszUrl, dwUrlLength) : platform::View(lpszUrl);

    // scheme "://"
    size_t colon = url.find(u':');
    // The scheme must start with a letter and be followed by "://", so forms like "mailto:x" are
    // refused.
    if (colon == std::u16string_view::npos || colon == 0 || !IsAlpha(url[0]) ||
        url.substr(colon, 3) != u"://") {
        SetLastError(ERROR_INTERNET_UNRECOGNIZED_SCHEME);
        return FALSE;
    }
    for (size_t i = 1; i < colon; ++i) {
        char16_t c = url[i];
        if (!IsAlpha(c) && !IsDigit(c) && c != u'+' && c != u'-' && c != u'.') {
            SetLastError(ERROR_INTERNET_UNRECOGNIZED_SCHEME);
            return FALSE;
        }
    }
    const std::u16string_view scheme = url.substr(0, colon);
    INTERNET_SCHEME number = INTERNET_SCHEME_UNKNOWN;
    INTERNET_PORT port = INTERNET_INVALID_PORT_NUMBER;
    // Other schemes are still split, with an unknown scheme number and an invalid port unless the
    // URL names one.
    if (platform::EqualNoCase(scheme, u"http")) {
        number = INTERNET_SCHEME_HTTP;
        port = INTERNET_DEFAULT_HTTP_PORT;
    } else if (platform::EqualNoCase(scheme, u"https")) {
        number = INTERNET_SCHEME_HTTPS;
        port = INTERNET_DEFAULT_HTTPS_PORT;
    }

    // authority: [user[:password]@]host[:port]
    const size_t authorityStart = colon + 3;
    size_t authorityEnd = url.find_first_of(u"/?#", authorityStart);
    if (authorityEnd == std::u16string_view::npos) {
        authorityEnd = url.size();
    }
    std::u16string_view authority = url.substr(authorityStart, authorityEnd - authorityStart);
    Piece user, password;
    size_t hostOffset = authorityStart;
    // The last '@' ends the user info. For example, "a:b@c@h" gives user "a", password "b@c" and
    // host "h".
    if (size_t at = authority.rfind(u'@'); at != std::u16string_view::npos) {
        std::u16string_view info = authority.substr(0, at);
        size_t sep = info.find(u':');
        user = {url.data() + authorityStart, std::min(sep, info.size())};
        if (sep != std::u16string_view::npos) {
            password = {url.data() + authorityStart + sep + 1, info.size() - sep - 1};
        }
        hostOffset += at + 1;
        authority.remove_prefix(at + 1);
    }
    Piece host;
    std::u16string_view portText;
    bool hasPort = false;
    // The brackets are left out of the host, e.g. "[::1]:8080" gives host "::1" and port 8080.
    // After ']' only ":port" may follow.
    if (!authority.empty() && authority[0] == u'[') {
        size_t close = authority.find(u']');
        if (close == std::u16string_view::npos) {
            SetLastError(ERROR_INTERNET_INVALID_URL);
            return FALSE;
        }
        host = {url.data() + hostOffset + 1, close - 1};
        std::u16string_view rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest[0] != u':') {
                SetLastError(ERROR_INTERNET_INVALID_URL);
                return FALSE;
            }
            hasPort = true;
            portText = rest.substr(1);
        }
    } else {
        // The last colon starts the port, so "host:" leaves empty port text, which ParsePort
        // refuses.
        size_t sep = authority.rfind(u':');
        host = {url.data() + hostOffset, std::min(sep, authority.size())};
        if (sep != std::u16string_view::npos) {
            hasPort = true;
            portText = authority.substr(sep + 1);
        }
    }
    std::u16string_view hostText(host.at, host.length);
    if (hostText.empty() || std::any_of(hostText.begin(), hostText.end(), IsBadHostChar)) {
        SetLastError(ERROR_INTERNET_INVALID_URL);
        return FALSE;
    }
    if (hasPort) {
        auto parsed = ParsePort(portText);
        if (!parsed) {
            SetLastError(ERROR_INTERNET_INVALID_URL);
            return FALSE;
        }
        port = *parsed;
    }

    // path, then "?query#fragment" as extra info when asked for separately
    const bool splitExtra = lpUrlComponents->dwExtraInfoLength != 0;
    size_t pathEnd = splitExtra ? url.find_first_of(u"?#", authorityEnd) : url.size();
    if (pathEnd == std::u16string_view::npos) {
        pathEnd = url.size();
    }
    // With no '/' after the host, the path is empty and points just past the authority.
    Piece path{url.data() + authorityEnd, pathEnd - authorityEnd};
    Piece extra{url.data() + pathEnd, url.size() - pathEnd};
    Piece schemePiece{url.data(), colon};

    URL_COMPONENTSW& c = *lpUrlComponents;
    c.nScheme = number;
    c.nPort = port;
    // The scheme number and port are already set. The first Deliver that fails stops the chain,
    // leaving earlier components filled and later ones untouched.
    if (!Deliver(schemePiece, &c.lpszScheme, &c.dwSchemeLength) ||
        !Deliver(host, &c.lpszHostName, &c.dwHostNameLength) ||
        !Deliver(user, &c.lpszUserName, &c.dwUserNameLength) ||
        !Deliver(password, &c.lpszPassword, &c.dwPasswordLength) ||
        !Deliver(path, &c.lpszUrlPath, &c.dwUrlPathLength) ||
        !Deliver(extra, &c.lpszExtraInfo, &c.dwExtraInfoLength)) {
        return FALSE;
    }
    return TRUE;
}
