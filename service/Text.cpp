/*
 * Small text helpers for the service: JSON string quoting, a check on script identifier names,
 * strict integer parsing, percent-encoding of bytes and trimming of spaces. Each is a free
 * function working on std::string_view, with no shared state.
 */
#include "service/Text.h"

#include <charconv>

namespace service {

// Appends `text` as a quoted JSON string. Bytes are copied through unchanged except quotes,
// backslashes and control characters, so UTF-8 text passes intact.
void AppendJsonString(std::string& out, std::string_view text) {
    static const char kHex[] = "0123456789abcdef";
    out.push_back('"');
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out.push_back(kHex[c >> 4]);
                    out.push_back(kHex[c & 15]);
                } else if (c == 0xE2 && i + 2 < text.size() &&
                           static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                           (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                            static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
                    // The UTF-8 forms of U+2028 and U+2029 (E2 80 A8 and E2 80 A9) are escaped
                    // because JavaScript treats them as line ends. Adding 2 to i skips the two
                    // bytes already consumed.
                    out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
                    i += 2;
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
    }
    out.push_back('"');
}

// True for an ASCII name of 1 to 128 characters that starts with a letter, '_' or '$' and goes on
// with those or with digits: "$cb1" passes and "1cb" fails.
bool IsScriptIdentifier(std::string_view name) {
    if (name.empty() || name.size() > 128) {
        return false;
    }
    auto first = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
    };
    if (!first(name[0])) {
        return false;
    }
    for (char c : name) {
        if (!first(c) && !(c >= '0' && c <= '9')) {
            return false;
        }
    }
    return true;
}

// Accepts only an optional '-' followed by decimal digits, so "+5", " 5" and "-" all give nullopt.
// Twenty characters fit "-9223372036854775808"; any value outside the int64 range makes from_chars
// fail and also gives nullopt.
std::optional<std::int64_t> ParseInteger(std::string_view text) {
    if (text.empty() || text.size() > 20) {
        return std::nullopt;
    }
    std::size_t digits = text[0] == '-' ? 1 : 0;
    if (digits == text.size()) {
        return std::nullopt;
    }
    for (std::size_t i = digits; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return std::nullopt;
        }
    }
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Keeps the unreserved ASCII characters and writes every other byte as %XX in upper case, so a
// space gives %20 and the UTF-8 bytes C3 A9 give %C3%A9.
std::string PercentEncode(std::string_view text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

// Strips spaces only, not tabs, from both ends. The result views the same buffer as `text`.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace service
