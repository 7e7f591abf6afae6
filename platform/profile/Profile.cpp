// Profile (INI) files.
//
// A file is kept as its raw bytes cut into lines; each line knows its byte
// range, so a write re-emits every line it does not change byte for byte
// (whatever its encoding or content) and encodes only the lines it adds or
// replaces, in the file's own encoding: UTF-16LE after an FF FE mark, else
// 8-bit text, which is UTF-8 here.
#include "platform/api/profile.h"

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/api/errors.h"
#include "platform/api/text.h"
#include "platform/core/AtomicFile.h"
#include "platform/core/Errno.h"

namespace {

using platform::EqualNoCase;

// Chosen by Parse from the first bytes. It decides how Encode writes new text and line breaks.
enum class Encoding { Ansi, Utf16 };
enum class Kind { Other, Section, Key };

// Offsets index Document::bytes, so Apply can copy an unchanged line, or just its terminator, byte
// for byte.
struct Line {
    size_t begin = 0;    // first byte of the line
    size_t textEnd = 0;  // first byte of its terminator (== end when it has none)
    size_t end = 0;      // first byte after the terminator
    Kind kind = Kind::Other;
    std::u16string name;   // section or key name, trimmed
    std::u16string value;  // key value, trimmed and unquoted
};

// A "[Section]" line and the lines up to the next one.
struct Block {
    // An index into Document::lines of the "[...]" line.
    size_t header = 0;
    size_t last = 0;  // one past the block's last line
};

// Lines before the first section line belong to no block, so key lookups, listings and writes
// never see them; Apply still copies them.
struct Document {
    std::string bytes;
    Encoding encoding = Encoding::Ansi;
    // 0 for a file with no mark, 2 after FF FE, 3 after a UTF-8 mark. The bytes before it are
    // copied through as they are.
    size_t bodyStart = 0;    // after the byte-order mark
    bool strayByte = false;  // an odd last byte of a UTF-16 file
    std::vector<Line> lines;
    std::vector<Block> blocks;
};

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}

// Blanks around names and values: spaces and tabs.
std::u16string_view Trim(std::u16string_view s) {
    while (!s.empty() && IsBlank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && IsBlank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// Blank and ';' lines stay Other. A '[' line is a Section even without ']', with its name running
// to the end: "[ Main ]x" gives Main. A key needs '=' and a non-empty name, and one pair of
// surrounding quotes is stripped: Path = "a b" gives name Path and value a b.
void Classify(Line& line, std::u16string_view text) {
    std::u16string_view t = Trim(text);
    if (t.empty() || t.front() == u';') {
        return;
    }
    if (t.front() == u'[') {
        size_t close = t.find(u']', 1);
        line.kind = Kind::Section;
        line.name = Trim(t.substr(
            1, close == std::u16string_view::npos ? std::u16string_view::npos : close - 1));
        return;
    }
    size_t eq = t.find(u'=');
    if (eq == std::u16string_view::npos) {
        return;
    }
    std::u16string_view name = Trim(t.substr(0, eq));
    if (name.empty()) {
        return;
    }
    std::u16string_view value = Trim(t.substr(eq + 1));
    // A lone '"' is kept as is, because stripping needs at least two characters.
    if (value.size() >= 2 && value.front() == u'"' && value.back() == u'"') {
        value = value.substr(1, value.size() - 2);
    }
    line.kind = Kind::Key;
    line.name = name;
    line.value = value;
}

void SplitAnsi(Document& doc) {
    const std::string& b = doc.bytes;
    size_t i = doc.bodyStart;
    while (i < b.size()) {
        Line line;
        line.begin = i;
        size_t j = b.find_first_of("\r\n", i);
        if (j == std::string::npos) {
            line.textEnd = line.end = b.size();
        } else {
            line.textEnd = j;
            line.end = (b[j] == '\r' && j + 1 < b.size() && b[j + 1] == '\n') ? j + 2 : j + 1;
        }
        Classify(line, platform::FromUtf8(
                           std::string_view(b).substr(line.begin, line.textEnd - line.begin)));
        i = line.end;
        doc.lines.push_back(std::move(line));
    }
}

// Reads a little-endian unit; the caller must keep offset + 1 inside the string.
char16_t UnitAt(const std::string& b, size_t offset) {
    return static_cast<char16_t>(
        static_cast<unsigned char>(b[offset]) |
        (static_cast<unsigned>(static_cast<unsigned char>(b[offset + 1])) << 8));
}

void SplitUtf16(Document& doc) {
    const std::string& b = doc.bytes;
    // An odd trailing byte is left out of the lines. For 7 bytes after a 2-byte mark, the 5 body
    // bytes give limit 6 and strayByte is true.
    size_t limit = b.size() - ((b.size() - doc.bodyStart) % 2);
    doc.strayByte = limit != b.size();
    size_t i = doc.bodyStart;
    std::u16string text;
    while (i < limit) {
        Line line;
        line.begin = i;
        text.clear();
        size_t j = i;
        while (j < limit) {
            char16_t c = UnitAt(b, j);
            if (c == u'\r' || c == u'\n') {
                break;
            }
            text.push_back(c);
            j += 2;
        }
        line.textEnd = j;
        if (j >= limit) {
            line.end = limit;
        } else if (UnitAt(b, j) == u'\r' && j + 2 < limit && UnitAt(b, j + 2) == u'\n') {
            line.end = j + 4;
        } else {
            line.end = j + 2;
        }
        Classify(line, text);
        i = line.end;
        doc.lines.push_back(std::move(line));
    }
}

Document Parse(std::string bytes) {
    Document doc;
    doc.bytes = std::move(bytes);
    const std::string& b = doc.bytes;
    // Only the FF FE mark selects UTF-16; anything else is parsed as 8-bit text.
    if (b.size() >= 2 && static_cast<unsigned char>(b[0]) == 0xFF &&
        static_cast<unsigned char>(b[1]) == 0xFE) {
        doc.encoding = Encoding::Utf16;
        doc.bodyStart = 2;
        SplitUtf16(doc);
    } else {
        // A UTF-8 mark is kept as it is but is not part of the first name.
        if (b.size() >= 3 && b.compare(0, 3, "\xEF\xBB\xBF") == 0) {
            doc.bodyStart = 3;
        }
        SplitAnsi(doc);
    }
    // Each section line opens a block that ends at the next section line or at the end of the
    // lines. For kinds [Other, Section, Key, Section], the blocks are {1,3} and {3,4}.
    for (size_t i = 0; i < doc.lines.size(); ++i) {
        if (doc.lines[i].kind == Kind::Section) {
            if (!doc.blocks.empty()) {
                doc.blocks.back().last = i;
            }
            doc.blocks.push_back({i, doc.lines.size()});
        }
    }
    return doc;
}

// A missing or unreadable file reads as an empty one.
Document Load(const std::string& path) {
    std::string bytes;
    if (!platform::ReadWholeFile(path, bytes)) {
        bytes.clear();
    }
    return Parse(std::move(bytes));
}

// Both names are trimmed before comparison, and case is ignored, so "[ main ]" matches "Main".
bool SectionMatches(const Document& doc, const Block& block, std::u16string_view section) {
    return EqualNoCase(doc.lines[block.header].name, section);
}

// The first line holding `key` in any block of `section` (duplicate sections
// read as one, the first occurrence winning).
const Line* FindKey(const Document& doc, std::u16string_view section, std::u16string_view key) {
    for (const Block& block : doc.blocks) {
        if (!SectionMatches(doc, block, section)) {
            continue;
        }
        for (size_t i = block.header + 1; i < block.last; ++i) {
            const Line& line = doc.lines[i];
            if (line.kind == Kind::Key && EqualNoCase(line.name, key)) {
                return &line;
            }
        }
    }
    return nullptr;
}

// Keeps the first spelling seen. A later name that differs only in case is dropped.
void AddUnique(std::vector<std::u16string>& names, const std::u16string& name) {
    for (const auto& n : names) {
        if (EqualNoCase(n, name)) {
            return;
        }
    }
    names.push_back(name);
}

std::vector<std::u16string> SectionNames(const Document& doc) {
    std::vector<std::u16string> names;
    for (const Block& block : doc.blocks) {
        AddUnique(names, doc.lines[block.header].name);
    }
    return names;
}

std::vector<std::u16string> KeyNames(const Document& doc, std::u16string_view section) {
    std::vector<std::u16string> names;
    for (const Block& block : doc.blocks) {
        if (!SectionMatches(doc, block, section)) {
            continue;
        }
        for (size_t i = block.header + 1; i < block.last; ++i) {
            if (doc.lines[i].kind == Kind::Key) {
                AddUnique(names, doc.lines[i].name);
            }
        }
    }
    return names;
}

// Zero-terminated names followed by a second zero; a list cut to the buffer
// still ends with two zeros and returns size - 2.
DWORD CopyList(WCHAR* buffer, DWORD size, const std::vector<std::u16string>& names) {
    // Callers reject size 0 first, so this function can assume size is at least 1.
    if (size == 1) {
        buffer[0] = 0;
        return 0;
    }
    size_t pos = 0;
    const size_t room = size - 1;  // the last unit is the list's final zero
    for (const auto& name : names) {
        // For example, with size 8 and names "ab" and "cdef": "ab\0" leaves pos 3, and 3+4+1 > 7,
        // so "cde" is copied, units 6 and 7 become zero, and 6 is returned.
        if (pos + name.size() + 1 > room) {
            size_t fit = size - 2 - pos;
            name.copy(buffer + pos, fit);
            buffer[size - 2] = 0;
            buffer[size - 1] = 0;
            return size - 2;
        }
        name.copy(buffer + pos, name.size());
        pos += name.size();
        buffer[pos++] = 0;
    }
    buffer[pos] = 0;
    // An empty list still gets its second zero; size is at least 2 here.
    if (pos == 0) {
        buffer[1] = 0;
    }
    return static_cast<DWORD>(pos);
}

// 8-bit files get UTF-8. UTF-16 files get each unit low byte first, with no mark added.
std::string Encode(const Document& doc, std::u16string_view text) {
    if (doc.encoding == Encoding::Ansi) {
        return platform::ToUtf8(text);
    }
    std::string out;
    out.reserve(text.size() * 2);
    for (char16_t c : text) {
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>(c >> 8));
    }
    return out;
}

bool HasLineBreak(std::u16string_view s) {
    return s.find_first_of(u"\r\n") != std::u16string_view::npos;
}

// The planned change of a write, applied line by line to the old bytes.
struct Edit {
    // One flag per line, indexed like doc.lines.
    std::vector<char> deleted;
    std::vector<std::optional<std::string>> replaced;  // new text; the old terminator stays
    // SIZE_MAX means no insertion.
    size_t insertAfter = SIZE_MAX;
    std::string inserted;  // whole lines, terminators included
    std::string appended;  // whole lines added at the end of the file
    bool changed = false;
};

std::string Apply(const Document& doc, const Edit& edit) {
    const std::string& b = doc.bytes;
    const std::string crlf = Encode(doc, u"\r\n");
    std::string out;
    out.reserve(b.size() + edit.inserted.size() + edit.appended.size() + 2 * crlf.size());
    out.append(b, 0,
               doc.lines.empty() ? (b.size() - (doc.strayByte ? 1 : 0)) : doc.lines.front().begin);
    size_t lastKept = SIZE_MAX;
    for (size_t i = 0; i < doc.lines.size(); ++i) {
        const Line& line = doc.lines[i];
        if (edit.deleted[i]) {
            continue;
        }
        lastKept = i;
        if (edit.replaced[i]) {
            out += *edit.replaced[i];
            out.append(b, line.textEnd, line.end - line.textEnd);
        } else {
            out.append(b, line.begin, line.end - line.begin);
        }
        bool unterminated = line.textEnd == line.end;
        if (i == edit.insertAfter) {
            // An unterminated line gets a break first, so the inserted line does not join it.
            if (unterminated) {
                out += crlf;
            }
            out += edit.inserted;
        }
    }
    if (!edit.appended.empty()) {
        // The same rule for appended text at the end of the file. It is skipped when an insertion
        // already followed that line, since inserted text ends with a break.
        if (lastKept != SIZE_MAX && doc.lines[lastKept].textEnd == doc.lines[lastKept].end &&
            lastKept != edit.insertAfter) {
            out += crlf;
        }
        out += edit.appended;
    }
    if (doc.strayByte) {
        // The stray odd byte goes back last, after any added lines.
        out.push_back(b.back());
    }
    return out;
}

// There are three modes. A null key deletes every block of the section, headers included. A null
// value deletes every matching key line in every block. Otherwise the first matching line is
// replaced, or a new line is inserted or appended.
Edit PlanWrite(const Document& doc, std::u16string_view section, const WCHAR* key,
               const WCHAR* value) {
    Edit edit;
    edit.deleted.assign(doc.lines.size(), 0);
    edit.replaced.resize(doc.lines.size());
    if (key == nullptr) {
        for (const Block& block : doc.blocks) {
            if (SectionMatches(doc, block, section)) {
                for (size_t i = block.header; i < block.last; ++i) {
                    edit.deleted[i] = 1;
                }
                edit.changed = true;
            }
        }
        return edit;
    }
    std::u16string_view keyName = Trim(platform::View(key));
    if (value == nullptr) {
        for (const Block& block : doc.blocks) {
            if (!SectionMatches(doc, block, section)) {
                continue;
            }
            for (size_t i = block.header + 1; i < block.last; ++i) {
                if (doc.lines[i].kind == Kind::Key && EqualNoCase(doc.lines[i].name, keyName)) {
                    edit.deleted[i] = 1;
                    edit.changed = true;
                }
            }
        }
        return edit;
    }
    std::u16string_view text = platform::View(value);
    if (const Line* found = FindKey(doc, section, keyName)) {
        // The new line is written as name=value, with the stored name's spelling and no blanks or
        // quotes. It is compared with the old text so that, for example, writing "10" over
        // "Size=10" changes nothing and the file is left alone.
        std::string line = Encode(doc, found->name + u"=" + std::u16string(text));
        if (doc.bytes.compare(found->begin, found->textEnd - found->begin, line) != 0) {
            edit.replaced[static_cast<size_t>(found - doc.lines.data())] = std::move(line);
            edit.changed = true;
        }
        return edit;
    }
    // A new key keeps the caller's trimmed spelling and always ends in CRLF, whatever breaks the
    // file already uses.
    std::u16string keyLine = std::u16string(keyName) + u"=" + std::u16string(text) + u"\r\n";
    edit.changed = true;
    for (const Block& block : doc.blocks) {
        if (SectionMatches(doc, block, section)) {
            // After the section's last key, so comments and blank lines that
            // lead into the next section stay where they are.
            size_t anchor = block.header;
            for (size_t i = block.header + 1; i < block.last; ++i) {
                if (doc.lines[i].kind == Kind::Key) {
                    anchor = i;
                }
            }
            edit.insertAfter = anchor;
            edit.inserted = Encode(doc, keyLine);
            return edit;
        }
    }
    // No block matched, so a new section and its key go at the end of the file.
    edit.appended = Encode(doc, u"[" + std::u16string(section) + u"]\r\n" + keyLine);
    return edit;
}

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

std::optional<std::u16string> ReadValue(LPCWSTR section, LPCWSTR key, LPCWSTR fileName) {
    if (section == nullptr || key == nullptr || fileName == nullptr) {
        return std::nullopt;
    }
    // The file is read and parsed again on every call; nothing is cached between calls.
    Document doc = Load(platform::ToUtf8(platform::View(fileName)));
    if (const Line* line = FindKey(doc, Trim(platform::View(section)), Trim(platform::View(key)))) {
        return line->value;
    }
    return std::nullopt;
}

}  // namespace

DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, LPWSTR buffer,
                               DWORD size, LPCWSTR fileName) {
    // With no usable buffer, nothing is written and 0 is returned.
    if (buffer == nullptr || size == 0) {
        return 0;
    }
    // A null section lists the section names, and a null key lists the keys of that section. A
    // null fileName gives an empty list.
    if (section == nullptr || key == nullptr) {
        std::vector<std::u16string> names;
        if (fileName != nullptr) {
            Document doc = Load(platform::ToUtf8(platform::View(fileName)));
            names = section == nullptr ? SectionNames(doc)
                                       : KeyNames(doc, Trim(platform::View(section)));
        }
        return CopyList(buffer, size, names);
    }
    std::optional<std::u16string> value = ReadValue(section, key, fileName);
    std::u16string_view text = value ? std::u16string_view(*value) : platform::View(defaultValue);
    return static_cast<DWORD>(platform::CopyToBuffer(buffer, size, text));
}

// Accepts an optional sign, then either 0x hex or decimal digits, and stops at the first other
// character. "12abc" gives 12 and "abc" gives 0, not the default. Arithmetic wraps modulo 2^32, so
// "-5" returns 4294967291.
UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT defaultValue, LPCWSTR fileName) {
    std::optional<std::u16string> value = ReadValue(section, key, fileName);
    // Only a missing or empty value falls back to the default.
    if (!value || value->empty()) {
        return static_cast<UINT>(defaultValue);
    }
    std::u16string_view s = *value;
    size_t i = 0;
    bool negative = false;
    if (s[i] == u'-' || s[i] == u'+') {
        negative = s[i] == u'-';
        ++i;
    }
    UINT result = 0;
    if (i + 1 < s.size() && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X')) {
        for (i += 2; i < s.size(); ++i) {
            char16_t c = s[i];
            UINT digit;
            if (c >= u'0' && c <= u'9') {
                digit = c - u'0';
            } else if (c >= u'a' && c <= u'f') {
                digit = c - u'a' + 10;
            } else if (c >= u'A' && c <= u'F') {
                digit = c - u'A' + 10;
            } else {
                break;
            }
            result = result * 16 + digit;
        }
    } else {
        for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i) {
            result = result * 10 + static_cast<UINT>(s[i] - u'0');
        }
    }
    return negative ? 0u - result : result;
}

BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR fileName) {
    // A null key deletes the section and a null value deletes the key, but the section itself must
    // always be given.
    if (section == nullptr || fileName == nullptr || *fileName == 0) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    // Names and values that would read back as other lines are refused.
    std::u16string_view sectionName = Trim(platform::View(section));
    // A ']' would end the name early, because Classify stops the name at the first one.
    if (HasLineBreak(sectionName) || sectionName.find(u']') != std::u16string_view::npos) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    if (key != nullptr) {
        std::u16string_view keyName = Trim(platform::View(key));
        // A key starting with '[' or ';' would read back as a section or a comment, and an '='
        // would split it in the wrong place.
        if (keyName.empty() || HasLineBreak(keyName) ||
            keyName.find(u'=') != std::u16string_view::npos || keyName.front() == u'[' ||
            keyName.front() == u';') {
            return Fail(ERROR_INVALID_PARAMETER);
        }
    }
    if (value != nullptr && HasLineBreak(platform::View(value))) {
        return Fail(ERROR_INVALID_PARAMETER);
    }

    std::string path = platform::ResolveLinkTarget(platform::ToUtf8(platform::View(fileName)));
    // Held until return, so the stat, read, plan and write all happen while it is held.
    platform::FolderLock lock(path);
    if (!lock.locked()) {
        return Fail(errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_PATH_NOT_FOUND);
    }
    struct stat st {};
    std::string bytes;
    // A missing file (ENOENT) skips these checks and is written as a new file.
    if (::stat(path.c_str(), &st) == 0) {
        // Read-only is the owner-write bit, and it holds for root too.
        if (!S_ISREG(st.st_mode) || (st.st_mode & S_IWUSR) == 0 ||
            (::geteuid() != 0 && ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)) {
            return Fail(ERROR_ACCESS_DENIED);
        }
        if (!platform::ReadWholeFile(path, bytes)) {
            return Fail(platform::WriteErrorFromErrno(errno));
        }
    } else if (errno != ENOENT) {
        return Fail(platform::WriteErrorFromErrno(errno));
    }

    Document doc = Parse(std::move(bytes));
    Edit edit = PlanWrite(doc, sectionName, key, value);
    // An edit that changes nothing, such as deleting an absent key, succeeds without touching the
    // file.
    if (!edit.changed) {
        return TRUE;
    }
    // The whole new content replaces the file in one step, through WriteFileAtomically with mode
    // 0666.
    if (!platform::WriteFileAtomically(path, Apply(doc, edit), 0666)) {
        return Fail(platform::WriteErrorFromErrno(errno));
    }
    return TRUE;
}
