/*
 * Tests the url.js file in the page folder, whose defaults are built from TAVREL_SERVICE_HOST and
 * TAVREL_HOME_HOST. The fixture sets both variables before InitAppPaths and removes them again
 * after each test.
 */
#include "base/UrlFile.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/TestEnv.h"
#include "base/AppPaths.h"

using platform::ToUtf8;

namespace {

class UrlFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The hosts must be set before InitAppPaths, because the defaults are taken from them.
        setenv("TAVREL_SERVICE_HOST", "svc.example:8470", 1);
        setenv("TAVREL_HOME_HOST", "home.example", 1);
        InitAppPaths();
        path_ = ToUtf8(AppPaths.szPageFolder) + "/js/url.js";
    }
    void TearDown() override {
        unsetenv("TAVREL_SERVICE_HOST");
        unsetenv("TAVREL_HOME_HOST");
    }
    std::string path_;
};

TEST_F(UrlFileTest, DefaultsAreWrittenOnlyWhenMissing) {
    WriteUrlFileIfMissing();
    // Defaults: "cloud" and "S" both use the service host with its port, "more" uses the home
    // host, each with a trailing slash.
    EXPECT_EQ(
        testsupport::ReadBytes(path_),
        testsupport::Utf16Bytes(
            "var url={\"cloud\":\"http://svc.example:8470/\",\"more\":\"http://home.example/\","
            "\"S\":\"http://svc.example:8470/\"}"));
    // An explicit write replaces the defaults, and the following WriteUrlFileIfMissing leaves the
    // file as it is.
    ASSERT_TRUE(WriteUrlFile(u"c", u"m", u"s"));
    WriteUrlFileIfMissing();
    EXPECT_EQ(testsupport::ReadBytes(path_),
              testsupport::Utf16Bytes("var url={\"cloud\":\"c\",\"more\":\"m\",\"S\":\"s\"}"));
}

}  // namespace
