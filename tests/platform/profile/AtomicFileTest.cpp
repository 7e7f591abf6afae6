/*
 * Tests platform::WriteFileAtomically and ReadWholeFile. A new file gets the requested mode less
 * the umask, while an existing file keeps its own mode and receives the exact bytes, embedded
 * zeros included. Failed writes and reads leave the folder with no extra entries.
 */
#include "platform/core/AtomicFile.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "tests/support/TestEnv.h"

namespace {

// A folder that cannot be opened counts as having 0 entries.
size_t EntryCount(const std::string& folder) {
    size_t n = 0;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            n += (name != "." && name != "..") ? 1 : 0;
        }
        closedir(d);
    }
    return n;
}

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0);
    // Keeps only the permission and set-id bits, dropping the file-type bits.
    return st.st_mode & 07777;
}

TEST(AtomicFile, NewFileGetsModeLessUmaskExistingKeepsItsMode) {
    const std::string folder = testsupport::MakeDir("atomic-modes");
    const std::string path = folder + "/a.txt";
    // 0666 with umask 022 gives 0644; the old mask is put back after the second write.
    mode_t mask = umask(022);
    ASSERT_TRUE(platform::WriteFileAtomically(path, "one", 0666));
    EXPECT_EQ(ModeOf(path), 0644u);
    chmod(path.c_str(), 0600);
    // The explicit length of 9 keeps the embedded zero, which a plain literal would stop at.
    ASSERT_TRUE(platform::WriteFileAtomically(path, std::string("two\0bytes", 9), 0666));
    umask(mask);
    EXPECT_EQ(ModeOf(path), 0600u);
    EXPECT_EQ(testsupport::ReadBytes(path),
              std::vector<unsigned char>({'t', 'w', 'o', 0, 'b', 'y', 't', 'e', 's'}));
    EXPECT_EQ(EntryCount(folder), 1u);

    std::string data;
    ASSERT_TRUE(platform::ReadWholeFile(path, data));
    EXPECT_EQ(data, std::string("two\0bytes", 9));
}

TEST(AtomicFile, FailuresLeaveNothingBehind) {
    const std::string folder = testsupport::MakeDir("atomic-failures");
    errno = 0;
    EXPECT_FALSE(platform::WriteFileAtomically(folder + "/missing/a.txt", "x"));
    // A missing parent folder fails with errno set to ENOENT.
    EXPECT_EQ(errno, ENOENT);
    // A folder where the file should be is not replaced.
    testsupport::MakeDir("atomic-failures/sub");
    EXPECT_FALSE(platform::WriteFileAtomically(folder + "/sub", "x"));
    // The folder still holds only sub, and sub stays empty, so no temporary file survived the
    // failed write.
    EXPECT_EQ(EntryCount(folder), 1u);
    EXPECT_EQ(EntryCount(folder + "/sub"), 0u);
    std::string data = "stale";
    EXPECT_FALSE(platform::ReadWholeFile(folder + "/none", data));
    // A failed read clears the output string rather than leaving its old contents.
    EXPECT_TRUE(data.empty());
}

}  // namespace
