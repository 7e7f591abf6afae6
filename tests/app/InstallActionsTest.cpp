/*
 * Tests install and uninstall helpers. RegisterBrowserFeatures writes browser feature values for
 * the executable under the current user's FeatureControl key, and the test reads them back.
 * RemoveShortcuts deletes the installer's desktop and menu shortcuts and leaves other files alone.
 */
#include "app/InstallActions.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/TestEnv.h"
#include "platform/api/win.h"

using testsupport::Exists;

namespace {

// Reads the DWORD named AppTavrel.exe under FeatureControl\feature. It returns 0xFFFFFFFF when the
// value is missing or not a DWORD, which none of the expected values equals.
DWORD FeatureValue(const WCHAR* feature) {
    std::u16string key = u"Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\";
    key += feature;
    DWORD data = 0;
    DWORD type = 0;
    DWORD size = sizeof data;
    if (SHGetValueW(HKEY_CURRENT_USER, key.c_str(), u"AppTavrel.exe", &type, &data, &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD) {
        return 0xFFFFFFFF;
    }
    return data;
}

TEST(InstallActions, BrowserFeaturesAreWrittenForTheInstalledFileName) {
    // Called twice: writing over existing values must succeed as well.
    EXPECT_TRUE(RegisterBrowserFeatures());
    EXPECT_TRUE(RegisterBrowserFeatures());
    EXPECT_EQ(FeatureValue(u"FEATURE_BROWSER_EMULATION"), 11000u);
    EXPECT_EQ(FeatureValue(u"FEATURE_SCRIPTURL_MITIGATION"), 1u);
    EXPECT_EQ(FeatureValue(u"FEATURE_SECURITYBAND"), 1u);
}

struct ShortcutCase {
    const char* name;
    std::vector<std::string> menuFiles;  // files in the menu folder before uninstalling
    bool menuFolderRemains;
};

class RemoveShortcutsTest : public ::testing::TestWithParam<ShortcutCase> {};

TEST_P(RemoveShortcutsTest, RemovesTheInstallersShortcuts) {
    const ShortcutCase& c = GetParam();
    const std::string desktop = testsupport::MakeDir("home/Desktop");
    testsupport::WriteText(desktop + "/Tavrel.desktop", "[Desktop Entry]\n");
    testsupport::WriteText(desktop + "/Other.desktop", "[Desktop Entry]\n");
    // The menu folder lies under XDG_DATA_DIRS. The MakeDir call below builds it relative to the
    // test root, so both paths must name the same folder.
    const std::string menu = std::string(std::getenv("XDG_DATA_DIRS")) + "/applications/Tavrel";
    if (!c.menuFiles.empty()) {
        testsupport::MakeDir("usr-share/applications/Tavrel");
        for (const std::string& f : c.menuFiles) {
            testsupport::WriteText(menu + "/" + f, "[Desktop Entry]\n");
        }
    }

    RemoveShortcuts();

    EXPECT_FALSE(Exists(desktop + "/Tavrel.desktop"));
    EXPECT_TRUE(Exists(desktop + "/Other.desktop"));
    EXPECT_EQ(Exists(menu), c.menuFolderRemains);
    for (const char* f : {"/Uninstall.desktop", "/Website.desktop", "/Tavrel.desktop"}) {
        EXPECT_FALSE(Exists(menu + f)) << f;
    }
}

// The menu folder goes only when nothing but the three shortcuts was in it. With no folder at all
// there is nothing to remove, and nothing fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, RemoveShortcutsTest,
    ::testing::Values(ShortcutCase{"OnlyTheThreeShortcuts",
                                   {"Uninstall.desktop", "Website.desktop", "Tavrel.desktop"},
                                   false},
                      ShortcutCase{"AnotherFileKeepsTheFolder",
                                   {"Uninstall.desktop", "Tavrel.desktop", "Readme.txt"},
                                   true},
                      ShortcutCase{"NoMenuFolder", {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
