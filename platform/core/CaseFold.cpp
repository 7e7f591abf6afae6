// Names without regard to case: simple Unicode case folding, one code point for
// one. GLib's lower-casing gives the folding of nearly every letter; the table
// holds the few where the two differ.
#include <glib.h>

#include <algorithm>
#include <iterator>

#include "platform/api/text.h"

namespace platform {
namespace {

// first..last fold to to..to + (last - first).
struct FoldRange {
    char32_t first;
    char32_t last;
    char32_t to;
};

constexpr FoldRange kExceptions[] = {
    {0x00B5, 0x00B5, 0x03BC},  // micro sign: Greek mu
    {0x0130, 0x0130, 0x0130},  // capital I with dot: no simple folding
    {0x017F, 0x017F, 0x0073},  // long s
    {0x0345, 0x0345, 0x03B9},  // combining iota
    {0x03C2, 0x03C2, 0x03C3},  // final sigma
    {0x03D0, 0x03D0, 0x03B2},  // Greek symbol forms: beta, theta, phi, pi
    {0x03D1, 0x03D1, 0x03B8}, {0x03D5, 0x03D5, 0x03C6},
    {0x03D6, 0x03D6, 0x03C0}, {0x03F0, 0x03F0, 0x03BA},  // kappa, rho
    {0x03F1, 0x03F1, 0x03C1}, {0x03F5, 0x03F5, 0x03B5},  // lunate epsilon
    {0x13A0, 0x13F5, 0x13A0},                            // Cherokee folds to its capitals
    {0x13F8, 0x13FD, 0x13F0}, {0x1C80, 0x1C80, 0x0432},  // old Cyrillic letter forms
    {0x1C81, 0x1C81, 0x0434}, {0x1C82, 0x1C82, 0x043E},
    {0x1C83, 0x1C83, 0x0441}, {0x1C84, 0x1C84, 0x0442},
    {0x1C85, 0x1C85, 0x0442}, {0x1C86, 0x1C86, 0x044A},
    {0x1C87, 0x1C87, 0x0463}, {0x1C88, 0x1C88, 0xA64B},
    {0x1E9B, 0x1E9B, 0x1E61},  // long s with dot above
    {0x1FBE, 0x1FBE, 0x03B9},  // prosgegrammeni
    {0x2160, 0x216F, 0x2170},  // Roman numerals
    {0x24B6, 0x24CF, 0x24D0},  // circled letters
    {0xAB70, 0xABBF, 0x13A0},  // Cherokee small letters
};

// The code point at text[i] (a surrogate pair counts as one), advancing i.
char32_t Next(std::u16string_view text, size_t& i) {
    char32_t c = text[i++];
    if (c >= 0xD800 && c <= 0xDBFF && i < text.size() && text[i] >= 0xDC00 && text[i] <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (text[i++] - 0xDC00);
    }
    return c;
}

void Append(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out.push_back(static_cast<char16_t>(c));
    } else {
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
}

}  // namespace

char32_t FoldCase(char32_t c) {
    if (c < 0x80) {
        return c >= U'A' && c <= U'Z' ? c + 32 : c;
    }
    if (c >= 0xD800 && c <= 0xDFFF) {
        return c;
    }
    auto range = std::upper_bound(std::begin(kExceptions), std::end(kExceptions), c,
                                  [](char32_t v, const FoldRange& r) { return v < r.first; });
    if (range != std::begin(kExceptions) && c <= std::prev(range)->last) {
        --range;
        return range->to + (c - range->first);
    }
    return g_unichar_tolower(c);
}

std::u16string FoldCase(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        Append(out, FoldCase(Next(text, i)));
    }
    return out;
}

int CompareNoCase(std::u16string_view a, std::u16string_view b) {
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        char32_t ca = a[i];
        char32_t cb = b[j];
        if (ca < 0x80 && cb < 0x80) {
            ++i;
            ++j;
            ca = FoldCase(ca);
            cb = FoldCase(cb);
        } else {
            ca = FoldCase(Next(a, i));
            cb = FoldCase(Next(b, j));
        }
        if (ca != cb) {
            return ca < cb ? -1 : 1;
        }
    }
    return i < a.size() ? 1 : j < b.size() ? -1 : 0;
}

bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
    // Folding keeps the length, so texts of different lengths never match.
    return a.size() == b.size() && CompareNoCase(a, b) == 0;
}

bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix) {
    return text.size() >= prefix.size() && EqualNoCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace platform
