/*
 * Keeps the unpacked web page in step with the running executable. PrepareWebPage returns early
 * when the three required files exist and the DecodeResource value in the settings file equals the
 * program's file version. Otherwise it empties the page folder, writes the embedded CONFIG
 * resource to a new temporary file, unzips it there and records the version. InitAppPaths must
 * have run first, since every path comes from AppPaths.
 */
#include "app/WebPage.h"

#include "app/PageArchive.h"
#include "base/AppPaths.h"
#include "base/UrlFile.h"

namespace {

constexpr WORD kConfigResourceId = 108;

}  // namespace

// False when the folder is missing (it is created then) or any required file is absent, so a new
// or partly deleted folder forces a fresh unpack.
bool HasRequiredPageFiles() {
    if (!PathFileExistsW(AppPaths.szPageFolder)) {
        CreateDirectoryW(AppPaths.szPageFolder, nullptr);
        return false;
    }
    static const WCHAR* const kRequired[] = {u"%s/js/jquery-1.4.2.min.js", u"%s/css/css.css",
                                             u"%s/tavrel.html"};
    for (const WCHAR* format : kRequired) {
        WCHAR path[MAX_PATH] = {};
        wnsprintfW(path, MAX_PATH, format, AppPaths.szPageFolder);
        if (!PathFileExistsW(path)) {
            return false;
        }
    }
    return true;
}

bool ExtractConfigResource(HRSRC resource, LPCWSTR target) {
    HGLOBAL loaded = LoadResource(nullptr, resource);
    if (loaded == nullptr) {
        return true;
    }
    const DWORD size = SizeofResource(nullptr, resource);
    const void* bytes = LockResource(loaded);
    // MakeTempFileName has already created this file, and CREATE_NEW fails on an existing one.
    DeleteFileW(target);
    HANDLE file = CreateFileW(target, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              CREATE_NEW, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    WriteFile(file, bytes, size, &written, nullptr);
    FlushFileBuffers(file);
    CloseHandle(file);
    FreeResource(loaded);
    return true;
}

void PrepareWebPage() {
    if (HasRequiredPageFiles()) {
        const std::u16string recorded = ReadDecodeResource();
        const std::u16string version = GetProgramVersion();
        // An empty record never matches, so a first run always unpacks.
        if (!recorded.empty() && recorded == version) {
            return;
        }
    }
    DeleteFolderFiles(AppPaths.szPageFolder);

    WCHAR archive[MAX_PATH] = {};
    MakeTempFileName(archive);

    HRSRC resource = FindResourceW(nullptr, MAKEINTRESOURCEW(kConfigResourceId), u"CONFIG");
    // With no resource found this stays true, so the unzip is still tried.
    bool extracted = true;
    if (resource != nullptr) {
        extracted = ExtractConfigResource(resource, archive);
    }
    // The version is recorded only after a successful unzip, so a failed one is tried again at the
    // next start.
    if (extracted && UnzipToFolder(archive, AppPaths.szPageFolder)) {
        WriteDecodeResource(GetProgramVersion());
    }
    // DeleteFolderFiles removed url.js, so after an unpack it is written again with default
    // addresses.
    WriteUrlFileIfMissing();
}
