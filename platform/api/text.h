#pragma once
// UTF-16 text of the platform layer: its conversions at the Linux boundary (every
// conversion between UTF-16 and UTF-8 in the program goes through here), the one
// rule for names compared without regard to case, and the two conventions for
// returning text into a caller's buffer.
#include <algorithm>
#include <string>
#include <string_view>

#include "platform/api/types.h"

namespace platform {

// Ill-formed input (a lone surrogate, a broken UTF-8 sequence) becomes U+FFFD.
std::string ToUtf8(std::u16string_view text);
std::u16string FromUtf8(std::string_view text);

// Length of a zero-terminated UTF-16 string; 0 for null.
size_t StrLen(const WCHAR* s);

// View of a zero-terminated UTF-16 string; empty for null.
inline std::u16string_view View(const WCHAR* s) {
    return s ? std::u16string_view(s, StrLen(s)) : std::u16string_view();
}

// Names are compared without regard to case by one rule everywhere: each code
// point (a surrogate pair is one) stands for its simple Unicode case folding,
// "Ä" for "ä", "Σ" and "ς" for "σ", "ſ" for "s". Folding keeps the length in
// UTF-16 units; "ß" stays "ß" (only full folding makes it "ss"); lone surrogates
// stay as they are. Orders compare the folded code points.
char32_t FoldCase(char32_t c);
std::u16string FoldCase(std::u16string_view text);
int CompareNoCase(std::u16string_view a, std::u16string_view b);  // < 0, 0 or > 0
bool EqualNoCase(std::u16string_view a, std::u16string_view b);
bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix);

// UTF-8 form of a UTF-16 path, for the Linux calls.
inline std::string NativePath(const WCHAR* path) {
    return ToUtf8(View(path));
}

// Copies text into a buffer of `capacity` units, cut to capacity - 1 and always
// zero-terminated; returns the units copied (without the zero).
size_t CopyToBuffer(WCHAR* buffer, size_t capacity, std::u16string_view text);

// The platform's other convention for returning a string into a caller's buffer:
// when it fits, copies it with its terminator and returns its length; otherwise
// writes nothing and returns the size needed, terminator included.
inline DWORD ReturnString(std::u16string_view text, LPWSTR buffer, DWORD size) {
    if (buffer == nullptr || size <= text.size()) {
        return static_cast<DWORD>(text.size() + 1);
    }
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = 0;
    return static_cast<DWORD>(text.size());
}

}  // namespace platform
