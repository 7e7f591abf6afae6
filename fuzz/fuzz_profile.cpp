// Profile (INI) files as another program or the service wrote them, in either
// encoding: every section, key and value reads without fault, and a write
// reads back as written while every other value stays as it was.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "platform/api/text.h"
#include "platform/api/win.h"

namespace {

std::u16string g_file;

constexpr DWORD kListSize = 1 << 16;
constexpr size_t kCheckedValues = 24;

// The zero-separated names of a list, or nothing when the list was cut.
bool ReadList(LPCWSTR section, std::vector<std::u16string>& names) {
    std::u16string buffer(kListSize, u'\0');
    const DWORD n =
        GetPrivateProfileStringW(section, nullptr, u"", buffer.data(), kListSize, g_file.c_str());
    FUZZ_CHECK(n < kListSize);
    if (n == kListSize - 2) {
        return false;
    }
    for (size_t at = 0; at < n;) {
        const size_t end = buffer.find(u'\0', at);
        FUZZ_CHECK(end != std::u16string::npos && end <= n);
        names.push_back(buffer.substr(at, end - at));
        at = end + 1;
    }
    return true;
}

std::u16string ReadValue(const std::u16string& section, const std::u16string& key) {
    std::u16string buffer(kListSize, u'\0');
    const DWORD n = GetPrivateProfileStringW(section.c_str(), key.c_str(), u"\x1F", buffer.data(),
                                             kListSize, g_file.c_str());
    FUZZ_CHECK(n < kListSize);
    buffer.resize(n);
    GetPrivateProfileIntW(section.c_str(), key.c_str(), 7, g_file.c_str());
    return buffer;
}

using Values = std::vector<std::pair<std::pair<std::u16string, std::u16string>, std::u16string>>;

// The values the file holds (the first kCheckedValues), by section and key as
// listed; false when a list was too long to read whole.
bool ReadAll(Values& values) {
    std::vector<std::u16string> sections;
    if (!ReadList(nullptr, sections)) {
        return false;
    }
    for (const auto& section : sections) {
        std::vector<std::u16string> keys;
        if (!ReadList(section.c_str(), keys)) {
            return false;
        }
        for (const auto& key : keys) {
            // Every read parses the whole file: a sample of the values keeps inputs fast.
            if (values.size() == kCheckedValues) {
                return true;
            }
            values.push_back({{section, key}, ReadValue(section, key)});
        }
    }
    return true;
}

void ExpectUnchanged(const Values& before, const std::u16string& section) {
    for (const auto& [where, value] : before) {
        if (platform::EqualNoCase(where.first, section) &&
            platform::EqualNoCase(where.second, u"FuzzKey")) {
            continue;
        }
        FUZZ_CHECK(ReadValue(where.first, where.second) == value);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_file = platform::FromUtf8(fuzzsupport::Setup() + "/home/profile.ini");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string file = platform::ToUtf8(g_file);
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    fuzzsupport::WriteFile(file, bytes);

    Values before;
    if (!ReadAll(before)) {
        return 0;
    }
    // A section the file names (the first one with a name that can be written), else a new one.
    std::u16string section = u"Fuzz";
    for (const auto& [where, value] : before) {
        if (!where.first.empty() && where.first.find_first_of(u"[]\r\n") == std::u16string::npos) {
            section = where.first;
            break;
        }
    }
    const bool utf16 = size >= 2 && data[0] == 0xFF && data[1] == 0xFE;
    const std::u16string value = u"值 1;x=[2]";
    FUZZ_CHECK(
        WritePrivateProfileStringW(section.c_str(), u"FuzzKey", value.c_str(), g_file.c_str()));
    FUZZ_CHECK(ReadValue(section, u"FuzzKey") == value);
    ExpectUnchanged(before, section);
    const std::string written = fuzzsupport::ReadFile(file);
    FUZZ_CHECK(utf16 == (written.size() >= 2 && static_cast<unsigned char>(written[0]) == 0xFF &&
                         static_cast<unsigned char>(written[1]) == 0xFE));

    FUZZ_CHECK(WritePrivateProfileStringW(section.c_str(), u"FuzzKey", nullptr, g_file.c_str()));
    FUZZ_CHECK(ReadValue(section, u"FuzzKey") == u"\x1F");
    ExpectUnchanged(before, section);
    return 0;
}
