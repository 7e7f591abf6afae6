/*
 * Tests PrepareWebPage, which unpacks the bundled page into the AppPaths page folder, records the
 * unpacked version and writes js/url.js with the default addresses. A later start finds the same
 * recorded version and the required files in place, and leaves the folder untouched. A missing
 * required file or a different recorded version makes it unpack again; stray files are removed but
 * folders are kept.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "tests/support/TestEnv.h"
#include "base/AppPaths.h"
#include "app/WebPage.h"
#include "base/UrlFile.h"

using platform::ToUtf8;
using testsupport::Exists;

namespace {

namespace fs = std::filesystem;

// The page as the program carries it, unpacked by each start of the same version.
class PrepareWebPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitAppPaths();
        page_ = ToUtf8(AppPaths.szPageFolder);
    }
    // Lists every path below the page folder, relative to it, with folders ending in a slash, so
    // the whole tree compares as one set.
    std::set<std::string> Entries() const {
        std::set<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(page_)) {
            names.insert(fs::relative(e.path(), page_).string() + (e.is_directory() ? "/" : ""));
        }
        return names;
    }
    std::string UrlFile() const { return page_ + "/js/url.js"; }
    // The expected url.js is one JavaScript object holding the three default addresses, as UTF-16
    // bytes.
    static std::vector<unsigned char> DefaultUrlFile() {
        return testsupport::Utf16Bytes("var url={\"cloud\":\"" + ToUtf8(DefaultCloudUrl()) +
                                       "\",\"more\":\"" + ToUtf8(DefaultMoreUrl()) + "\",\"S\":\"" +
                                       ToUtf8(DefaultServiceUrl()) + "\"}");
    }
    std::string page_;
};

TEST_F(PrepareWebPageTest, FirstStartUnpacksTheArchiveRecordsTheVersionAndWritesTheAddresses) {
    PrepareWebPage();
    std::set<std::string> expected = {"css/",
                                      "css/css.css",
                                      "images/",
                                      "js/",
                                      "js/Qelvor.js",
                                      "js/Qelvor.min.js",
                                      "js/jquery-1.4.2.min.js",
                                      "js/png.js",
                                      "js/url.js",
                                      "tavrel.html"};
    for (const char* image :
         {"bg-1.png", "bg-2.png", "bg-3.png", "bg-6.png", "bg-7.png", "ico-1.png", "ico-2.png",
          "ico-3.png", "ico-4.png", "loading.gif", "logo.png", "temp_1.png", "temp_2.png"}) {
        expected.insert(std::string("images/") + image);
    }
    // Compared as a whole, so an extra unpacked entry fails too.
    EXPECT_EQ(Entries(), expected);
    EXPECT_EQ(ReadDecodeResource(), u"1.0.0.1");
    EXPECT_EQ(testsupport::ReadBytes(UrlFile()), DefaultUrlFile());

    struct stat st;
    ASSERT_EQ(stat((page_ + "/tavrel.html").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & S_IWUSR, 0u) << "unpacked files are read-only";
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(std::string(cwd), page_);
}

TEST_F(PrepareWebPageTest, ASecondStartOfTheSameVersionChangesNothing) {
    PrepareWebPage();
    testsupport::WriteText(UrlFile(), "from the update check");
    PrepareWebPage();
    const auto bytes = testsupport::ReadBytes(UrlFile());
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "from the update check");

    // url.js is not among the files checked: deleting it triggers no new unpack, and it is not
    // written back.
    unlink(UrlFile().c_str());
    PrepareWebPage();
    EXPECT_FALSE(Exists(UrlFile())) << "a current page is left alone, url.js included";
}

TEST_F(PrepareWebPageTest, AMissingRequiredFileOrAnotherVersionUnpacksAfresh) {
    PrepareWebPage();
    const std::string extra = page_ + "/images/mine.txt";
    for (int round = 0; round < 2; ++round) {
        testsupport::WriteText(extra, "a user's file");
        fs::create_directories(page_ + "/extra-folder");
        testsupport::WriteText(UrlFile(), "stale");
        if (round == 0) {
            // Gives the owner write access to the css folder so css.css can be deleted from it.
            chmod((page_ + "/css").c_str(), 0700);
            ASSERT_EQ(unlink((page_ + "/css/css.css").c_str()), 0);
        } else {
            // Records an older version while every file stays in place.
            ASSERT_TRUE(WriteDecodeResource(u"1.0.0.0"));
        }
        PrepareWebPage();
        EXPECT_TRUE(Exists(page_ + "/css/css.css")) << round;
        EXPECT_FALSE(Exists(extra)) << round;
        EXPECT_TRUE(Exists(page_ + "/extra-folder")) << "folders stay";
        EXPECT_EQ(ReadDecodeResource(), u"1.0.0.1");
        EXPECT_EQ(testsupport::ReadBytes(UrlFile()), DefaultUrlFile())
            << "written again with the defaults";
    }
}

}  // namespace
