// The page's address file js/url.js: written at start-up when missing and
// refreshed by every update check.
#include "base/UrlFile.h"

#include "base/AppPaths.h"
#include "base/ServiceHosts.h"

namespace {

// The path of js/url.js in the page folder; its folder is created when missing.
void PrepareUrlFilePath(WCHAR (&path)[MAX_PATH]) {
    WCHAR folder[MAX_PATH] = {};
    wnsprintfW(folder, MAX_PATH, u"%s/js", AppPaths.szPageFolder);
    if (!PathFileExistsW(folder)) {
        CreateDirectoryW(folder, nullptr);
    }
    wnsprintfW(path, MAX_PATH, u"%s/js/url.js", AppPaths.szPageFolder);
}

// The addresses are inserted as they are: the page reads them as a script.
bool WriteUrlFileAt(LPCWSTR path, const std::u16string& cloud, const std::u16string& more,
                    const std::u16string& s) {
    const std::u16string text =
        u"var url={\"cloud\":\"" + cloud + u"\",\"more\":\"" + more + u"\",\"S\":\"" + s + u"\"}";
    return WriteUnicodeTextFile(text.c_str(), static_cast<int>(text.size()), path);
}

}  // namespace

std::u16string DefaultCloudUrl() {
    return GetServiceBaseUrl();
}
std::u16string DefaultMoreUrl() {
    return u"http://" + GetHomeHost() + u"/";
}
std::u16string DefaultServiceUrl() {
    return GetServiceBaseUrl();
}

bool WriteUrlFile(const std::u16string& cloud, const std::u16string& more,
                  const std::u16string& s) {
    WCHAR path[MAX_PATH] = {};
    PrepareUrlFilePath(path);
    return WriteUrlFileAt(path, cloud, more, s);
}

void WriteUrlFileIfMissing() {
    WCHAR path[MAX_PATH] = {};
    PrepareUrlFilePath(path);
    if (PathFileExistsW(path)) {
        return;
    }
    WriteUrlFileAt(path, DefaultCloudUrl(), DefaultMoreUrl(), DefaultServiceUrl());
}
