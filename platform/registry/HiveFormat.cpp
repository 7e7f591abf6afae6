/*
 * Converts registry hives to and from a line-based UTF-8 text form, and edits the in-memory list
 * of keys. ParseHive splits the text into lines. It turns each "[...]" header into a key through
 * JoinPath and AddKey, and reads the value lines under it with ParseValueLine, which relies on
 * Unquote and ParseHexList. WriteHive walks the keys in stored order and renders each value with
 * FormatData, Quote and HexList. String values are held as UTF-16LE bytes ending in one zero unit,
 * which TextBytes and BytesText convert to and from text. Keys and values are found by linear
 * case-insensitive scans, and the first stored spelling wins.
 */
#include "platform/registry/HiveFormat.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/api/text.h"

namespace platform::registry {
namespace {

// Escapes the UTF-8 bytes, not the UTF-16 units, so non-ASCII characters pass through as their
// multibyte sequences. Control bytes other than \n, \r and \t, and also 0x7F, become \xHH; for
// example a 0x01 unit is written \x01, which Unquote reads back.
std::string Quote(std::u16string_view text) {
    std::string utf8 = platform::ToUtf8(text);
    std::string out = "\"";
    for (char c : utf8) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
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
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                    char hex[8];
                    std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(c));
                    out += hex;
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

// Returns the value of one hex digit in either case, or -1, which every caller treats as a parse
// failure.
int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads a quoted string starting at s[pos] == '"'; pos ends after the closing quote.
std::optional<std::u16string> Unquote(std::string_view s, size_t& pos) {
    if (pos >= s.size() || s[pos] != '"') {
        return std::nullopt;
    }
    std::string utf8;
    // Escaped backslashes and quotes fall to the default branch, which keeps the escaped
    // character. A backslash as the very last character is kept literally. A malformed \x keeps
    // only the x, so \xZ1 gives xZ1.
    for (++pos; pos < s.size(); ++pos) {
        char c = s[pos];
        if (c == '"') {
            ++pos;
            return platform::FromUtf8(utf8);
        }
        if (c != '\\' || pos + 1 >= s.size()) {
            utf8 += c;
            continue;
        }
        char e = s[++pos];
        switch (e) {
            case 'n':
                utf8 += '\n';
                break;
            case 'r':
                utf8 += '\r';
                break;
            case 't':
                utf8 += '\t';
                break;
            case 'x':
                if (pos + 2 < s.size() && HexDigit(s[pos + 1]) >= 0 && HexDigit(s[pos + 2]) >= 0) {
                    utf8 += static_cast<char>(HexDigit(s[pos + 1]) * 16 + HexDigit(s[pos + 2]));
                    pos += 2;
                } else {
                    utf8 += e;
                }
                break;
            default:
                utf8 += e;
                break;
        }
    }
    // Reaching the end of s without a closing quote rejects the whole string.
    return std::nullopt;
}

// Writes lower-case pairs separated by commas, with no spaces, so {1, 2, 255} gives 01,02,ff. The
// 4-byte buffer holds a comma, two digits and the terminating zero. Empty data gives an empty
// string.
std::string HexList(const std::vector<BYTE>& data) {
    std::string out;
    char hex[4];
    for (size_t i = 0; i < data.size(); ++i) {
        std::snprintf(hex, sizeof hex, i == 0 ? "%02x" : ",%02x", data[i]);
        out += hex;
    }
    return out;
}

// Spaces and commas both act as separators and may repeat or be left out, so "01 02", "01,,02" and
// "0102" each give two bytes. An empty string gives empty data. A lone trailing digit or a non-hex
// character fails the whole list.
std::optional<std::vector<BYTE>> ParseHexList(std::string_view s) {
    std::vector<BYTE> data;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == ',')) {
            ++i;
        }
        if (i >= s.size()) {
            break;
        }
        if (i + 1 >= s.size() || HexDigit(s[i]) < 0 || HexDigit(s[i + 1]) < 0) {
            return std::nullopt;
        }
        data.push_back(static_cast<BYTE>(HexDigit(s[i]) * 16 + HexDigit(s[i + 1])));
        i += 2;
    }
    return data;
}

std::string FormatData(const Value& v) {
    // String data is written as text only when the text gives the same bytes back
    // (its units and one terminating zero); anything else keeps its bytes.
    if (IsStringType(v.type) && TextBytes(BytesText(v.data.data(), v.data.size())) == v.data) {
        // For example, data 41 00 00 00 gives "A", which maps back to the same four bytes, so it
        // is written as sz:"A". Data 41 00 00 00 42 00, or 41 00 with no zero unit, does not
        // round-trip and falls through to the hex(type) form.
        return (v.type == REG_SZ ? "sz:" : "expand_sz:") +
               Quote(BytesText(v.data.data(), v.data.size()));
    }
    // DWORD data of any length other than four falls through to hex(type). The bytes are read
    // little-endian, so 2a 00 00 00 gives dword:0000002a.
    if (v.type == REG_DWORD && v.data.size() == 4) {
        char hex[16];
        DWORD d = static_cast<DWORD>(v.data[0]) | (static_cast<DWORD>(v.data[1]) << 8) |
                  (static_cast<DWORD>(v.data[2]) << 16) | (static_cast<DWORD>(v.data[3]) << 24);
        std::snprintf(hex, sizeof hex, "dword:%08x", d);
        return hex;
    }
    if (v.type == REG_BINARY) {
        return "hex:" + HexList(v.data);
    }
    // The type number is written in decimal, which is the form ParseValueLine reads back.
    return "hex(" + std::to_string(v.type) + "):" + HexList(v.data);
}

// Expects a non-empty line, since ParseHive drops empty ones, and returns null on anything
// malformed so the caller can skip the line. For example, "Count"=dword:0000002a gives the name
// Count, type REG_DWORD and bytes 2a 00 00 00.
std::optional<Value> ParseValueLine(std::string_view line) {
    Value v;
    size_t pos = 0;
    if (line[0] == '@') {
        pos = 1;
    } else if (auto name = Unquote(line, pos)) {
        v.name = *name;
    } else {
        return std::nullopt;
    }
    if (pos >= line.size() || line[pos] != '=') {
        return std::nullopt;
    }
    std::string_view rest = line.substr(pos + 1);
    // Removes the prefix from rest only when it matches, so the branches below see just the data
    // part.
    auto starts = [&](std::string_view prefix) {
        if (rest.substr(0, prefix.size()) == prefix) {
            rest.remove_prefix(prefix.size());
            return true;
        }
        return false;
    };
    if (starts("sz:") || starts("expand_sz:")) {
        // By this point rest has already lost its prefix, so the two string types are told apart
        // by the unconsumed line text after the '='.
        v.type = line.substr(pos + 1, 3) == "sz:" ? REG_SZ : REG_EXPAND_SZ;
        size_t q = 0;
        auto text = Unquote(rest, q);
        if (!text) {
            return std::nullopt;
        }
        v.data = TextBytes(*text);
    } else if (starts("dword:")) {
        char* end = nullptr;
        std::string digits(rest);
        // Converts in base 16. The upper bound matters where unsigned long is wider than 32 bits,
        // and text with no digits at all is caught through end.
        unsigned long d = std::strtoul(digits.c_str(), &end, 16);
        if (end == digits.c_str() || d > 0xFFFFFFFFul) {
            return std::nullopt;
        }
        v.type = REG_DWORD;
        // Stores the bytes little-endian, the same order FormatData reads them in.
        v.data = {static_cast<BYTE>(d), static_cast<BYTE>(d >> 8), static_cast<BYTE>(d >> 16),
                  static_cast<BYTE>(d >> 24)};
    } else {
        if (starts("hex:")) {
            v.type = REG_BINARY;
        } else if (starts("hex(")) {
            size_t close = rest.find("):");
            if (close == std::string_view::npos || close == 0) {
                return std::nullopt;
            }
            // A decimal type number, nothing else, that fits 32 bits.
            const std::string_view digits = rest.substr(0, close);
            std::uint64_t type = 0;
            for (char c : digits) {
                // The check runs after each digit, so an overlong number fails before the 64-bit
                // accumulator could wrap. For example, hex(11): gives type 11, while
                // hex(4294967296): fails.
                if (c < '0' || c > '9' || (type = type * 10 + (c - '0')) > 0xFFFFFFFFull) {
                    return std::nullopt;
                }
            }
            v.type = static_cast<DWORD>(type);
            rest.remove_prefix(close + 2);
        } else {
            return std::nullopt;
        }
        // The type is kept as given, so a hex(1) line keeps its raw bytes and is not turned into
        // text.
        auto data = ParseHexList(rest);
        if (!data) {
            return std::nullopt;
        }
        v.data = std::move(*data);
    }
    return v;
}

}  // namespace

bool IsStringType(DWORD type) {
    return type == REG_SZ || type == REG_EXPAND_SZ;
}

// Writes two bytes per unit, low byte first, and then one zero unit. Empty text gives just 00 00,
// and a surrogate pair stays as its two units.
std::vector<BYTE> TextBytes(std::u16string_view text) {
    std::vector<BYTE> data;
    data.reserve(text.size() * 2 + 2);
    for (char16_t c : text) {
        data.push_back(static_cast<BYTE>(c & 0xFF));
        data.push_back(static_cast<BYTE>(c >> 8));
    }
    data.push_back(0);
    data.push_back(0);
    return data;
}

// Reads each unit low byte first and stops at the first zero unit, ignoring any bytes after it;
// for example 61 00 00 00 62 00 gives "a". A size of 0 or 1 gives empty text.
std::u16string BytesText(const BYTE* data, size_t size) {
    std::u16string text;
    for (size_t i = 0; i + 1 < size; i += 2) {
        char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        if (c == 0) {
            break;
        }
        text.push_back(c);
    }
    return text;
}

// Scans linearly and returns the first case-insensitive match. The returned pointer points into
// hive.keys and stays valid only until keys are added.
Key* FindKey(Hive& hive, std::u16string_view path) {
    for (Key& key : hive.keys) {
        if (EqualNoCase(key.path, path)) {
            return &key;
        }
    }
    return nullptr;
}

Value* FindValue(Key& key, std::u16string_view name) {
    for (Value& v : key.values) {
        if (EqualNoCase(v.name, name)) {
            return &v;
        }
    }
    return nullptr;
}

// Walks the path one level at a time, so parents are created before their children and every level
// is stored as its own key. Each level found replaces built with its stored spelling, and later
// levels inherit that spelling: with "Software" stored, AddKey("SOFTWARE\Foo") adds
// "Software\Foo". The returned flag reflects only the last level, and an empty path returns the
// root with the flag false.
std::pair<Key*, bool> AddKey(Hive& hive, std::u16string_view path) {
    std::u16string built;
    bool created = false;
    size_t start = 0;
    // Adds the root first, so any hive this function has touched has one.
    if (FindKey(hive, u"") == nullptr) {
        hive.keys.push_back({u"", {}});
    }
    while (start <= path.size() && !path.empty()) {
        size_t sep = path.find(u'\\', start);
        std::u16string_view part = path.substr(
            start, sep == std::u16string_view::npos ? path.size() - start : sep - start);
        std::u16string candidate =
            built.empty() ? std::u16string(part) : built + u"\\" + std::u16string(part);
        if (Key* existing = FindKey(hive, candidate)) {
            built = existing->path;
            created = false;
        } else {
            hive.keys.push_back({candidate, {}});
            built = candidate;
            created = true;
        }
        if (sep == std::u16string_view::npos) {
            break;
        }
        start = sep + 1;
    }
    // The key is looked up again here, rather than kept from the loop, because push_back may have
    // moved the keys vector.
    return {FindKey(hive, built), created};
}

// Appends the levels in order with one backslash between them. For example, base "Software" with
// subKey "\Vendor\\App\" gives "Software\Vendor\App", and an empty base with an empty subKey gives
// the root path. Any unit below 0x20 in a level fails the whole join.
std::optional<std::u16string> JoinPath(std::u16string_view base, std::u16string_view subKey) {
    std::u16string path(base);
    std::u16string_view rest = subKey;
    while (!rest.empty()) {
        size_t sep = rest.find(u'\\');
        std::u16string_view part = rest.substr(0, sep);
        for (char16_t c : part) {
            if (c < 0x20) {
                return std::nullopt;
            }
        }
        if (!part.empty()) {
            if (!path.empty()) {
                path += u'\\';
            }
            path += part;
        }
        if (sep == std::u16string_view::npos) {
            break;
        }
        rest.remove_prefix(sep + 1);
    }
    return path;
}

// Takes each line up to '\n' and strips one trailing '\r'. Empty lines and lines starting with '#'
// or ';' are skipped.
Hive ParseHive(std::string_view text) {
    Hive hive;
    hive.keys.push_back({u"", {}});
    Key* current = nullptr;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t eol = text.find('\n', pos);
        std::string_view line =
            text.substr(pos, eol == std::string_view::npos ? std::string_view::npos : eol - pos);
        pos = eol == std::string_view::npos ? text.size() : eol + 1;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.empty() || line[0] == '#' || line[0] == ';') {
            continue;
        }
        if (line[0] == '[') {
            // The last ']' on the line ends the header, so a ']' inside a key name survives. A
            // missing or leading ']' clears current, so the value lines after it are dropped until
            // the next good header.
            size_t close = line.rfind(']');
            if (close == std::string_view::npos || close == 0) {
                current = nullptr;
                continue;
            }
            std::u16string header = platform::FromUtf8(line.substr(1, close - 1));
            // The header goes through JoinPath like a call's sub key, so empty levels are dropped
            // and a level holding a control character makes the header unusable. AddKey then also
            // adds any missing parent levels.
            std::optional<std::u16string> path = JoinPath(u"", header);
            current = path ? AddKey(hive, *path).first : nullptr;
            continue;
        }
        if (current == nullptr) {
            continue;
        }
        // A value whose name already exists, compared without case, is dropped, so the first one
        // wins. current points into hive.keys, but it stays valid here because only its own values
        // vector grows until the next header reassigns it.
        if (auto v = ParseValueLine(line); v && FindValue(*current, v->name) == nullptr) {
            current->values.push_back(std::move(*v));
        }
    }
    return hive;
}

// Keys are written in their stored order, which puts parents before children as AddKey stores
// them. Key paths go into the headers unescaped.
std::string WriteHive(const Hive& hive) {
    std::string out =
        "# Registry hive of Tavrel (UTF-8). Keys are \"[Path\\To\\Key]\", values\n"
        "# \"Name\"=sz:\"text\" | expand_sz:\"text\" | dword:hex | hex:bytes | hex(type):bytes;\n"
        "# @ names the default value.\n";
    for (const Key& key : hive.keys) {
        // An empty root is left out, because ParseHive adds the root back anyway.
        if (key.path.empty() && key.values.empty()) {
            continue;
        }
        out += "\n[" + platform::ToUtf8(key.path) + "]\n";
        for (const Value& v : key.values) {
            // A value with the empty name is the default value and is written as @.
            out += (v.name.empty() ? std::string("@") : Quote(v.name)) + "=" + FormatData(v) + "\n";
        }
    }
    return out;
}

}  // namespace platform::registry
