/*
 * Tests the program's path setup and file helpers against the folders named by XDG_CONFIG_HOME and
 * TMPDIR. Each test starts with InitAppPaths, which fills the global AppPaths and creates the
 * data, update, config and page folders. Later calls read and write through those paths: the
 * settings file's DecodeResource key, UTF-16 text files, folder emptying, temporary file names and
 * launching another program. Paths go to and from UTF-8 with FromUtf8 and ToUtf8.
 */
#include "base/AppPaths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>

#include "tests/support/TestEnv.h"

using platform::FromUtf8;
using platform::ToUtf8;
using testsupport::Exists;
using testsupport::ReadBytes;

namespace {

// Expects the named variable to be set; the tests below use it for XDG_CONFIG_HOME and TMPDIR.
std::string Env(const char* name) {
    return std::getenv(name);
}

class AppPathsTest : public ::testing::Test {
protected:
    // Every test runs InitAppPaths first, so AppPaths holds this environment's paths and the
    // folders exist before the test body runs.
    void SetUp() override { InitAppPaths(); }
    // The settings file path as UTF-8, for comparing and for the file helpers.
    std::string Settings() const { return ToUtf8(AppPaths.szSettingsFile); }
};

TEST_F(AppPathsTest, FirstStartCreatesTheFoldersButNoFiles) {
    // The data folder is AppTavrel under XDG_CONFIG_HOME; the settings file, config folder and
    // update marker all sit below it.
    const std::string data = Env("XDG_CONFIG_HOME") + "/AppTavrel";
    EXPECT_EQ(ToUtf8(AppPaths.szDataFolder), data);
    EXPECT_EQ(Settings(), data + "/App.dat");
    EXPECT_EQ(ToUtf8(AppPaths.szDataConfigFolder), data + "/config");
    // The page folder lives under TMPDIR, not under the data folder.
    EXPECT_EQ(ToUtf8(AppPaths.szPageFolder), Env("TMPDIR") + "/AppTavrel/config");
    EXPECT_EQ(ToUtf8(AppPaths.szUpdateMarker), data + "/update/update_local.dat");
    // The module folder must be a prefix of the module's own path, followed by a slash.
    EXPECT_EQ(ToUtf8(AppPaths.szModuleFolder) + "/",
              ToUtf8(GetModulePath()).substr(0, ToUtf8(AppPaths.szModuleFolder).size() + 1));

    // InitAppPaths must have made all four folders, each as a directory.
    for (const std::string& folder :
         {data, data + "/update", data + "/config", Env("TMPDIR") + "/AppTavrel/config"}) {
        struct stat st;
        ASSERT_EQ(stat(folder.c_str(), &st), 0) << folder;
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << folder;
    }
    // Neither the settings file nor the update marker is created by starting.
    EXPECT_FALSE(Exists(Settings()));
    EXPECT_FALSE(Exists(data + "/update/update_local.dat"));
    // A second start finds everything in place and changes nothing.
    InitAppPaths();
    // Running InitAppPaths again over existing folders still creates no settings file.
    EXPECT_FALSE(Exists(Settings()));
}

TEST_F(AppPathsTest, DecodeResourceIsWrittenAsUtf16IntoANewSettingsFile) {
    // With no settings file the key reads as an empty string.
    EXPECT_EQ(ReadDecodeResource(), u"");
    ASSERT_TRUE(WriteDecodeResource(u"1.0.0.1"));
    // A missing settings file is created as UTF-16 holding only the new section and key, with CRLF
    // line ends.
    EXPECT_EQ(ReadBytes(Settings()),
              testsupport::Utf16Bytes("[BaseSet]\r\nDecodeResource=1.0.0.1\r\n"));
    // The value written is read back unchanged.
    EXPECT_EQ(ReadDecodeResource(), u"1.0.0.1");
}

TEST_F(AppPathsTest, DecodeResourceKeepsAnExisting8BitFileAndItsKeys) {
    // Prepares an 8-bit settings file with another section, as one already on disk would be.
    testsupport::WriteText(Settings(), "[Local]\r\nMid=0123456789abcdef0123456789abcdef\r\n");
    ASSERT_TRUE(WriteDecodeResource(u"1.0.0.1"));
    const auto bytes = ReadBytes(Settings());
    // The file stays 8-bit, its existing lines are kept, and the new section is appended after
    // them.
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
              "[Local]\r\nMid=0123456789abcdef0123456789abcdef\r\n[BaseSet]\r\nDecodeResource=1.0."
              "0.1\r\n");
    // Writing again replaces the value instead of adding a second key.
    ASSERT_TRUE(WriteDecodeResource(u"1.0.0.2"));
    EXPECT_EQ(ReadDecodeResource(), u"1.0.0.2");
}

TEST_F(AppPathsTest, UnicodeFilesHaveTheByteOrderMarkAndNoTerminator) {
    const std::string path = testsupport::MakeDir("files") + "/a.txt";
    // The length 3 counts characters; the file holds the byte order mark and the UTF-16 text, low
    // byte first, with no terminating zero.
    ASSERT_TRUE(WriteUnicodeTextFile(u"abc", 3, FromUtf8(path).c_str()));
    EXPECT_EQ(ReadBytes(path), (std::vector<unsigned char>{0xFF, 0xFE, 0x61, 0, 0x62, 0, 0x63, 0}));
    // Rewriting replaces the whole file, a shorter text included.
    ASSERT_TRUE(WriteUnicodeTextFile(u"\u5347", 1, FromUtf8(path).c_str()));
    // The single character is stored low byte first after the mark, and the file shrinks from
    // eight bytes to four.
    EXPECT_EQ(ReadBytes(path), (std::vector<unsigned char>{0xFF, 0xFE, 0x47, 0x53}));

    const std::string fresh = testsupport::Root() + "/files/new.ini";
    ASSERT_TRUE(CreateUnicodeFileIfMissing(FromUtf8(fresh).c_str()));
    // A new file gets only the two-byte mark.
    EXPECT_EQ(ReadBytes(fresh), (std::vector<unsigned char>{0xFF, 0xFE}));
    testsupport::WriteText(fresh, "kept");
    // An existing file is left alone and the call still succeeds: the four bytes of "kept" remain.
    ASSERT_TRUE(CreateUnicodeFileIfMissing(FromUtf8(fresh).c_str()));
    EXPECT_EQ(ReadBytes(fresh).size(), 4u);
    // A missing parent folder is not created, so the call fails.
    EXPECT_FALSE(CreateUnicodeFileIfMissing(
        FromUtf8(testsupport::Root() + "/no/such/folder/x.ini").c_str()));
}

TEST_F(AppPathsTest, DeleteFolderFilesEmptiesEveryFolderAndKeepsThem) {
    const std::string root = testsupport::MakeDir("tree");
    testsupport::MakeDir("tree/sub/deeper");
    for (const char* f : {"/a.txt", "/sub/b.txt", "/sub/deeper/c.txt"}) {
        testsupport::WriteText(root + f, "x");
    }
    // Makes one file read-only, so the deletion must also remove files without write permission.
    chmod((root + "/sub/b.txt").c_str(), 0444);  // read-only
    // Files are removed at every depth, while the folders themselves stay.
    EXPECT_TRUE(DeleteFolderFiles(FromUtf8(root).c_str()));
    for (const char* f : {"/a.txt", "/sub/b.txt", "/sub/deeper/c.txt"}) {
        EXPECT_FALSE(Exists(root + f)) << f;
    }
    EXPECT_TRUE(Exists(root + "/sub/deeper"));
    // A folder that does not exist counts as already empty and succeeds.
    EXPECT_TRUE(DeleteFolderFiles(FromUtf8(root + "/missing").c_str()));
}

TEST_F(AppPathsTest, ProgramVersionComesFromTheVersionResource) {
    EXPECT_EQ(GetProgramVersion(), u"1.0.0.1");
}

TEST_F(AppPathsTest, TempFileNamesAreNewEmptyFilesWithThePrefix) {
    WCHAR first[MAX_PATH] = {};
    WCHAR second[MAX_PATH] = {};
    // Each call creates a file and writes its path into the MAX_PATH buffer.
    ASSERT_TRUE(MakeTempFileName(first));
    ASSERT_TRUE(MakeTempFileName(second));
    const std::string a = ToUtf8(first);
    EXPECT_NE(a, ToUtf8(second));
    // The name starts with TMPDIR followed by "/~DF" (rfind at 0 tests a prefix) and ends in
    // ".tmp"; the file exists and is empty.
    EXPECT_EQ(a.rfind(Env("TMPDIR") + "/~DF", 0), 0u) << a;
    EXPECT_EQ(a.substr(a.size() - 4), ".tmp");
    EXPECT_TRUE(Exists(a));
    EXPECT_TRUE(ReadBytes(a).empty());
}

TEST_F(AppPathsTest, LaunchProgramStartsAProgramWithItsArgumentsOrAnswersNull) {
    // Arguments come first and the program second; a program that does not exist gives a null
    // handle.
    EXPECT_EQ(LaunchProgram(u"/S", u"/no/such/program"), nullptr);

    const std::string out = testsupport::Root() + "/launched.txt";
    // With sh -c, the first argument after the script becomes $0, so the quoted "/S
    // {/run=manualUpdate}" must arrive as one argument with its space and braces intact for the
    // echo to write it.
    const std::u16string args =
        u"-c \"echo \\\"$0\\\" > " + FromUtf8(out) + u"\" \"/S {/run=manualUpdate}\"";
    HANDLE process = LaunchProgram(args.c_str(), u"/bin/sh");
    ASSERT_NE(process, nullptr);
    // Waits at most 30 seconds for the shell to exit before reading what it wrote.
    EXPECT_EQ(WaitForSingleObject(process, 30000), WAIT_OBJECT_0);
    CloseHandle(process);
    const auto bytes = ReadBytes(out);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "/S {/run=manualUpdate}\n");
}

}  // namespace
