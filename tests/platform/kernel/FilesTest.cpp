/*
 * Tests the layer's file API (CreateFileW, ReadFile/WriteFile, find, copy, folders, temp names and
 * the current folder) against the real files it produces. Each test gets a fresh folder named
 * after itself, and Path/WPath build names inside that folder in narrow and wide form. Tests act
 * through the layer and then check the result both through the layer and through POSIX calls and
 * testsupport helpers, such as the mode bits, stat times, file contents and descriptors. Most
 * checks pair a return value with the exact GetLastError code, and many reset the last error
 * first, so a stale code cannot pass.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/platform/kernel/KernelTestUtil.h"
#include "tests/support/TestEnv.h"
#include "platform/api/win.h"

using testsupport::U;
using testsupport::W;

namespace {

// dir_ is set in SetUp, and every path helper depends on it.
class KernelFiles : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // FreshName gives a name of its own to each test's folder, so leftovers from other tests
        // or earlier runs do not interfere.
        dir_ = testsupport::MakeDir(testsupport::FreshName(std::string("files-") + info->name()));
    }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    std::u16string WPath(const std::string& name) const { return W(Path(name)); }

    // A file with content, made read-only through the layer.
    std::u16string MakeReadOnly(const std::string& name, const std::string& content) {
        std::u16string path = WPath(name);
        // CREATE_NEW with no sharing makes this fail if the name already exists.
        HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_READONLY, nullptr);
        EXPECT_NE(h, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        // The handle that created the file writes, although the file is read-only.
        EXPECT_TRUE(
            WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &written, nullptr));
        EXPECT_EQ(written, content.size());
        EXPECT_TRUE(CloseHandle(h));
        return path;
    }

    std::string dir_;
};

// Reads the file through testsupport and not through the layer, so its contents are checked
// independently.
std::string ReadAll(const std::string& path) {
    auto bytes = testsupport::ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

TEST_F(KernelFiles, ReadOnlyIsEnforcedByTheLayerEvenForRoot) {
    std::u16string ro = MakeReadOnly("ro.txt", "keep me");
    // The read-only attribute clears the owner write bit on disk. Since root ignores missing write
    // bits, the refusals below must come from the layer itself.
    EXPECT_EQ(testsupport::ModeOf(Path("ro.txt")) & S_IWUSR, 0u);
    // Only READONLY is reported, with no NORMAL or other bits added.
    EXPECT_EQ(GetFileAttributesW(ro.c_str()), FILE_ATTRIBUTE_READONLY);

    // These cases cover every access and disposition that could write to or truncate the file.
    // Each one must be refused before it changes anything.
    struct Case {
        const char* what;
        DWORD access;
        DWORD disposition;
    } writes[] = {
        {"write, open existing", GENERIC_WRITE, OPEN_EXISTING},
        {"read-write, open always", GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS},
        {"all access", GENERIC_ALL, OPEN_EXISTING},
        {"create always", GENERIC_WRITE, CREATE_ALWAYS},
        {"truncate existing", GENERIC_WRITE, TRUNCATE_EXISTING},
    };
    for (const Case& c : writes) {
        // The last error is cleared first, so only the failing call can set ERROR_ACCESS_DENIED.
        SetLastError(0);
        HANDLE h = CreateFileW(ro.c_str(), c.access, FILE_SHARE_READ, nullptr, c.disposition,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_EQ(h, INVALID_HANDLE_VALUE) << c.what;
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << c.what;
    }

    // Deleting is refused as well as writing.
    EXPECT_FALSE(DeleteFileW(ro.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

    testsupport::WriteText(Path("other.txt"), "other");
    std::u16string other = WPath("other.txt");
    // Copying over the read-only file is refused, and the next check shows its contents are
    // intact.
    EXPECT_FALSE(CopyFileExW(other.c_str(), ro.c_str(), nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(ReadAll(Path("ro.txt")), "keep me");

    // Reading is fine.
    HANDLE h =
        CreateFileW(ro.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    char buffer[32] = {};
    DWORD read = 0;
    EXPECT_TRUE(ReadFile(h, buffer, sizeof buffer, &read, nullptr));
    EXPECT_EQ(std::string(buffer, read), "keep me");
    EXPECT_TRUE(CloseHandle(h));

    // Clearing the attribute makes it deletable again.
    EXPECT_TRUE(SetFileAttributesW(ro.c_str(), FILE_ATTRIBUTE_NORMAL));
    // After the attribute is cleared, the file reports NORMAL.
    EXPECT_EQ(GetFileAttributesW(ro.c_str()), FILE_ATTRIBUTE_NORMAL);
    EXPECT_TRUE(DeleteFileW(ro.c_str()));
    EXPECT_FALSE(testsupport::Exists(Path("ro.txt")));
}

TEST_F(KernelFiles, CreateDispositionsAndTheirLastErrors) {
    testsupport::WriteText(Path("existing"), "12345");
    // One row per name and disposition, with the expected open result, the exact last error, and
    // the contents afterwards.
    struct Case {
        const char* name;
        DWORD disposition;
        bool opens;
        DWORD error;
        // The "existing" rows share one file and run in order. CREATE_ALWAYS comes last among them
        // because it empties "12345" to "". If it ran earlier, the rows after it would see an
        // empty file.
        const char* contentAfter;  // null: the file must not exist afterwards
    } cases[] = {
        {"existing", CREATE_NEW, false, ERROR_FILE_EXISTS, "12345"},
        {"existing", OPEN_ALWAYS, true, ERROR_ALREADY_EXISTS, "12345"},
        {"existing", OPEN_EXISTING, true, ERROR_SUCCESS, "12345"},
        {"existing", CREATE_ALWAYS, true, ERROR_ALREADY_EXISTS, ""},
        {"fresh1", CREATE_NEW, true, ERROR_SUCCESS, ""},
        {"fresh2", CREATE_ALWAYS, true, ERROR_SUCCESS, ""},
        {"fresh3", OPEN_ALWAYS, true, ERROR_SUCCESS, ""},
        {"fresh4", OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND, nullptr},
        {"fresh5", TRUNCATE_EXISTING, false, ERROR_FILE_NOT_FOUND, nullptr},
        {"no-such-folder/x", CREATE_ALWAYS, false, ERROR_PATH_NOT_FOUND, nullptr},
        {"no-such-folder/x", OPEN_EXISTING, false, ERROR_PATH_NOT_FOUND, nullptr},
    };
    for (const Case& c : cases) {
        // The sentinel 12345 proves that rows expecting ERROR_SUCCESS actually had the error
        // cleared by the call. Success also reports ERROR_ALREADY_EXISTS when OPEN_ALWAYS or
        // CREATE_ALWAYS finds the file.
        SetLastError(12345);
        std::u16string path = WPath(c.name);
        HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                               c.disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
        // The disposition is printed as a number, so a failure names both the file and the mode.
        std::string what = std::string(c.name) + " / " + std::to_string(c.disposition);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens) << what;
        EXPECT_EQ(GetLastError(), c.error) << what;
        if (h != INVALID_HANDLE_VALUE) {
            EXPECT_TRUE(CloseHandle(h));
        }
        if (c.contentAfter == nullptr) {
            EXPECT_FALSE(testsupport::Exists(Path(c.name))) << what;
        } else {
            EXPECT_EQ(ReadAll(Path(c.name)), c.contentAfter) << what;
        }
    }
    // A folder is not a file.
    HANDLE h = CreateFileW(W(dir_).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    // Opening a folder fails with ERROR_ACCESS_DENIED and not with a not-found error.
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(KernelFiles, ReadWriteSizeAndHandleLifetime) {
    std::u16string path = WPath("data.bin");
    // GENERIC_ALL with no sharing allows both reading and writing through this one handle.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_ALL, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    const char bytes[] =
        "\xFF\xFE"
        "a\0b\0";
    DWORD written = 0;
    // The length 6 is given explicitly because the literal contains zero bytes and also carries
    // its own terminator, so its sizeof is 7.
    EXPECT_TRUE(WriteFile(h, bytes, 6, &written, nullptr));
    EXPECT_EQ(written, 6u);
    EXPECT_TRUE(FlushFileBuffers(h));
    // The high word starts at 99 so the check proves the call wrote 0 into it.
    DWORD high = 99;
    EXPECT_EQ(GetFileSize(h, &high), 6u);
    EXPECT_EQ(high, 0u);
    // The bytes on disk must match exactly, zero bytes included, so the data is written without
    // any text conversion.
    EXPECT_EQ(testsupport::ReadBytes(Path("data.bin")),
              (std::vector<unsigned char>{0xFF, 0xFE, 'a', 0, 'b', 0}));

    // The descriptor behind the handle is not inherited by started programs.
    int fd = testsupport::DescriptorFor(Path("data.bin"));
    // DescriptorFor finds the descriptor open on this path, and -1 means there is none.
    ASSERT_GE(fd, 0);
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);

    EXPECT_TRUE(CloseHandle(h));
    // Closing the handle closes its descriptor too.
    EXPECT_EQ(testsupport::DescriptorFor(Path("data.bin")), -1);
    // A second close fails with ERROR_INVALID_HANDLE, and so does any later use of the handle.
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    DWORD read = 0;
    char c;
    // Reading through the closed handle fails the same way.
    EXPECT_FALSE(ReadFile(h, &c, 1, &read, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // Null and INVALID_HANDLE_VALUE are both refused.
    EXPECT_FALSE(CloseHandle(nullptr));
    EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));

    // A handle opened for reading only does not write.
    h = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // A handle opened for GENERIC_READ refuses to write, with ERROR_ACCESS_DENIED.
    EXPECT_FALSE(WriteFile(h, "x", 1, &written, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // A file handle is no find handle.
    EXPECT_FALSE(FindClose(h));
    // The handle is still valid afterwards and closes normally.
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_TRUE(CloseHandle(h));
}

TEST_F(KernelFiles, SetFileTimeFromDosTimeIsVisibleInStat) {
    // 2010-04-15 13:45:30, taken as it is (no time-zone conversion).
    const WORD date = static_cast<WORD>(((2010 - 1980) << 9) | (4 << 5) | 15);
    // In DOS format, the date puts year−1980 at bit 9, the month at bit 5 and the day at bit 0.
    // The time puts hours at bit 11, minutes at bit 5 and seconds/2 at bit 0. Here that gives
    // 15360+128+15 = 15503 and 26624+1440+15 = 28079.
    const WORD time = static_cast<WORD>((13 << 11) | (45 << 5) | (30 / 2));
    FILETIME ft{};
    ASSERT_TRUE(DosDateTimeToFileTime(date, time, &ft));
    // The high and low halves are joined into one 64-bit count of 100-ns ticks.
    const unsigned long long ticks =
        (static_cast<unsigned long long>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    struct tm tm {};
    // tm_year counts from 1900 and tm_mon from 0, so 110 and 3 mean 2010 and April. timegm reads
    // the time as UTC.
    tm.tm_year = 110;
    tm.tm_mon = 3;
    tm.tm_mday = 15;
    tm.tm_hour = 13;
    tm.tm_min = 45;
    tm.tm_sec = 30;
    const time_t expected = timegm(&tm);
    // Seconds are scaled to 100-ns ticks (×10,000,000) and then shifted by the fixed offset
    // between the two counts.
    EXPECT_EQ(ticks,
              static_cast<unsigned long long>(expected) * 10000000ULL + 116444736000000000ULL);

    std::u16string path = WPath("stamped");
    // The file is created read-only. SetFileTime still works through the handle that created it.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(SetFileTime(h, &ft, &ft, &ft));
    EXPECT_TRUE(CloseHandle(h));
    struct stat st {};
    ASSERT_EQ(stat(Path("stamped").c_str(), &st), 0);
    // The stored time shows up unchanged in stat, with no time-zone shift.
    EXPECT_EQ(st.st_mtime, expected);
    EXPECT_EQ(st.st_atime, expected);

    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileW(path.c_str(), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    EXPECT_EQ(data.ftLastWriteTime.dwLowDateTime, ft.dwLowDateTime);
    EXPECT_EQ(data.ftLastWriteTime.dwHighDateTime, ft.dwHighDateTime);
    // ARCHIVE was requested at creation but is not reported, only READONLY.
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(FindClose(find));

    // Invalid DOS values are refused.
    EXPECT_FALSE(DosDateTimeToFileTime(static_cast<WORD>((30 << 9) | (13 << 5) | 1), 0, &ft));
}

// Creates a.txt, b.TXT, noext, the folder sub and a non-ASCII file in sub, then lists them with
// wildcard patterns through the find API.
TEST_F(KernelFiles, FindListsWithThePlatformsPatterns) {
    testsupport::WriteText(Path("a.txt"), "abc");
    testsupport::WriteText(Path("b.TXT"), "");
    testsupport::WriteText(Path("noext"), "");
    mkdir(Path("sub").c_str(), 0700);
    testsupport::WriteText(Path("sub/Übersicht.ini"), "");

    // Relative patterns are resolved under the test folder, while patterns starting with '/' are
    // used as given. When nothing is found, the error code is returned as a single entry.
    auto list = [this](const std::string& pattern) {
        std::vector<std::string> names;
        WIN32_FIND_DATAW data{};
        std::u16string wanted = W(pattern.empty() || pattern[0] != '/' ? Path(pattern) : pattern);
        HANDLE h = FindFirstFileW(wanted.c_str(), &data);
        if (h == INVALID_HANDLE_VALUE) {
            names.push_back("error " + std::to_string(GetLastError()));
            return names;
        }
        do {
            std::string name = U(data.cFileName);
            // A trailing '/' marks folders, which also tells "." and ".." apart from files.
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                name += "/";
            }
            if (name == "a.txt") {
                EXPECT_EQ(data.nFileSizeLow, 3u);
            }
            names.push_back(name);
        } while (FindNextFileW(h, &data));
        // The loop must end because the listing is used up, not because of some other failure.
        EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
        EXPECT_TRUE(FindClose(h));
        // The result is sorted because the order of the find results is not fixed.
        std::sort(names.begin(), names.end());
        return names;
    };
    using V = std::vector<std::string>;
    // "*.*" matches names without a dot too, such as noext, and it lists "." and "..".
    EXPECT_EQ(list("*.*"), (V{"../", "./", "a.txt", "b.TXT", "noext", "sub/"}));
    EXPECT_EQ(list("*"), (V{"../", "./", "a.txt", "b.TXT", "noext", "sub/"}));
    // Matching ignores case, so "*.txt" also finds b.TXT, and "?" stands for exactly one
    // character.
    EXPECT_EQ(list("*.txt"), (V{"a.txt", "b.TXT"}));
    EXPECT_EQ(list("?.txt"), (V{"a.txt", "b.TXT"}));
    EXPECT_EQ(list("n?ext"), (V{"noext"}));
    EXPECT_EQ(list("a.txt"), (V{"a.txt"}));
    // Case is ignored beyond ASCII too: "ü" and "INI" match "Übersicht.ini".
    EXPECT_EQ(list("sub/ü*.INI"), (V{"Übersicht.ini"}));
    // A pattern that matches nothing gives ERROR_FILE_NOT_FOUND. A missing folder gives
    // ERROR_PATH_NOT_FOUND.
    EXPECT_EQ(list("*.png"), (V{"error " + std::to_string(ERROR_FILE_NOT_FOUND)}));
    EXPECT_EQ(list("missing/*.*"), (V{"error " + std::to_string(ERROR_PATH_NOT_FOUND)}));
}

TEST_F(KernelFiles, CopyOverwritesUnlessToldNot) {
    testsupport::WriteText(Path("src"), "new content");
    testsupport::WriteText(Path("dst"), "old");
    std::u16string src = WPath("src");
    std::u16string dst = WPath("dst");
    // With COPY_FILE_FAIL_IF_EXISTS the copy is refused and the target keeps its old contents.
    EXPECT_FALSE(
        CopyFileExW(src.c_str(), dst.c_str(), nullptr, nullptr, nullptr, COPY_FILE_FAIL_IF_EXISTS));
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    EXPECT_EQ(ReadAll(Path("dst")), "old");
    // Without flags, the copy replaces the existing target.
    EXPECT_TRUE(CopyFileExW(src.c_str(), dst.c_str(), nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(ReadAll(Path("dst")), "new content");
    std::u16string fresh = WPath("fresh");
    EXPECT_TRUE(CopyFileExW(src.c_str(), fresh.c_str(), nullptr, nullptr, nullptr,
                            COPY_FILE_FAIL_IF_EXISTS));
    EXPECT_EQ(ReadAll(Path("fresh")), "new content");
    // Copying a file onto itself must not destroy it.
    EXPECT_FALSE(CopyFileExW(src.c_str(), src.c_str(), nullptr, nullptr, nullptr, 0));
    // The failed self-copy leaves the source intact.
    EXPECT_EQ(ReadAll(Path("src")), "new content");
    std::u16string missing = WPath("missing");
    // A missing source fails with ERROR_FILE_NOT_FOUND.
    EXPECT_FALSE(CopyFileExW(missing.c_str(), dst.c_str(), nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(KernelFiles, FoldersAreCreatedOneLevelAndRemovedWhenEmpty) {
    std::u16string a = WPath("a");
    std::u16string deep = WPath("x/y");
    EXPECT_TRUE(CreateDirectoryW(a.c_str(), nullptr));
    // New folders get mode 0700.
    EXPECT_EQ(testsupport::ModeOf(Path("a")) & 0777, 0700u);
    EXPECT_EQ(GetFileAttributesW(a.c_str()), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_FALSE(CreateDirectoryW(a.c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    // Only the last level is created: since x is missing, x/y fails with ERROR_PATH_NOT_FOUND.
    EXPECT_FALSE(CreateDirectoryW(deep.c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

    testsupport::WriteText(Path("a/file"), "x");
    // A folder that still holds a file is not removed.
    EXPECT_FALSE(RemoveDirectoryW(a.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
    std::u16string file = WPath("a/file");
    // Each call refuses the wrong kind: RemoveDirectoryW will not remove a file, and DeleteFileW
    // will not delete a folder.
    EXPECT_FALSE(RemoveDirectoryW(file.c_str()));
    EXPECT_FALSE(DeleteFileW(a.c_str()));
    EXPECT_TRUE(DeleteFileW(file.c_str()));
    EXPECT_TRUE(RemoveDirectoryW(a.c_str()));
    // Once the folder is removed, its attributes come back invalid with ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(GetFileAttributesW(a.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // A name inside the removed folder fails with ERROR_PATH_NOT_FOUND, because its parent is what
    // is missing.
    EXPECT_FALSE(DeleteFileW(file.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(KernelFiles, TempFileNamesAreUniqueAndCreated) {
    std::u16string folder = W(dir_);
    std::set<std::u16string> names;
    // Only the first three characters of the prefix are used, followed by one to four upper-case
    // hex digits. So "~DFLONG" gives names like ~DF1A.tmp.
    const std::regex shape(R"(~DF[0-9A-F]{1,4}\.tmp)");
    for (int i = 0; i < 200; ++i) {
        WCHAR name[MAX_PATH] = {};
        // A unique number of 0 makes the call pick a free name and create the file.
        UINT n = GetTempFileNameW(folder.c_str(), u"~DFLONG", 0, name);
        ASSERT_NE(n, 0u);
        std::string path = U(name);
        ASSERT_EQ(path.substr(0, dir_.size() + 1), dir_ + "/");
        EXPECT_TRUE(std::regex_match(path.substr(dir_.size() + 1), shape)) << path;
        EXPECT_TRUE(testsupport::Exists(path));
        EXPECT_TRUE(testsupport::ReadBytes(path).empty());
        // The set catches a repeat within the 200 names, and each created file must be empty.
        EXPECT_TRUE(names.insert(name).second) << path;
    }
    // With a number given, the name is only formed.
    WCHAR name[MAX_PATH] = {};
    // A nonzero number is returned as given and formatted as hex: 0x2A gives "ab2A.tmp". The
    // trailing '/' on the folder is not doubled in the result.
    EXPECT_EQ(GetTempFileNameW((folder + u"/").c_str(), u"ab", 0x2A, name), 0x2Au);
    EXPECT_EQ(U(name), dir_ + "/ab2A.tmp");
    EXPECT_FALSE(testsupport::Exists(dir_ + "/ab2A.tmp"));
    // A folder that does not exist gives 0.
    EXPECT_EQ(GetTempFileNameW(WPath("missing").c_str(), u"~DF", 0, name), 0u);
}

TEST_F(KernelFiles, TempPathFollowsTmpdirElseAPrivateCacheFolder) {
    // The test depends on TMPDIR being set, and later on XDG_CACHE_HOME, in the environment it
    // runs in.
    const std::string saved = getenv("TMPDIR");
    WCHAR buffer[MAX_PATH];
    DWORD n = GetTempPathW(MAX_PATH, buffer);
    EXPECT_EQ(U(buffer), saved + "/");
    // The count is in characters and excludes the terminator: the value plus the trailing '/'.
    EXPECT_EQ(n, saved.size() + 1);
    // Too small: nothing written, the size needed returned.
    WCHAR small[4] = {u'x', 0, 0, 0};
    // When the buffer is too small, the result is the size needed including the terminator, one
    // more than on success, and the buffer is left as it was.
    EXPECT_EQ(GetTempPathW(4, small), saved.size() + 2);
    EXPECT_EQ(small[0], u'x');

    // Without TMPDIR, the fallback is a tmp folder under the cache home.
    unsetenv("TMPDIR");
    const std::string cache = getenv("XDG_CACHE_HOME");
    n = GetTempPathW(MAX_PATH, buffer);
    // TMPDIR is restored right after the call and before any check, so a failed check cannot leave
    // it unset for later tests.
    setenv("TMPDIR", saved.c_str(), 1);
    EXPECT_EQ(U(buffer), cache + "/tmp/");
    // The fallback folder is created with mode 0700.
    EXPECT_EQ(testsupport::ModeOf(cache + "/tmp") & 0777, 0700u);

    // A TMPDIR that is missing or not a folder is not used.
    testsupport::WriteText(Path("plain-file"), "x");
    // A missing folder or a plain file in TMPDIR falls back to the cache folder.
    for (const std::string& stale : {Path("no-such-folder"), Path("plain-file")}) {
        setenv("TMPDIR", stale.c_str(), 1);
        GetTempPathW(MAX_PATH, buffer);
        EXPECT_EQ(U(buffer), cache + "/tmp/") << stale;
        // The missing folder named in TMPDIR is not created in passing.
        EXPECT_FALSE(testsupport::Exists(Path("no-such-folder")));
    }
    setenv("TMPDIR", saved.c_str(), 1);
}

// The original folder is saved first and set back at the end, so later tests resolve relative
// names as before.
TEST_F(KernelFiles, CurrentFolder) {
    WCHAR before[MAX_PATH];
    ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, before), 0u);
    std::u16string folder = W(dir_);
    EXPECT_TRUE(SetCurrentDirectoryW(folder.c_str()));
    WCHAR now[MAX_PATH];
    // The length returned excludes the terminator and equals the folder's length.
    EXPECT_EQ(GetCurrentDirectoryW(MAX_PATH, now), folder.size());
    EXPECT_EQ(std::u16string(now), folder);
    // Relative names resolve below it.
    HANDLE h = CreateFileW(u"rel.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    EXPECT_TRUE(testsupport::Exists(Path("rel.txt")));
    // A path whose parent is missing is refused with ERROR_PATH_NOT_FOUND, and the current folder
    // stays where it was.
    EXPECT_FALSE(SetCurrentDirectoryW(WPath("missing/deeper").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_TRUE(SetCurrentDirectoryW(before));
}

}  // namespace
