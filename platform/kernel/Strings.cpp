// UTF-16 string helpers.
#include "platform/api/kernel.h"
#include "platform/api/text.h"

namespace {

// Collapses the comparison result to -1, 0 or 1, so lstrcmpW returns only these three values
// whatever magnitude u16string_view::compare gives.
int Sign(long long v) {
    return v < 0 ? -1 : v > 0 ? 1 : 0;
}

}  // namespace

int lstrlenW(LPCWSTR string) {
    return static_cast<int>(platform::StrLen(string));
}

LPWSTR lstrcpynW(LPWSTR destination, LPCWSTR source, int maxLength) {
    // A null destination or a non-positive length writes nothing and hands the destination back
    // unchanged.
    if (destination == nullptr || maxLength <= 0) {
        return destination;
    }
    platform::CopyToBuffer(destination, static_cast<size_t>(maxLength), platform::View(source));
    return destination;
}

int lstrcmpW(LPCWSTR string1, LPCWSTR string2) {
    std::u16string_view a = platform::View(string1);
    std::u16string_view b = platform::View(string2);
    return Sign(a.compare(b));
}

int lstrcmpiW(LPCWSTR string1, LPCWSTR string2) {
    return platform::CompareNoCase(platform::View(string1), platform::View(string2));
}

LPWSTR StrStrW(LPCWSTR first, LPCWSTR search) {
    // An empty search string yields nullptr here rather than a pointer to the start of first.
    if (first == nullptr || search == nullptr || search[0] == 0) {
        return nullptr;
    }
    std::u16string_view hay = platform::View(first);
    size_t at = hay.find(platform::View(search));
    // The match offset is added to the caller's own pointer, and const_cast turns it into a
    // writable pointer into that string.
    return at == std::u16string_view::npos ? nullptr : const_cast<LPWSTR>(first + at);
}
