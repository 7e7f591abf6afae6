/*
 * Checks the auto-start switch on a test platform that can report any system version.
 * GetOSVersionCode maps the reported version to a code, and the code picks one of two stores: an
 * autostart desktop entry managed through CTaskSchdMgr, or a string value under the machine Run
 * key. Each test gets fresh machine and user config folders through XDG_CONFIG_DIRS and
 * XDG_CONFIG_HOME, plus a fixed module folder, so the entry path and the command are known in
 * advance. The fixture helpers read and plant both stores directly, so each test can compare what
 * SetAutoRun wrote with what IsAutoRun reports.
 */
#include <gtest/gtest.h>

#include <glib.h>

#include <cstdlib>
#include <string>

#include "base/AppPaths.h"
#include "base/Globals.h"
#include "platform/testing/Testing.h"
#include "settings/AutoRun.h"
#include "tests/support/TestEnv.h"

namespace {

using BkTaskScheduleHelper::CTaskSchdMgr;

const WCHAR kRunKey[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

// Loads the whole file as raw bytes, so the entry text is compared byte for byte with no decoding.
std::string Text(const std::string& path) {
    auto bytes = testsupport::ReadBytes(path);
    return {bytes.begin(), bytes.end()};
}

// Matches a whole line: the newline on each side means "Path=/opt/tavrel" does not match
// "Path=/opt/tavrel/x". A line at the very start or end of the text, with no newline around it, is
// not found.
bool Has(const std::string& text, const std::string& line) {
    return text.find("\n" + line + "\n") != std::string::npos;
}

// Private machine and user folders for every test; the version is put back.
class AutoRun : public ::testing::Test {
protected:
    void SetUp() override {
        // The static counter gives each test its own folder ("autorun1", "autorun2", ...), so no
        // entry written by one test is seen by the next.
        static int n = 0;
        const std::string base = testsupport::MakeDir("autorun" + std::to_string(++n));
        systemDirs_ = base + "/etc-xdg";
        setenv("XDG_CONFIG_DIRS", systemDirs_.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (base + "/config").c_str(), 1);
        // Fixing the module folder makes GetModulePath, and so the Exec line and the Run command,
        // the same on every run.
        platform::CopyToBuffer(AppPaths.szModuleFolder, MAX_PATH, u"/opt/tavrel");
        modulePath_ = platform::ToUtf8(GetModulePath());
        ASSERT_FALSE(modulePath_.empty());
    }
    // 6.2 maps to code 9 in the version table below, which selects the task store.
    void TearDown() override { platform::testing::SetReportedVersion(6, 2); }

    std::string Entry() const { return Text(systemDirs_ + "/autostart/AppTavrel.desktop"); }
    bool EntryExists() const {
        return testsupport::Exists(systemDirs_ + "/autostart/AppTavrel.desktop");
    }

    std::u16string RunValue() const {
        WCHAR value[400] = {};
        DWORD type = 0;
        // Leaves the last of the 400 zeroed characters unwritten, so the buffer stays terminated
        // even when the value fills it. Any read failure yields the "<missing>" marker that the
        // tests compare against.
        DWORD size = sizeof(value) - 2;
        if (SHGetValueW(HKEY_LOCAL_MACHINE, kRunKey, g_appName, &type, value, &size) !=
            ERROR_SUCCESS) {
            return u"<missing>";
        }
        return value;
    }
    // Plants a REG_SZ value directly. The byte count includes the terminator at two bytes per
    // character: "ab" gives (2 + 1) * 2 = 6.
    void WriteRunValue(const std::u16string& command) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kRunKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExW(key, g_appName, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                       static_cast<DWORD>((command.size() + 1) * 2));
        RegCloseKey(key);
    }

    std::string systemDirs_;
    std::string modulePath_;
};

// Each row is a reported major.minor and its expected code; 5.2, 6.3 and 10.0 all give 0. On
// failure the streamed message names the version.
TEST_F(AutoRun, VersionCodeFollowsTheReportedVersion) {
    const struct {
        DWORD major, minor;
        int code;
    } cases[] = {{3, 51, 4}, {4, 0, 4}, {5, 0, 5}, {5, 1, 6}, {5, 2, 0},
                 {6, 0, 7},  {6, 1, 8}, {6, 2, 9}, {6, 3, 0}, {10, 0, 0}};
    for (const auto& c : cases) {
        platform::testing::SetReportedVersion(c.major, c.minor);
        EXPECT_EQ(GetOSVersionCode(), c.code) << c.major << "." << c.minor;
    }
}

TEST_F(AutoRun, TaskRoundTripThroughTheAutostartEntry) {
    CTaskSchdMgr mgr;
    EXPECT_EQ(mgr.GetTaskState(g_appName), 0);
    // A null program path is refused and leaves no entry file behind.
    EXPECT_FALSE(mgr.CreateTask(g_appName, nullptr, u"/opt/tavrel"));
    EXPECT_FALSE(EntryExists());

    ASSERT_TRUE(mgr.CreateTask(g_appName, u"/opt/tavrel/AppTavrel", u"/opt/tavrel"));
    std::string entry = Entry();
    EXPECT_TRUE(Has(entry, "Exec=\"/opt/tavrel/AppTavrel\" /Auto")) << entry;
    EXPECT_TRUE(Has(entry, "Path=/opt/tavrel")) << entry;
    EXPECT_TRUE(Has(entry, "X-Tavrel-Task-GroupId=Users")) << entry;
    EXPECT_TRUE(Has(entry, "X-Tavrel-Task-RunLevel=1")) << entry;
    EXPECT_TRUE(Has(entry, "X-Tavrel-Task-DisallowStartIfOnBatteries=false")) << entry;
    EXPECT_TRUE(Has(entry, "X-Tavrel-Task-StopIfGoingOnBatteries=false")) << entry;
    EXPECT_EQ(entry.find("Hidden"), std::string::npos) << entry;
    // The name lookup ignores case, since the lower-case name finds the task, while TaskHasPath
    // compares paths exactly.
    EXPECT_EQ(mgr.GetTaskState(u"apptavrel"), TASK_STATE_READY);

    EXPECT_TRUE(mgr.TaskHasPath(g_appName, u"/opt/tavrel/AppTavrel"));
    EXPECT_FALSE(mgr.TaskHasPath(g_appName, u"/opt/other/AppTavrel"));
    // Another file on this system, though it differs only by case.
    EXPECT_FALSE(mgr.TaskHasPath(g_appName, u"/opt/Tavrel/AppTavrel"));
    EXPECT_FALSE(mgr.TaskHasPath(u"Other", u"/opt/tavrel/AppTavrel"));

    // Disabling only adds Hidden=true and keeps the path, so enabling restores the task as it was.
    ASSERT_TRUE(mgr.DisableTask(g_appName));
    EXPECT_TRUE(Has(Entry(), "Hidden=true"));
    EXPECT_EQ(mgr.GetTaskState(g_appName), TASK_STATE_DISABLED);
    EXPECT_TRUE(mgr.TaskHasPath(g_appName, u"/opt/tavrel/AppTavrel"));
    ASSERT_TRUE(mgr.EnableTask(g_appName));
    EXPECT_EQ(Entry().find("Hidden"), std::string::npos);
    EXPECT_EQ(mgr.GetTaskState(g_appName), TASK_STATE_READY);
    // Enabling a task that does not exist fails.
    EXPECT_FALSE(mgr.EnableTask(u"Other"));

    // Registering again with another path replaces the task; no folder, no Path.
    ASSERT_TRUE(mgr.CreateTask(g_appName, u"/usr/lib/tavrel/AppTavrel", nullptr));
    entry = Entry();
    EXPECT_TRUE(Has(entry, "Exec=\"/usr/lib/tavrel/AppTavrel\" /Auto")) << entry;
    EXPECT_EQ(entry.find("Path="), std::string::npos) << entry;
    EXPECT_FALSE(mgr.TaskHasPath(g_appName, u"/opt/tavrel/AppTavrel"));
}

TEST_F(AutoRun, TaskPathSwitchesOnAndOffAndKeepsTheDisabledTask) {
    platform::testing::SetReportedVersion(6, 2);
    EXPECT_FALSE(IsAutoRun());
    // SetAutoRun(true, false) creates the task; SetAutoRun(false, true) below disables it but
    // leaves the entry file in place.
    SetAutoRun(true, false);
    EXPECT_TRUE(IsAutoRun());
    std::string entry = Entry();
    // The search includes the trailing newline, so nothing may follow /Auto; the module path is
    // quoted.
    EXPECT_NE(entry.find("Exec=\"" + modulePath_ + "\" /Auto\n"), std::string::npos) << entry;
    EXPECT_TRUE(Has(entry, "Path=/opt/tavrel")) << entry;

    SetAutoRun(false, true);
    EXPECT_FALSE(IsAutoRun());
    EXPECT_TRUE(Has(Entry(), "Hidden=true"));

    // Switching on again enables the same task rather than registering a new one:
    // a value changed in the entry meanwhile survives.
    entry = Entry();
    // Hand-editing GroupId marks the entry; if switching on wrote a fresh entry, the mark would be
    // gone.
    const std::string from = "X-Tavrel-Task-GroupId=Users";
    entry.replace(entry.find(from), from.size(), "X-Tavrel-Task-GroupId=Staff");
    testsupport::WriteText(systemDirs_ + "/autostart/AppTavrel.desktop", entry);
    SetAutoRun(true, false);
    EXPECT_TRUE(IsAutoRun());
    EXPECT_TRUE(Has(Entry(), "X-Tavrel-Task-GroupId=Staff"));
    EXPECT_EQ(RunValue(), u"<missing>");  // the Run value is never touched here
}

TEST_F(AutoRun, TaskOfAMovedProgramIsRegisteredAgain) {
    CTaskSchdMgr mgr;
    // The disabled task points at another program, so TaskHasPath fails for the module path.
    // Switching on therefore writes a new entry with the current path and folder instead of
    // re-enabling the old one.
    ASSERT_TRUE(mgr.CreateTask(g_appName, u"/old/place/AppTavrel", u"/old/place"));
    ASSERT_TRUE(mgr.DisableTask(g_appName));
    SetAutoRun(true, false);
    EXPECT_TRUE(IsAutoRun());
    const std::string entry = Entry();
    EXPECT_NE(entry.find("Exec=\"" + modulePath_ + "\" /Auto\n"), std::string::npos) << entry;
    EXPECT_TRUE(Has(entry, "Path=/opt/tavrel")) << entry;
}

TEST_F(AutoRun, TaskPathFollowsTheUsersFolderWhenTheMachineFolderIsOutOfReach) {
    // A plain file sits where the machine folder's parent should be, so that folder cannot be
    // created. The entry then lands under XDG_CONFIG_HOME, and IsAutoRun still finds it there.
    const std::string blocker = systemDirs_ + "-file";
    testsupport::WriteText(blocker, "x");
    setenv("XDG_CONFIG_DIRS", (blocker + "/xdg").c_str(), 1);
    SetAutoRun(true, false);
    EXPECT_TRUE(IsAutoRun());
    const std::string user = std::getenv("XDG_CONFIG_HOME");
    EXPECT_TRUE(Has(Text(user + "/autostart/AppTavrel.desktop"), "Path=/opt/tavrel"));
    SetAutoRun(false, true);
    EXPECT_FALSE(IsAutoRun());
}

TEST_F(AutoRun, RunValuePathOnOlderSystems) {
    // Unlike the Exec line of a task, the Run command is not quoted.
    const std::u16string command = GetModulePath() + u" /Auto";
    for (DWORD minor : {1u, 2u}) {  // 5.1 has code 6, 5.2 code 0: both use the Run value
        SCOPED_TRACE(minor);
        platform::testing::SetReportedVersion(5, minor);
        EXPECT_FALSE(IsAutoRun());
        SetAutoRun(true, false);
        EXPECT_EQ(RunValue(), command);
        EXPECT_TRUE(IsAutoRun());
        SetAutoRun(false, true);
        EXPECT_EQ(RunValue(), u"<missing>");
        EXPECT_FALSE(IsAutoRun());
    }
    EXPECT_FALSE(EntryExists());  // no task on these systems
}

TEST_F(AutoRun, StaleRunValueIsCorrected) {
    platform::testing::SetReportedVersion(5, 1);
    const std::u16string command = GetModulePath() + u" /Auto";
    WriteRunValue(u"C:\\Old\\AppTavrel.exe /Auto");
    EXPECT_TRUE(IsAutoRun());  // its content is not compared
    // Even SetAutoRun(false, false) rewrites a stale value to the current command; only
    // SetAutoRun(false, true) deletes it.
    SetAutoRun(false, false);
    EXPECT_EQ(RunValue(), command);
    WriteRunValue(u"C:\\Old\\AppTavrel.exe /Auto");
    SetAutoRun(true, false);
    EXPECT_EQ(RunValue(), command);
    WriteRunValue(u"C:\\Old\\AppTavrel.exe /Auto");
    SetAutoRun(false, true);
    EXPECT_EQ(RunValue(), u"<missing>");

    // A value of another type is replaced when switching on, removed when off.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRunKey, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    // A four-byte REG_DWORD is not a string, so IsAutoRun reports off even though the value
    // exists.
    const DWORD number = 1;
    RegSetValueExW(key, g_appName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4);
    RegCloseKey(key);
    EXPECT_FALSE(IsAutoRun());
    SetAutoRun(true, false);
    EXPECT_EQ(RunValue(), command);
}

}  // namespace
