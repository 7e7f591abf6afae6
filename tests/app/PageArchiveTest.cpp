/*
 * Tests UnzipToFolder on archives written by the ZipBuilder helper. Entries come out as files and
 * folders under the target folder with their DOS or extended times and their read-only state.
 * Names that would leave the folder are skipped. A broken archive fails without writing anything,
 * and a damaged entry is dropped while the rest still unpack. The fixture gives every case a fresh
 * output folder and an archive path in the test root.
 */
#include "app/PageArchive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/support/TestEnv.h"
#include "tests/support/ZipBuilder.h"
#include "base/AppPaths.h"

using platform::FromUtf8;
using platform::ToUtf8;
using testsupport::Exists;
using testsupport::ZipEntry;

namespace {

// 2025-01-11 12:00:00 as DOS date and time, and as Unix time (taken as UTC).
constexpr std::uint32_t kDosTime = (((2025 - 1980) << 9 | 1 << 5 | 11) << 16) | (12 << 11);
constexpr time_t kUnixTime = 1736596800;

class UnzipTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = testsupport::MakeDir("out/page");
        archive_ = testsupport::Root() + "/a.zip";
    }
    // Converts both UTF-8 paths to the wide strings UnzipToFolder takes.
    bool Unzip() { return UnzipToFolder(FromUtf8(archive_).c_str(), FromUtf8(folder_).c_str()); }
    std::string folder_;
    std::string archive_;
};

TEST_F(UnzipTest, ExtractsFoldersAndFilesWithAttributesAndTimes) {
    // Attribute 0x10 marks the folder entry and 0x20 a plain file. js/deep has no entry of its
    // own, so its folders must be made on the way to x.js.
    ASSERT_TRUE(testsupport::WriteZip(archive_,
                                      {
                                          {"css/", "", 0x10, kDosTime},
                                          {"css/css.css", "body{}", 0x20, kDosTime},
                                          {"js/deep/x.js", "var x;", 0x20, kDosTime},
                                          {"tavrel.html", std::string(40000, 'h'), 0x20, kDosTime},
                                      }));
    ASSERT_TRUE(Unzip());
    // Times first: reading a file may move its access time.
    struct stat st;
    ASSERT_EQ(stat((folder_ + "/css/css.css").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & S_IWUSR, 0u) << "entries of a DOS archive come out read-only";
    EXPECT_EQ(st.st_mtime, kUnixTime) << "the DOS time is taken without time-zone conversion";
    EXPECT_EQ(st.st_atime, kUnixTime);
    EXPECT_EQ(testsupport::ReadText(folder_ + "/css/css.css"), "body{}");
    EXPECT_EQ(testsupport::ReadText(folder_ + "/js/deep/x.js"), "var x;");
    EXPECT_EQ(testsupport::ReadText(folder_ + "/tavrel.html"), std::string(40000, 'h'));

    // UnzipToFolder leaves the process's working directory at the output folder.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(std::string(cwd), folder_);
}

TEST_F(UnzipTest, ExtendedTimestampAndUnixOwnerWriteBitApply) {
    const std::vector<unsigned char> ut = {0x55, 0x54, 5,    0,   1,
                                           0x00, 0x10, 0x2F, 0x5E};  // mtime 0x5E2F1000
    // The upper half of the attribute holds a Unix mode with owner write set, and the lower half
    // holds the DOS file bit 0x20.
    ASSERT_TRUE(testsupport::WriteZip(archive_, {{"w.txt", "w", 0x81A40000 | 0x20, kDosTime, ut}}));
    ASSERT_TRUE(Unzip());
    struct stat st;
    ASSERT_EQ(stat((folder_ + "/w.txt").c_str(), &st), 0);
    // The extended timestamp's mtime wins over the DOS time given for the same entry.
    EXPECT_EQ(st.st_mtime, 0x5E2F1000);
    EXPECT_NE(st.st_mode & S_IWUSR, 0u) << "owner-write set in the Unix half: not read-only";
}

TEST_F(UnzipTest, HostileNamesWriteNothingOutsideTheFolder) {
    const std::string outside = testsupport::Root() + "/out";
    const std::string absolute = testsupport::Root() + "/abs-evil.txt";
    // Parent steps, backslashes, an absolute path and a parent-folder entry are each refused,
    // while the ordinary entry after them is still written.
    ASSERT_TRUE(testsupport::WriteZip(archive_, {
                                                    {"../evil1.txt", "x"},
                                                    {"a/../../evil2.txt", "x"},
                                                    {"..\\evil3.txt", "x"},
                                                    {absolute, "x"},
                                                    {"../evil-dir/", "", 0x10},
                                                    {"good.txt", "ok"},
                                                }));
    ASSERT_TRUE(Unzip());
    for (const char* name :
         {"/evil1.txt", "/evil2.txt", "/evil3.txt", "/evil-dir", "/..\\evil3.txt"}) {
        EXPECT_FALSE(Exists(outside + name)) << name;
    }
    EXPECT_FALSE(Exists(absolute));
    // The entry a/../../evil2.txt does not create a folder a on the way.
    EXPECT_FALSE(Exists(folder_ + "/a"));
    EXPECT_EQ(testsupport::ReadText(folder_ + "/good.txt"), "ok");
}

TEST_F(UnzipTest, TruncatedOrForeignArchivesUnpackNothing) {
    ASSERT_TRUE(testsupport::WriteZip(archive_, {{"good.txt", std::string(5000, 'g')}}));
    auto bytes = testsupport::ReadBytes(archive_);
    bytes.resize(bytes.size() - 30);  // cut into the central directory
    testsupport::WriteBytes(archive_, bytes);
    EXPECT_FALSE(Unzip());
    testsupport::WriteText(archive_, "this is not a zip archive");
    EXPECT_FALSE(Unzip());
    testsupport::WriteText(archive_, "");
    EXPECT_FALSE(Unzip());
    // Checked once at the end. The folder is never cleared in between, so this also shows the
    // first, truncated attempt wrote nothing.
    EXPECT_FALSE(Exists(folder_ + "/good.txt"));
}

TEST_F(UnzipTest, ADamagedEntryLeavesNoPartialFile) {
    ASSERT_TRUE(testsupport::WriteZip(
        archive_,
        {{"bad.txt", std::string(20000, 'b'), 0x20, kDosTime, {}, false}, {"good.txt", "ok"}}));
    auto bytes = testsupport::ReadBytes(archive_);
    // 30 is the fixed local-header size and 7 the length of bad.txt, so the flipped byte is 100
    // bytes into the first entry's data.
    bytes[30 + 7 + 100] ^= 0xFF;  // inside the stored data of the first entry
    testsupport::WriteBytes(archive_, bytes);
    // The archive as a whole still succeeds; only the damaged entry is left out, with no partial
    // file.
    ASSERT_TRUE(Unzip());
    EXPECT_FALSE(Exists(folder_ + "/bad.txt"));
    EXPECT_EQ(testsupport::ReadText(folder_ + "/good.txt"), "ok");
}

TEST_F(UnzipTest, MissingArgumentsOrFolderFail) {
    ASSERT_TRUE(testsupport::WriteZip(archive_, {{"good.txt", "ok"}}));
    EXPECT_FALSE(UnzipToFolder(nullptr, FromUtf8(folder_).c_str()));
    EXPECT_FALSE(UnzipToFolder(FromUtf8(archive_).c_str(), nullptr));
    // The destination folder must already exist; it is not created.
    EXPECT_FALSE(UnzipToFolder(FromUtf8(archive_).c_str(), FromUtf8(folder_ + "/none").c_str()));
    EXPECT_FALSE(Exists(folder_ + "/good.txt"));
}

}  // namespace
