/*
 * Tests shell-level calls: path editing and existence checks, special folders mapped onto the XDG
 * layout, command-line splitting, and starting programs with ShellExecuteExW and ShellExecuteW.
 * The ShellExecute fixture gives each test a fresh working folder, plus a Start helper that runs
 * /bin/sh there and returns its process handle. The started shell reports back through files
 * written as ".part" and then moved, so reads see whole contents, and it waits on a fifo that
 * Release writes to. The checks on process handles cover waiting, exit codes, reaping after close,
 * and not passing the parent's descriptors on.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/api/win.h"
#include "tests/platform/kernel/KernelTestUtil.h"
#include "platform/shell/CommandLine.h"
#include "tests/support/TestEnv.h"

using testsupport::U;
using testsupport::W;

namespace {

TEST(ShellPaths, RemoveFileSpecAndAppend) {
    struct {
        const char16_t* in;
        const char16_t* out;
        BOOL result;
    } removes[] = {
        {u"/opt/tavrel/AppTavrel", u"/opt/tavrel", TRUE},
        {u"/AppTavrel", u"/", TRUE},
        {u"/", u"/", FALSE},
        {u"AppTavrel", u"", TRUE},
        {u"/a/b/", u"/a/b", TRUE},
    };
    // The last part and its slash are removed. The root stays "/" and returns FALSE because
    // nothing changed. A bare name becomes empty. A trailing slash alone is removed, leaving
    // "/a/b".
    for (const auto& c : removes) {
        WCHAR buffer[MAX_PATH];
        platform::CopyToBuffer(buffer, MAX_PATH, c.in);
        EXPECT_EQ(PathRemoveFileSpecW(buffer), c.result) << U(c.in);
        EXPECT_EQ(std::u16string(buffer), c.out) << U(c.in);
    }
    struct {
        const char16_t* path;
        const char16_t* more;
        const char16_t* out;
    } appends[] = {
        {u"/d/update", u"update_local.dat", u"/d/update/update_local.dat"},
        {u"/d/update/", u"x", u"/d/update/x"},
        {u"/d/update", u"/x", u"/d/update/x"},
        {u"/", u"x", u"/x"},
        {u"", u"x", u"x"},
    };
    // Exactly one slash joins the parts, whether the base ends in one or the addition starts with
    // one; an empty base gives the addition alone.
    for (const auto& c : appends) {
        WCHAR buffer[MAX_PATH];
        platform::CopyToBuffer(buffer, MAX_PATH, c.path);
        EXPECT_TRUE(PathAppendW(buffer, c.more));
        EXPECT_EQ(std::u16string(buffer), c.out);
    }
    WCHAR full[MAX_PATH];
    // 250 characters, a slash and ten more make 261 plus the terminator, which exceeds MAX_PATH.
    // So the append fails and leaves the buffer at 250.
    platform::CopyToBuffer(full, MAX_PATH, std::u16string(250, u'a'));
    EXPECT_FALSE(PathAppendW(full, u"0123456789"));
    EXPECT_EQ(platform::StrLen(full), 250u);

    std::string file = testsupport::MakeDir(testsupport::FreshName("shell-paths")) + "/f";
    testsupport::WriteText(file, "");
    EXPECT_TRUE(PathFileExistsW(W(file).c_str()));
    EXPECT_TRUE(PathFileExistsA(file.c_str()));
    EXPECT_FALSE(PathFileExistsW(W(file + "x").c_str()));
    EXPECT_FALSE(PathFileExistsA(""));
}

TEST(ShellFolders, FollowTheXdgLayout) {
    const std::string home = getenv("HOME");
    const std::string config = getenv("XDG_CONFIG_HOME");
    WCHAR path[MAX_PATH];
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, path), S_OK);
    EXPECT_EQ(U(path), config);

    // Desktop: user-dirs.dirs, else ~/Desktop.
    std::string dirs = config + "/user-dirs.dirs";
    // Removing user-dirs.dirs and an empty ~/Desktop starts from the fallback case.
    unlink(dirs.c_str());
    rmdir((home + "/Desktop").c_str());
    // With create FALSE and no folder, the call fails yet still writes ~/Desktop into path. With
    // TRUE it creates the folder.
    EXPECT_FALSE(SHGetSpecialFolderPathW(nullptr, path, CSIDL_DESKTOPDIRECTORY, FALSE));
    EXPECT_EQ(U(path), home + "/Desktop");
    EXPECT_TRUE(SHGetSpecialFolderPathW(nullptr, path, CSIDL_DESKTOPDIRECTORY, TRUE));
    EXPECT_TRUE(testsupport::Exists(home + "/Desktop"));
    // $HOME in the file is expanded; comment lines and other keys do not affect the desktop entry.
    testsupport::WriteText(
        dirs, "# comment\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\nXDG_DESKTOP_DIR=\"$HOME/桌面\"\n");
    mkdir((home + "/桌面").c_str(), 0700);
    EXPECT_TRUE(SHGetSpecialFolderPathW(nullptr, path, CSIDL_DESKTOPDIRECTORY, FALSE));
    EXPECT_EQ(U(path), home + "/桌面");
    // An absolute value is used as written, and CSIDL_FLAG_CREATE makes the folder.
    testsupport::WriteText(dirs, "XDG_DESKTOP_DIR=\"" + home + "/abs\"\n");
    EXPECT_EQ(
        SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY | CSIDL_FLAG_CREATE, nullptr, 0, path),
        S_OK);
    EXPECT_EQ(U(path), home + "/abs");
    EXPECT_TRUE(testsupport::Exists(home + "/abs"));
    unlink(dirs.c_str());

    // Common programs: "applications" under the first data folder.
    const std::string savedData = getenv("XDG_DATA_DIRS");
    // With several data folders only the first is used. The result is S_FALSE here, yet the path
    // is still written.
    setenv("XDG_DATA_DIRS", (savedData + ":/usr/share").c_str(), 1);
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_COMMON_PROGRAMS, nullptr, 0, path), S_FALSE);
    EXPECT_EQ(U(path), savedData + "/applications");
    // With XDG_DATA_DIRS unset, the first default data folder, /usr/local/share, is used. The
    // saved value is restored before the check.
    unsetenv("XDG_DATA_DIRS");
    SHGetFolderPathW(nullptr, CSIDL_COMMON_PROGRAMS, nullptr, 0, path);
    setenv("XDG_DATA_DIRS", savedData.c_str(), 1);
    EXPECT_EQ(U(path), "/usr/local/share/applications");

    // An unknown folder id gives E_INVALIDARG.
    EXPECT_EQ(SHGetFolderPathW(nullptr, 0x7F, nullptr, 0, path), E_INVALIDARG);
}

TEST(ShellCommandLine, SplitsByThePlatformsRules) {
    using V = std::vector<std::u16string>;
    struct {
        const char16_t* line;
        V args;
    } cases[] = {
        {u"/S {/run=forceUpdate}", V{u"/S", u"{/run=forceUpdate}"}},
        {u"  a \t b  ", V{u"a", u"b"}},
        {u"\"a b\" c", V{u"a b", u"c"}},
        {u"x\"y z\"w", V{u"xy zw"}},
        {uR"(a\"b)", V{u"a\"b"}},
        {uR"(a\\"b c")", V{uR"(a\b c)"}},
        {uR"(a\\\"b)", V{uR"(a\"b)"}},
        {uR"(C:\dir\file a\\b)", V{uR"(C:\dir\file)", uR"(a\\b)"}},
        {u"\"\" x", V{u"", u"x"}},
        {u"\"a\"\"b\"", V{u"a\"b"}},
        {u"\"unterminated arg", V{u"unterminated arg"}},
        {u"", V{}},
    };
    // Backslashes are literal unless a quote follows. 2n of them before a quote give n, and the
    // quote toggles quoting: a\\"b c" gives a\b c. 2n+1 give n and a literal quote: a\\\"b gives
    // a\"b. Inside quotes, "" gives one quote. An open quote runs to the end, and an empty line
    // gives no arguments.
    for (const auto& c : cases) {
        EXPECT_EQ(platform::shell::SplitCommandLine(c.line), c.args) << U(c.line);
    }
}

class ShellExecute : public ::testing::Test {
protected:
    void SetUp() override {
        // The test name and a counter give each run a fresh folder.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = testsupport::MakeDir(testsupport::FreshName(std::string("exec-") + info->name()));
    }

    HANDLE Start(const std::u16string& parameters, BOOL* ok = nullptr) {
        SHELLEXECUTEINFOW info{};
        info.cbSize = sizeof info;
        // SEE_MASK_NOCLOSEPROCESS asks for hProcess.
        info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
        info.lpFile = u"/bin/sh";
        info.lpParameters = parameters.c_str();
        // lpDirectory points into folder, which must live until ShellExecuteExW returns.
        std::u16string folder = W(dir_);
        info.lpDirectory = folder.c_str();
        info.nShow = 5;
        BOOL result = ShellExecuteExW(&info);
        if (ok != nullptr) {
            *ok = result;
        }
        EXPECT_TRUE(result);
        // A value above 32 in hInstApp means success.
        EXPECT_GT(reinterpret_cast<INT_PTR>(info.hInstApp), 32);
        return info.hProcess;
    }

    // Lets a child blocked on reading the fifo go on.
    void Release(const std::string& fifo) {
        int fd = -1;
        ASSERT_TRUE(testsupport::WaitUntil([&] {
            // A non-blocking open for writing fails with ENXIO while no reader has the fifo open.
            // So the loop retries until the child opens it, and stops on any other result, which
            // the next assert reports.
            fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            return fd >= 0 || errno != ENXIO;
        }));
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, "go\n", 3), 3);
        close(fd);
    }

    static bool Gone(pid_t pid) {
        // Reaped: no process; a zombie would show state Z in its stat line.
        std::string stat = testsupport::ReadText("/proc/" + std::to_string(pid) + "/stat");
        // A zombie still has a stat file, so an empty read means the process has been reaped.
        return stat.empty();
    }

    std::string dir_;
};

TEST_F(ShellExecute, ProgramWithQuotedArgumentsInItsWorkingFolder) {
    // The splitting rules apply: "a b" is one argument, c\"d gives c"d, and "" gives an empty one.
    // With sh -c, "sh" becomes $0, so printf sees four arguments.
    HANDLE h = Start(uR"(-c "printf '[%s]' \"$@\" > args.txt; exit 7" sh "a b" c\"d "" 中文)");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(WaitForSingleObject(h, 60000), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(h, &code));
    EXPECT_EQ(code, 7u);
    EXPECT_EQ(testsupport::ReadText(dir_ + "/args.txt"), "[a b][c\"d][][中文]");
    EXPECT_TRUE(CloseHandle(h));
}

TEST_F(ShellExecute, RunningProcessTimesOutThenEnds) {
    ASSERT_EQ(mkfifo((dir_ + "/fifo").c_str(), 0600), 0);
    // The shell blocks reading the fifo, so it is still running during the checks below.
    HANDLE h = Start(u"-c \"read line < fifo; exit 4\"");
    ASSERT_NE(h, nullptr);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(h, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(h, 50), WAIT_TIMEOUT);
    Release(dir_ + "/fifo");
    EXPECT_EQ(WaitForSingleObject(h, 60000), WAIT_OBJECT_0);
    EXPECT_TRUE(GetExitCodeProcess(h, &code));
    EXPECT_EQ(code, 4u);
    EXPECT_TRUE(CloseHandle(h));
}

TEST_F(ShellExecute, NoZombieWhenTheHandleIsClosedWithoutWaiting) {
    ASSERT_EQ(mkfifo((dir_ + "/fifo").c_str(), 0600), 0);
    // Closed while the child still runs.
    HANDLE h = Start(u"-c \"echo $$ > pid1; read line < fifo\"");
    ASSERT_TRUE(
        testsupport::WaitUntil([&] { return !testsupport::ReadText(dir_ + "/pid1").empty(); }));
    // $$ is the pid of the started shell itself.
    pid_t running = std::atoi(testsupport::ReadText(dir_ + "/pid1").c_str());
    // Closing the handle while the child runs must still lead to the child being reaped once it
    // exits.
    EXPECT_TRUE(CloseHandle(h));
    Release(dir_ + "/fifo");
    EXPECT_TRUE(testsupport::WaitUntil([&] { return Gone(running); })) << "child left as a zombie";

    // Closed after the child ended on its own.
    h = Start(u"-c \"echo $$ > pid2.part; mv pid2.part pid2\"");
    ASSERT_TRUE(testsupport::WaitUntil([&] { return testsupport::Exists(dir_ + "/pid2"); }));
    pid_t ended = std::atoi(testsupport::ReadText(dir_ + "/pid2").c_str());
    // Waiting for state Z after the command name makes the close below happen after the child
    // ended, so the close itself must reap it.
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        std::string stat = testsupport::ReadText("/proc/" + std::to_string(ended) + "/stat");
        return stat.find(") Z ") != std::string::npos;
    }));
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return Gone(ended); })) << "child left as a zombie";

    // Started without asking for a handle.
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.lpFile = u"/bin/sh";
    // No working folder is set here, so the command uses absolute paths.
    std::u16string params = u"-c \"echo $$ > " + W(dir_) + u"/pid3.part; mv " + W(dir_) +
                            u"/pid3.part " + W(dir_) + u"/pid3\"";
    info.lpParameters = params.c_str();
    ASSERT_TRUE(ShellExecuteExW(&info));
    EXPECT_EQ(info.hProcess, nullptr);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return testsupport::Exists(dir_ + "/pid3"); }));
    pid_t unheld = std::atoi(testsupport::ReadText(dir_ + "/pid3").c_str());
    EXPECT_TRUE(testsupport::WaitUntil([&] { return Gone(unheld); })) << "child left as a zombie";
}

TEST_F(ShellExecute, StartedProgramsInheritNeitherFilesNorTheMutexLock) {
    std::u16string data = W(dir_ + "/open-data");
    HANDLE file = CreateFileW(data.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    HANDLE mutex = CreateMutexW(nullptr, FALSE, u"Tavrel_inherit_check");
    ASSERT_NE(mutex, nullptr);
    HANDLE h =
        Start(u"-c \"for f in /proc/$$/fd/*; do readlink $f; done > fds.part; mv fds.part fds\"");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(WaitForSingleObject(h, 60000), WAIT_OBJECT_0);
    std::string fds = testsupport::ReadText(dir_ + "/fds");
    EXPECT_FALSE(fds.empty());
    EXPECT_EQ(fds.find("open-data"), std::string::npos) << fds;
    EXPECT_EQ(fds.find("Tavrel_inherit_check"), std::string::npos) << fds;
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_TRUE(CloseHandle(file));
    EXPECT_TRUE(CloseHandle(mutex));
}

TEST_F(ShellExecute, MissingProgramFailsQuietly) {
    // A missing folder gives ERROR_PATH_NOT_FOUND. A missing file in an existing folder, or a bare
    // name not found, gives ERROR_FILE_NOT_FOUND.
    struct {
        const char16_t* file;
        DWORD error;
    } cases[] = {
        {u"/nonexistent-folder/XvoUpdate_.exe", ERROR_PATH_NOT_FOUND},
        {u"/tmp/no-such-updater-for-tavrel.exe", ERROR_FILE_NOT_FOUND},
        {u"no-such-program-for-tavrel", ERROR_FILE_NOT_FOUND},
    };
    for (const auto& c : cases) {
        SHELLEXECUTEINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
        info.lpFile = c.file;
        info.lpParameters = u"/S {/run=manualUpdate}";
        info.nShow = 5;
        SetLastError(0);
        EXPECT_FALSE(ShellExecuteExW(&info)) << U(c.file);
        EXPECT_EQ(GetLastError(), c.error) << U(c.file);
        EXPECT_EQ(info.hProcess, nullptr);
        EXPECT_LE(reinterpret_cast<INT_PTR>(info.hInstApp), 32);
    }
    // A downloaded file without execute permission is not run, nor opened some other way.
    std::string plain = dir_ + "/XvoUpdate_.exe";
    // Had it run, the script would have created "ran"; the call must fail with ERROR_ACCESS_DENIED
    // instead.
    testsupport::WriteText(plain, "#!/bin/sh\ntouch ran\n");
    std::u16string plainW = W(plain);
    SHELLEXECUTEINFOW notExecutable{};
    notExecutable.cbSize = sizeof notExecutable;
    notExecutable.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    notExecutable.lpFile = plainW.c_str();
    EXPECT_FALSE(ShellExecuteExW(&notExecutable));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(notExecutable.hProcess, nullptr);

    SHELLEXECUTEINFOW bad{};
    // A cbSize that does not match the struct is refused as an invalid parameter.
    bad.cbSize = 12;
    bad.lpFile = u"/bin/true";
    EXPECT_FALSE(ShellExecuteExW(&bad));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(ShellExecute, AddressesGoToTheConfiguredOpener) {
    std::string opener = dir_ + "/opener";
    std::string seen = dir_ + "/opened";
    // The opener writes its first argument to a file through ".part" and mv, so the wait below
    // sees the whole text.
    testsupport::WriteText(opener, "#!/bin/sh\nprintf '%s' \"$1\" > '" + seen + ".part'; mv '" +
                                       seen + ".part' '" + seen + "'\n");
    chmod(opener.c_str(), 0755);
    // TAVREL_URL_OPENER names the program that opens addresses.
    setenv("TAVREL_URL_OPENER", opener.c_str(), 1);
    // Shell metacharacters reach the opener untouched: no shell is in between.
    const char16_t* address = u"http://127.0.0.1:8470/forum.php?mod=forumdisplay&fid=56;echo $HOME";
    HINSTANCE result = ShellExecuteW(nullptr, u"open", address, nullptr, nullptr, 1);
    EXPECT_GT(reinterpret_cast<INT_PTR>(result), 32);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return testsupport::Exists(seen); }));
    EXPECT_EQ(testsupport::ReadText(seen), U(address));

    setenv("TAVREL_URL_OPENER", (dir_ + "/missing-opener").c_str(), 1);
    // A missing opener makes ShellExecuteW return 32 or less.
    result = ShellExecuteW(nullptr, u"open", u"http://127.0.0.1/", nullptr, nullptr, 1);
    EXPECT_LE(reinterpret_cast<INT_PTR>(result), 32);
    unsetenv("TAVREL_URL_OPENER");
}

}  // namespace
