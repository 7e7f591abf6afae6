// Extraction of the page archive: every entry below one folder, with its
// attributes and times, names that would leave the folder skipped.
#include "app/PageArchive.h"

#include <minizip/unzip.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace {

// Bytes read and written per step of an entry's data.
constexpr DWORD kChunkSize = 16384;
constexpr LCID kChinesePrc = 2052;
constexpr UINT kCodePage936 = 936;

// FILETIME of Unix seconds.
FILETIME UnixToFileTime(std::int64_t seconds) {
    // Adds the seconds from 1601 to 1970 and scales to 100 ns ticks: 0 seconds becomes
    // 116444736000000000.
    const std::uint64_t ticks = static_cast<std::uint64_t>(seconds + 11644473600LL) * 10000000ULL;
    return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
}

std::uint32_t ReadLe32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Applies an extended-timestamp ("UT", 0x5455) extra field, when the entry has
// one: its modification, access and creation times replace the DOS time.
void ApplyExtendedTimestamp(const std::vector<unsigned char>& extra, FILETIME& created,
                            FILETIME& accessed, FILETIME& written) {
    size_t pos = 0;
    // Each extra field is a 2-byte id, a 2-byte size and that many body bytes. A field that runs
    // past the end stops the search with no change.
    while (pos + 4 <= extra.size()) {
        const unsigned id = extra[pos] | (extra[pos + 1] << 8);
        const size_t size = extra[pos + 2] | (extra[pos + 3] << 8);
        const size_t body = pos + 4;
        if (body + size > extra.size()) {
            return;
        }
        // Flag bits 1, 2 and 4 say which of the write, access and creation times follow, in that
        // order. Each time is read only if four bytes remain. Example: a body of 01 followed by
        // four time bytes sets only the write time.
        if (id == 0x5455 && size >= 1) {
            const unsigned flags = extra[body];
            size_t at = body + 1;
            const size_t end = body + size;
            if ((flags & 1) && at + 4 <= end) {
                // The seconds are read as signed 32-bit, so times before 1970 stay negative before
                // the offset is added.
                written = UnixToFileTime(static_cast<std::int32_t>(ReadLe32(&extra[at])));
                at += 4;
            }
            if ((flags & 2) && at + 4 <= end) {
                accessed = UnixToFileTime(static_cast<std::int32_t>(ReadLe32(&extra[at])));
                at += 4;
            }
            if ((flags & 4) && at + 4 <= end) {
                created = UnixToFileTime(static_cast<std::int32_t>(ReadLe32(&extra[at])));
            }
            // Only the first such field is used.
            return;
        }
        pos = body + size;
    }
}

// The low byte holds the DOS attributes: read-only 0x1, hidden 0x2, system 0x4, folder 0x10 and
// archive 0x20.
DWORD EntryAttributes(uLong external) {
    DWORD attributes = FILE_ATTRIBUTE_NORMAL;
    if (external & 0x10) {
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    }
    if (external & 0x20) {
        attributes |= FILE_ATTRIBUTE_ARCHIVE;
    }
    if (external & 0x2) {
        attributes |= FILE_ATTRIBUTE_HIDDEN;
    }
    if (external & 0x4) {
        attributes |= FILE_ATTRIBUTE_SYSTEM;
    }
    // An entry is also read-only when bit 23 is clear: external 0x20 alone becomes archive plus
    // read-only.
    if ((external & 0x1) || !(external & (1u << 23))) {
        attributes |= FILE_ATTRIBUTE_READONLY;
    }
    return attributes;
}

// An entry may only write below the current folder: no absolute name, no drive,
// no parent step. Such names are skipped whole, so nothing lands outside.
bool IsSafeEntryName(std::u16string_view name) {
    // Rejects a leading slash or backslash and a drive prefix such as "C:".
    if (name.empty() || name[0] == u'/' || name[0] == u'\\' ||
        (name.size() > 1 && name[1] == u':')) {
        return false;
    }
    size_t start = 0;
    // The loop runs until start passes the end, so the last segment is checked too. "a/../b" fails
    // at "..", while "a..b" and "..." pass.
    while (start <= name.size()) {
        size_t end = name.find_first_of(u"/\\", start);
        if (end == std::u16string_view::npos) {
            end = name.size();
        }
        if (name.substr(start, end - start) == u"..") {
            return false;
        }
        start = end + 1;
    }
    return true;
}

// Creates every missing level of a relative folder path below the current folder.
void CreateFolderLevels(std::u16string_view folder) {
    // Creates each prefix that ends at a slash or at the end: "a/b/c" makes "a", "a/b" and
    // "a/b/c", relative to the current folder that UnzipToFolder set.
    for (size_t i = 0; i <= folder.size(); ++i) {
        if (i == folder.size() || folder[i] == u'/') {
            if (i == 0) {
                continue;
            }
            std::u16string level(folder.substr(0, i));
            if (!PathFileExistsW(level.c_str())) {
                CreateDirectoryW(level.c_str(), nullptr);
            }
        }
    }
}

void ExtractEntry(unzFile zip) {
    unz_file_info64 info;
    char rawName[1024] = {};
    if (unzGetCurrentFileInfo64(zip, &info, rawName, sizeof rawName, nullptr, 0, nullptr, 0) !=
        UNZ_OK) {
        return;
    }
    // The extra field is fetched by a second call, sized from the first.
    std::vector<unsigned char> extra(info.size_file_extra);
    if (!extra.empty()) {
        unzGetCurrentFileInfo64(zip, nullptr, nullptr, 0, extra.data(),
                                static_cast<uLong>(extra.size()), nullptr, 0);
    }

    WCHAR wideName[MAX_PATH] = {};
    // Entry names are read in the ANSI code page. A name that fails to convert stays empty and is
    // rejected below.
    MultiByteToWideChar(CP_ACP, 0, rawName, -1, wideName, MAX_PATH - 1);
    std::u16string name(wideName);
    // A backslash separates folders in archive names as a slash does.
    for (auto& c : name) {
        if (c == u'\\') {
            c = u'/';
        }
    }
    // A name that IsSafeEntryName rejects is skipped entirely, and no file or folder is made for
    // it.
    if (!IsSafeEntryName(name)) {
        return;
    }

    const DWORD attributes = EntryAttributes(info.external_fa);
    // Folder entries, marked by the DOS folder bit or by bit 30, only create their levels.
    if ((info.external_fa & 0x10) || (info.external_fa & (1u << 30))) {
        CreateFolderLevels(name);
        return;
    }
    // A file's parent levels are created before the file itself.
    const size_t slash = name.rfind(u'/');
    if (slash != std::u16string::npos) {
        CreateFolderLevels(std::u16string_view(name).substr(0, slash));
    }

    if (unzOpenCurrentFile(zip) != UNZ_OK) {
        return;
    }
    // CREATE_ALWAYS replaces an existing file. The entry's attributes, read-only included, are
    // applied at creation, and the returned handle keeps write access.
    HANDLE file =
        CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, attributes, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        unzCloseCurrentFile(zip);
        return;
    }
    std::vector<char> chunk(kChunkSize);
    bool complete = true;
    for (;;) {
        const int read = unzReadCurrentFile(zip, chunk.data(), kChunkSize);
        // A negative count is a read error; zero marks the end of the data.
        if (read < 0) {
            complete = false;
            break;
        }
        if (read == 0) {
            break;
        }
        DWORD written = 0;
        if (!WriteFile(file, chunk.data(), static_cast<DWORD>(read), &written, nullptr) ||
            written != static_cast<DWORD>(read)) {
            complete = false;
            break;
        }
    }
    // A damaged entry (bad data or checksum) must not pass for a complete file.
    if (unzCloseCurrentFile(zip) != UNZ_OK) {
        complete = false;
    }
    // Times are set only on a complete file: the DOS time fills all three, then any UT field
    // replaces some of them.
    if (complete) {
        FILETIME created{};
        DosDateTimeToFileTime(HIWORD(info.dosDate), LOWORD(info.dosDate), &created);
        FILETIME accessed = created;
        FILETIME written = created;
        ApplyExtendedTimestamp(extra, created, accessed, written);
        SetFileTime(file, &created, &accessed, &written);
    }
    CloseHandle(file);
    if (!complete) {
        // The read-only attribute is cleared first, since DeleteFileW fails on a read-only file.
        SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(name.c_str());
    }
}

}  // namespace

bool UnzipToFolder(LPCWSTR archive, LPCWSTR folder) {
    if (archive == nullptr || folder == nullptr || *archive == 0 || *folder == 0) {
        return false;
    }
    // With the PRC Chinese system locale the ANSI code page is used; any other locale converts the
    // folder with code page 936.
    const UINT codePage = GetSystemDefaultLCID() == kChinesePrc ? CP_ACP : kCodePage936;
    char folder8[MAX_PATH * 4] = {};
    // The folder must already exist; it is not created here.
    if (WideCharToMultiByte(codePage, 0, folder, -1, folder8, sizeof folder8, nullptr, nullptr) ==
            0 ||
        !PathFileExistsA(folder8)) {
        return false;
    }
    // All entry names are relative, so the current folder decides where they land. The process's
    // current folder stays changed after return.
    SetCurrentDirectoryW(folder);

    char archive8[MAX_PATH * 4] = {};
    // The archive path is handed to minizip as UTF-8.
    WideCharToMultiByte(CP_UTF8, 0, archive, -1, archive8, sizeof archive8, nullptr, nullptr);
    unzFile zip = unzOpen64(archive8);
    if (zip == nullptr) {
        return false;
    }
    unz_global_info64 global;
    if (unzGetGlobalInfo64(zip, &global) == UNZ_OK) {
        int status = unzGoToFirstFile(zip);
        // Stops after the declared entry count, or as soon as the next entry cannot be reached.
        for (ZPOS64_T i = 0; i < global.number_entry && status == UNZ_OK; ++i) {
            ExtractEntry(zip);
            status = unzGoToNextFile(zip);
        }
    }
    unzClose(zip);
    // Returns true once the archive opened, even when some entries were skipped or failed.
    return true;
}
