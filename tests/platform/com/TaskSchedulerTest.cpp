/*
 * Tests that the task-scheduler COM service stores log-on tasks as desktop autostart entry files,
 * and checks the quoting helpers those entries depend on. The fixture gives each test its own pair
 * of folders through XDG_CONFIG_DIRS and XDG_CONFIG_HOME. It then initialises COM, creates the
 * service and connects it, in that order, because an unconnected service refuses folder calls.
 * Register walks the whole COM path: root folder, then the \AppTask folder, then a new definition
 * with a log-on trigger and one exec action, then RegisterTaskDefinition. Tests then read the
 * written .desktop files directly, or through ListTasks and FindTask from the store.
 */
#include <gtest/gtest.h>

#include <glib.h>

#include <cstdlib>
#include <string>

#include "tests/support/TestEnv.h"
#include "platform/api/taskschd.h"
#include "platform/taskschd/AutostartStore.h"

namespace {

namespace ts = platform::taskschd;

// Owns a BSTR for the length of a call.
struct Bstr {
    // The string is freed in the destructor. A temporary Bstr(...) passed as an argument lives
    // until the end of the full expression, so the BSTR stays valid for the whole call.
    BSTR s;
    explicit Bstr(const char16_t* text) : s(SysAllocString(text)) {}
    ~Bstr() { SysFreeString(s); }
    operator BSTR() const { return s; }
};

// The length comes from SysStringLen rather than a terminator, so embedded nulls are kept. The
// BSTR is freed here, so the caller must not use it afterwards.
std::u16string Take(BSTR s) {
    std::u16string text(s, SysStringLen(s));
    SysFreeString(s);
    return text;
}

// Returns a VT_EMPTY variant, used for the optional arguments of Connect, CreateFolder and
// RegisterTaskDefinition.
VARIANT Empty() {
    VARIANT v;
    VariantInit(&v);
    return v;
}

// Reads the whole file as bytes so tests can search the entry text with find.
std::string Text(const std::string& path) {
    auto bytes = testsupport::ReadBytes(path);
    return {bytes.begin(), bytes.end()};
}

// Private autostart folders for every test, and a connected service.
class TaskScheduler : public ::testing::Test {
protected:
    // The static counter makes each test's directory distinct ("ts1", "ts2", ...). The second
    // XDG_CONFIG_DIRS entry never exists, so the system search path always holds more than one
    // entry. An ASSERT failing here stops the test before its body runs.
    void SetUp() override {
        static int n = 0;
        const std::string base = testsupport::MakeDir("ts" + std::to_string(++n));
        systemDirs_ = base + "/etc-xdg";
        userConfig_ = base + "/config";
        setenv("XDG_CONFIG_DIRS", (systemDirs_ + ":/nonexistent").c_str(), 1);
        setenv("XDG_CONFIG_HOME", userConfig_.c_str(), 1);
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        ASSERT_EQ(CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_ALL, IID_ITaskService,
                                   reinterpret_cast<void**>(&service_)),
                  S_OK);
        // Four empty variants connect to the local service as the current user. Without this call,
        // later calls fail (see ServiceRefusesWorkBeforeConnect).
        ASSERT_EQ(service_->Connect(Empty(), Empty(), Empty(), Empty()), S_OK);
    }
    // service_ stays null if SetUp failed before CoCreateInstance. CoUninitialize balances the
    // CoInitialize call in SetUp.
    void TearDown() override {
        if (service_ != nullptr) {
            service_->Release();
        }
        CoUninitialize();
    }

    std::string SystemEntry(const std::string& name) const {
        return systemDirs_ + "/autostart/" + name + ".desktop";
    }
    std::string UserEntry(const std::string& name) const {
        return userConfig_ + "/autostart/" + name + ".desktop";
    }

    // Registers a log-on task running `path` with `arguments` in the folder \AppTask.
    HRESULT Register(const char16_t* name, const char16_t* path, const char16_t* arguments,
                     LONG flags = TASK_CREATE_OR_UPDATE) {
        // \AppTask is created only when GetFolder fails, so repeated calls within one test reuse
        // the folder.
        ITaskFolder* root = nullptr;
        ITaskFolder* folder = nullptr;
        EXPECT_EQ(service_->GetFolder(Bstr(u"\\"), &root), S_OK);
        if (FAILED(root->GetFolder(Bstr(u"\\AppTask"), &folder))) {
            EXPECT_EQ(root->CreateFolder(Bstr(u"\\AppTask"), Empty(), &folder), S_OK);
        }
        root->Release();
        ITaskDefinition* def = nullptr;
        EXPECT_EQ(service_->NewTask(0, &def), S_OK);
        ITriggerCollection* triggers = nullptr;
        ITrigger* trigger = nullptr;
        // The log-on trigger is created with no further fields set.
        def->get_Triggers(&triggers);
        EXPECT_EQ(triggers->Create(TASK_TRIGGER_LOGON, &trigger), S_OK);
        trigger->Release();
        triggers->Release();
        IActionCollection* actions = nullptr;
        IAction* action = nullptr;
        IExecAction* exec = nullptr;
        def->get_Actions(&actions);
        EXPECT_EQ(actions->Create(TASK_ACTION_EXEC, &action), S_OK);
        // Create returns a generic IAction. Path, arguments and working directory are only
        // reachable through IExecAction.
        EXPECT_EQ(action->QueryInterface(IID_IExecAction, reinterpret_cast<void**>(&exec)), S_OK);
        exec->put_Path(Bstr(path));
        exec->put_Arguments(Bstr(arguments));
        // The fixed working directory is what appears as the Path= line of the entry.
        exec->put_WorkingDirectory(Bstr(u"/opt/tavrel"));
        exec->Release();
        action->Release();
        actions->Release();
        // The HRESULT is returned unchanged so tests can check how the creation flags and the name
        // are handled.
        HRESULT hr = folder->RegisterTaskDefinition(Bstr(name), def, flags, Empty(), Empty(),
                                                    TASK_LOGON_INTERACTIVE_TOKEN, Empty(), nullptr);
        def->Release();
        folder->Release();
        return hr;
    }

    std::string systemDirs_;
    std::string userConfig_;
    ITaskService* service_ = nullptr;
};

// Exec quotes the program path but not the arguments, and TryExec holds the bare path. The folder
// \AppTask is stored with its backslash doubled, as desktop entry strings escape it.
TEST_F(TaskScheduler, EntryGoesToEveryUsersFolderWhenItCanBeWritten) {
    ASSERT_EQ(Register(u"AppTavrel", u"/opt/tavrel/AppTavrel", u"/Auto"), S_OK);
    const std::string text = Text(SystemEntry("AppTavrel"));
    EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
    EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);
    EXPECT_NE(text.find("\nName=AppTavrel\n"), std::string::npos);
    EXPECT_NE(text.find("\nExec=\"/opt/tavrel/AppTavrel\" /Auto\n"), std::string::npos);
    EXPECT_NE(text.find("\nTryExec=/opt/tavrel/AppTavrel\n"), std::string::npos);
    EXPECT_NE(text.find("\nPath=/opt/tavrel\n"), std::string::npos);
    EXPECT_NE(text.find("\nX-Tavrel-Task-Folder=\\\\AppTask\n"), std::string::npos);
    // Once the system folder takes the entry, no copy is written for the user.
    EXPECT_FALSE(testsupport::Exists(UserEntry("AppTavrel")));
}

TEST_F(TaskScheduler, EntryGoesToTheUsersFolderWhenEveryUsersFolderCannotBeMade) {
    // A folder below a regular file cannot be created, even by root.
    const std::string blocker = systemDirs_ + "-file";
    testsupport::WriteText(blocker, "x");
    // Every system directory now lies under a regular file, so mkdir fails and the entry must fall
    // back to XDG_CONFIG_HOME.
    setenv("XDG_CONFIG_DIRS", (blocker + "/xdg").c_str(), 1);
    ASSERT_EQ(Register(u"AppTavrel", u"/opt/tavrel/AppTavrel", u"/Auto"), S_OK);
    EXPECT_NE(Text(UserEntry("AppTavrel")).find("Exec=\"/opt/tavrel/AppTavrel\" /Auto\n"),
              std::string::npos);
}

TEST_F(TaskScheduler, EntriesOfOtherProgramsAreNeitherListedNorReplaced) {
    // These entries lack the X-Tavrel-Task-Folder key, and the next check shows they are ignored
    // when listing.
    const std::string foreign = "[Desktop Entry]\nType=Application\nName=Other\nExec=other\n";
    g_mkdir_with_parents((systemDirs_ + "/autostart").c_str(), 0755);
    testsupport::WriteText(SystemEntry("AppTavrel"), foreign);
    testsupport::WriteText(SystemEntry("Other"), foreign);
    EXPECT_TRUE(ts::ListTasks().empty());

    // The other program's entry stays; ours goes where it can.
    ASSERT_EQ(Register(u"AppTavrel", u"/opt/tavrel/AppTavrel", u"/Auto"), S_OK);
    // The foreign file with the same name is left byte for byte. Our entry goes to the user
    // folder, and it is the only one listed.
    EXPECT_EQ(Text(SystemEntry("AppTavrel")), foreign);
    EXPECT_TRUE(testsupport::Exists(UserEntry("AppTavrel")));
    ASSERT_EQ(ts::ListTasks().size(), 1u);
}

TEST_F(TaskScheduler, TasksAreFoundByNameInTheirFolderOnly) {
    ASSERT_EQ(Register(u"AppTavrel", u"/opt/tavrel/AppTavrel", u"/Auto"), S_OK);
    ITaskFolder* folder = nullptr;
    ASSERT_EQ(service_->GetFolder(Bstr(u"\\AppTask"), &folder), S_OK);
    IRegisteredTaskCollection* tasks = nullptr;
    // The collection is indexed from 1. Index 1 is the single task and index 2 fails.
    ASSERT_EQ(folder->GetTasks(TASK_ENUM_HIDDEN, &tasks), S_OK);
    LONG count = 0;
    tasks->get_Count(&count);
    ASSERT_EQ(count, 1);
    VARIANT index = Empty();
    index.vt = VT_I4;
    index.lVal = 1;
    IRegisteredTask* task = nullptr;
    ASSERT_EQ(tasks->get_Item(index, &task), S_OK);
    BSTR name = nullptr;
    task->get_Name(&name);
    EXPECT_EQ(Take(name), u"AppTavrel");
    task->Release();
    index.lVal = 2;
    EXPECT_TRUE(FAILED(tasks->get_Item(index, &task)));
    tasks->Release();

    // Names compare without regard to case.
    ASSERT_EQ(folder->GetTask(Bstr(u"apptavrel"), &task), S_OK);
    task->Release();
    folder->Release();

    ITaskFolder* root = nullptr;
    ASSERT_EQ(service_->GetFolder(Bstr(u"\\"), &root), S_OK);
    // The task is found only in \AppTask, so looking it up in the root, or looking up a missing
    // subfolder, returns the file-not-found HRESULT.
    EXPECT_EQ(root->GetTask(Bstr(u"AppTavrel"), &task), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(root->GetFolder(Bstr(u"Missing"), &folder), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    root->Release();
}

TEST_F(TaskScheduler, CreationFlagsAreHonoured) {
    // TASK_UPDATE on a task that does not exist fails. TASK_CREATE succeeds once and then reports
    // that the task already exists. TASK_UPDATE under "APPTAVREL" rewrites the file still named
    // AppTavrel.
    EXPECT_EQ(Register(u"AppTavrel", u"/a", u"", TASK_UPDATE),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(Register(u"AppTavrel", u"/a", u"", TASK_CREATE), S_OK);
    EXPECT_EQ(Register(u"AppTavrel", u"/b", u"", TASK_CREATE),
              HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(Register(u"APPTAVREL", u"/c", u"", TASK_UPDATE), S_OK);
    // Updating under another case keeps the one entry.
    EXPECT_EQ(ts::ListTasks().size(), 1u);
    // With empty arguments, Exec holds only the quoted path, with no trailing space.
    EXPECT_NE(Text(SystemEntry("AppTavrel")).find("Exec=\"/c\"\n"), std::string::npos);
    // A name containing a slash is refused with E_INVALIDARG.
    EXPECT_EQ(Register(u"a/b", u"/a", u""), E_INVALIDARG);
}

TEST_F(TaskScheduler, ServiceRefusesWorkBeforeConnect) {
    ITaskService* fresh = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_ALL, IID_ITaskService,
                               reinterpret_cast<void**>(&fresh)),
              S_OK);
    ITaskFolder* folder = nullptr;
    // A fresh instance that was never connected gets SCHED_E_SERVICE_NOT_CONNECTED.
    EXPECT_EQ(fresh->GetFolder(Bstr(u"\\"), &folder), SCHED_E_SERVICE_NOT_CONNECTED);
    VARIANT server = Empty();
    server.vt = VT_BSTR;
    server.bstrVal = SysAllocString(u"elsewhere");
    // Connecting to a named server fails. VariantClear frees the BSTR allocated above.
    EXPECT_TRUE(FAILED(fresh->Connect(server, Empty(), Empty(), Empty())));
    VariantClear(&server);
    fresh->Release();
}

TEST_F(TaskScheduler, UsersEntryHidesEveryUsersEntryUntilTheMachineOneIsWritten) {
    const std::string blocker = systemDirs_ + "-file";
    testsupport::WriteText(blocker, "x");
    setenv("XDG_CONFIG_DIRS", (blocker + "/xdg").c_str(), 1);
    // The system folder is blocked, so this registration lands in the user folder. The system
    // entry is then written by hand with a different path.
    ASSERT_EQ(Register(u"AppTavrel", u"/user/AppTavrel", u"/Auto"), S_OK);
    // From here the search path holds only systemDirs_, without the nonexistent second entry.
    setenv("XDG_CONFIG_DIRS", systemDirs_.c_str(), 1);
    g_mkdir_with_parents((systemDirs_ + "/autostart").c_str(), 0755);
    testsupport::WriteText(SystemEntry("AppTavrel"),
                           "[Desktop Entry]\nType=Application\nName=AppTavrel\n"
                           "Exec=\"/machine/AppTavrel\" /Auto\nX-Tavrel-Task-Folder=\\\\AppTask\n");

    // As the desktop sees it: this user's entry wins.
    auto tasks = ts::ListTasks();
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0].definition->actions[0]->path, u"/user/AppTavrel");

    // Writing the machine entry removes the user's own copy that would hide it.
    ITaskFolder* folder = nullptr;
    ASSERT_EQ(service_->GetFolder(Bstr(u"\\AppTask"), &folder), S_OK);
    IRegisteredTask* task = nullptr;
    ASSERT_EQ(folder->GetTask(Bstr(u"AppTavrel"), &task), S_OK);
    // Disabling the task rewrites the system entry with Hidden=true. That entry takes the user
    // entry's Exec line, and the user's copy is deleted, as the checks below show.
    ASSERT_EQ(task->put_Enabled(VARIANT_FALSE), S_OK);
    TASK_STATE state = TASK_STATE_UNKNOWN;
    task->get_State(&state);
    EXPECT_EQ(state, TASK_STATE_DISABLED);
    task->Release();
    EXPECT_FALSE(testsupport::Exists(UserEntry("AppTavrel")));
    const std::string text = Text(SystemEntry("AppTavrel"));
    EXPECT_NE(text.find("\nHidden=true\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Exec=\"/user/AppTavrel\" /Auto\n"), std::string::npos) << text;
    folder->Release();
}

TEST(AutostartExec, QuotingRoundTripsAwkwardPaths) {
    const std::string paths[] = {"/opt/My Apps/AppTavrel", "/a\"b$c`d\\e", "/100%/x", "/中文/程序"};
    for (const std::string& path : paths) {
        // QuoteExecWord wraps the path in double quotes, doubles each % and each backslash, and
        // escapes quote, dollar and backquote. SplitExec reverses all of this, so each awkward
        // path comes back as a single word.
        const std::string exec = ts::QuoteExecWord(path) + " /Auto";
        const auto words = ts::SplitExec(exec);
        ASSERT_EQ(words.size(), 2u) << exec;
        EXPECT_EQ(words[0], path) << exec;
        EXPECT_EQ(words[1], "/Auto");
    }
    EXPECT_EQ(ts::QuoteExecWord("/100%/x"), "\"/100%%/x\"");
    EXPECT_EQ(ts::QuoteExecWord("a\\b"), "\"a\\\\b\"");
}

TEST(AutostartExec, ArgumentsFollowTheCommandLineRules) {
    const struct {
        const char* line;
        std::vector<std::string> words;
    } cases[] = {
        {"/Auto", {"/Auto"}},
        {"  a\t b ", {"a", "b"}},
        {"\"two words\" x", {"two words", "x"}},
        {"a\\\\\"b c\"", {"a\\b c"}},
        {"say \\\"hi\\\"", {"say", "\"hi\""}},
        {"c:\\dir\\", {"c:\\dir\\"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ts::SplitArguments(c.line), c.words) << c.line;
        // JoinArguments must produce a line that splits back into exactly the same words.
        EXPECT_EQ(ts::SplitArguments(ts::JoinArguments(c.words)), c.words) << c.line;
    }
}

TEST_F(TaskScheduler, AwkwardPathSurvivesTheEntryFile) {
    const char16_t* path = u"/opt/My Apps/a\\b%c/AppTavrel";
    // FindTask returns the exact path and arguments even though the path holds a space, a
    // backslash and a percent sign.
    ASSERT_EQ(Register(u"AppTavrel", path, u"/Auto \"x y\""), S_OK);
    auto task = ts::FindTask(u"AppTavrel");
    ASSERT_TRUE(task.has_value());
    ASSERT_EQ(task->definition->actions.size(), 1u);
    EXPECT_EQ(task->definition->actions[0]->path, path);
    EXPECT_EQ(task->definition->actions[0]->arguments, u"/Auto \"x y\"");
    // In Exec the single backslash becomes four: exec quoting doubles it, then desktop entry
    // string escaping doubles it again. The percent sign is doubled once.
    EXPECT_NE(Text(SystemEntry("AppTavrel"))
                  .find("Exec=\"/opt/My Apps/a\\\\\\\\b%%c/AppTavrel\" /Auto \"x y\"\n"),
              std::string::npos);
    // TryExec is unquoted, so only the entry escaping applies: the backslash is doubled and the
    // percent sign is kept as is.
    EXPECT_NE(Text(SystemEntry("AppTavrel")).find("TryExec=/opt/My Apps/a\\\\b%c/AppTavrel\n"),
              std::string::npos);
}

}  // namespace
