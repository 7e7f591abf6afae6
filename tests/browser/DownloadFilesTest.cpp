// Where template downloads go and under which names.
#include <glib.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/TestEnv.h"
#include "platform/backend/gtk/DownloadFiles.h"

namespace {

using namespace platform::backend::gtk;

// The folder comes from user-dirs.dirs under XDG_CONFIG_HOME: a file without an XDG_DOWNLOAD_DIR
// line falls back to Downloads in HOME, $HOME is expanded, and an absolute path is taken as it is.
TEST(DownloadFiles, TheFolderIsTheUsersDownloadFolderElseDownloadsInHome) {
    std::string home = std::getenv("HOME");
    std::string config = std::getenv("XDG_CONFIG_HOME");
    testsupport::WriteText(config + "/user-dirs.dirs", "# written by xdg-user-dirs\n");
    EXPECT_EQ(DownloadFolder(), home + "/Downloads");
    testsupport::WriteText(config + "/user-dirs.dirs",
                           "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/下载\"\n");
    EXPECT_EQ(DownloadFolder(), home + "/下载");
    testsupport::WriteText(config + "/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"/srv/files\"\n");
    EXPECT_EQ(DownloadFolder(), "/srv/files");
}

// Only the part after the last slash is kept, leading dots are dropped, control characters become
// '_', and a name left empty or made only of dots becomes "download".
TEST(DownloadFiles, ServerNamesAreMadeSafe) {
    struct {
        const char* suggested;
        const char* safe;
    } cases[] = {
        {"合同书.docx", "合同书.docx"},
        {"../../etc/passwd", "passwd"},
        {"dir/inner.doc", "inner.doc"},
        {".hidden", "hidden"},
        {"", "download"},
        {"..", "download"},
        {"a\nb.doc", "a_b.doc"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SafeFileName(c.suggested), c.safe) << c.suggested;
    }
    // A long name keeps its end, cut between characters.
    std::string long_name;
    // 100 three-byte characters give 300 bytes; with ".doc" that is 304, over the 200-byte limit.
    for (int i = 0; i < 100; ++i) {
        long_name += "合";
    }
    std::string safe = SafeFileName(long_name + ".doc");
    EXPECT_LE(safe.size(), 200u);
    EXPECT_TRUE(g_utf8_validate(safe.c_str(), -1, nullptr)) << safe;
    // 196 bytes are left for the name before ".doc", but 196 is not a multiple of 3, so the cut
    // falls back to 195: the last 65 characters, valid UTF-8, 199 bytes in all.
    EXPECT_EQ(safe, long_name.substr(long_name.size() - 195) + ".doc");
}

TEST(DownloadFiles, TheHomeFolderIsShownAsTilde) {
    std::string home = std::getenv("HOME");
    // HOME becomes "~" only when a slash follows it; "HOMEx/a.docx" stays as it is.
    EXPECT_EQ(DisplayPath(home + "/Downloads/合同.docx"), "~/Downloads/合同.docx");
    EXPECT_EQ(DisplayPath(home + "x/a.docx"), home + "x/a.docx");
    EXPECT_EQ(DisplayPath("/srv/files/a.docx"), "/srv/files/a.docx");
}

TEST(DownloadFiles, NamesNeverMeetAnExistingFileAndFinishingNeverOverwrites) {
    std::string folder = testsupport::MakeDir("downloads");
    // A free name is kept; a taken one gets " (1)", " (2)" and so on before the extension, or at
    // the end when there is none.
    EXPECT_EQ(UniqueName(folder, "a.docx", {}), "a.docx");
    testsupport::WriteText(folder + "/a.docx", "old");
    EXPECT_EQ(UniqueName(folder, "a.docx", {}), "a (1).docx");
    // Names in the set passed in count as taken, as do names whose temporary file exists.
    EXPECT_EQ(UniqueName(folder, "a.docx", {"a (1).docx"}), "a (2).docx") << "taken by another";
    testsupport::WriteText(folder + "/" + TemporaryName("a (1).docx"), "");
    EXPECT_EQ(UniqueName(folder, "a.docx", {}), "a (2).docx") << "one being written";
    EXPECT_EQ(UniqueName(folder, "README", {}), "README");
    testsupport::WriteText(folder + "/README", "");
    EXPECT_EQ(UniqueName(folder, "README", {}), "README (1)");

    // The name was free when the download began; a file took it meanwhile.
    std::string temp = folder + "/" + TemporaryName("b.docx");
    testsupport::WriteText(temp, "new content");
    testsupport::WriteText(folder + "/b.docx", "someone else's");
    // Finishing picks a free name at that moment, moves the temporary file there, leaves the file
    // that took the name untouched, and returns the full path.
    std::string done = FinishDownloadFile(folder, temp, "b.docx");
    EXPECT_EQ(done, folder + "/b (1).docx");
    EXPECT_EQ(testsupport::ReadBytes(done).size(), std::string("new content").size());
    EXPECT_EQ(testsupport::ReadBytes(folder + "/b.docx").size(),
              std::string("someone else's").size());
    EXPECT_FALSE(testsupport::Exists(temp));

    // A missing temporary file gives an empty result and creates no file.
    EXPECT_EQ(FinishDownloadFile(folder, folder + "/missing.part", "c.docx"), "");
    EXPECT_FALSE(testsupport::Exists(folder + "/c.docx"));
}

}  // namespace
