/*
 * Turns starting the program at logon on and off. When the version code from GetOSVersionCode is
 * below 7, it uses a value named g_appName under the machine-wide Run registry key; otherwise it
 * uses a Task Scheduler logon task of that name in the \AppTask folder. IsAutoRun and SetAutoRun
 * choose between the two routes. CTaskSchdMgr wraps the Task Scheduler COM calls: each of its
 * methods connects afresh through ConnectService, and all but CreateTask look the task up with
 * FindTask. In both forms the module is started with the /Auto argument.
 */
#include "settings/AutoRun.h"

#include <string>

#include "base/AppPaths.h"
#include "base/Globals.h"
#include "platform/atl/atlbase.h"

namespace {

const WCHAR kRunKey[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
const WCHAR kTaskFolder[] = u"\\AppTask";
const WCHAR kAutoArgument[] = u"/Auto";
// Room for the module path (MAX_PATH), one space and the argument.
constexpr DWORD kCommandUnits = MAX_PATH + 16;

// These checks pin the structure sizes that GetOSVersionCode writes into dwOSVersionInfoSize.
static_assert(sizeof(OSVERSIONINFOEXW) == 284);
static_assert(sizeof(OSVERSIONINFOW) == 276);

// A BSTR owned for the length of a call.
class BStr {
public:
    // Owns a BSTR copied from `text`. SysFreeString in the destructor accepts null.
    explicit BStr(LPCWSTR text = nullptr) : s_(SysAllocString(text)) {}
    BStr(const BStr&) = delete;
    BStr& operator=(const BStr&) = delete;
    ~BStr() { SysFreeString(s_); }
    // Hands out the inner BSTR* so that COM getters write straight into it; the destructor then
    // frees what they wrote.
    BSTR* operator&() { return &s_; }
    operator BSTR() const { return s_; }

private:
    BSTR s_;
};

// Returns VT_EMPTY, which is passed for the optional arguments of Connect and
// RegisterTaskDefinition.
VARIANT EmptyVariant() {
    VARIANT v;
    VariantInit(&v);
    return v;
}

HRESULT ConnectService(ITaskService** service) {
    // The CoInitialize result is not checked. If Connect fails, the interface is released and
    // nulled so that the caller's CComPtr does not release it a second time.
    CoInitialize(nullptr);
    HRESULT hr = CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_ALL, IID_ITaskService,
                                  reinterpret_cast<void**>(service));
    if (FAILED(hr)) {
        return hr;
    }
    hr = (*service)->Connect(EmptyVariant(), EmptyVariant(), EmptyVariant(), EmptyVariant());
    if (FAILED(hr)) {
        (*service)->Release();
        *service = nullptr;
    }
    return hr;
}

// The first task in "\AppTask" whose name equals `name` without regard to case.
bool FindTask(LPCWSTR name, IRegisteredTask** found) {
    *found = nullptr;
    CComPtr<ITaskService> service;
    if (FAILED(ConnectService(&service))) {
        return false;
    }
    CComPtr<ITaskFolder> folder;
    if (FAILED(service->GetFolder(BStr(kTaskFolder), &folder))) {
        return false;
    }
    CComPtr<IRegisteredTaskCollection> tasks;
    if (FAILED(folder->GetTasks(TASK_ENUM_HIDDEN, &tasks))) {
        return false;
    }
    LONG count = 0;
    if (FAILED(tasks->get_Count(&count))) {
        return false;
    }
    // Task Scheduler collections are indexed from 1, so the loop runs from 1 to count. Items that
    // cannot be read are skipped.
    for (LONG i = 1; i <= count; ++i) {
        VARIANT index = EmptyVariant();
        index.vt = VT_I4;
        index.lVal = i;
        CComPtr<IRegisteredTask> task;
        if (FAILED(tasks->get_Item(index, &task))) {
            continue;
        }
        BStr taskName;
        if (FAILED(task->get_Name(&taskName)) || lstrcmpiW(taskName, name) != 0) {
            continue;
        }
        *found = task.Detach();
        // Detach has handed the reference over, so the caller's pointer now owns it.
        return true;
    }
    return false;
}

// For example, C:\App\app.exe becomes C:\App\app.exe /Auto.
std::u16string RunCommand(const std::u16string& path) {
    return path + u" " + kAutoArgument;
}

// Brings the Run value in line with the request. An existing string value that differs from the
// current command is rewritten first. The value is then deleted when bRemove is set and written
// when bRegister is set, so with both set it ends up present.
void SetRunValue(const std::u16string& path, bool bRegister, bool bRemove) {
    const std::u16string command = RunCommand(path);
    HKEY key = nullptr;
    // The key is created only when registering. A failure to open it, or to create it, leaves
    // everything as it was.
    LSTATUS status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRunKey, 0, KEY_ALL_ACCESS, &key);
    // The platform always has a Run key; a fresh machine hive here may not.
    if (status == ERROR_FILE_NOT_FOUND && bRegister) {
        status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kRunKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                 KEY_ALL_ACCESS, nullptr, &key, nullptr);
    }
    if (status != ERROR_SUCCESS) {
        return;
    }
    WCHAR value[kCommandUnits] = {};
    DWORD type = 0;
    // The size is one WCHAR less than the buffer, so the zeroed last unit always terminates a
    // value that was stored without its own terminator.
    DWORD size = sizeof(value) - sizeof(WCHAR);
    // The written data includes the terminating zero.
    const DWORD bytes = static_cast<DWORD>((command.size() + 1) * sizeof(WCHAR));
    const BYTE* data = reinterpret_cast<const BYTE*>(command.c_str());
    if (RegQueryValueExW(key, g_appName, nullptr, &type, reinterpret_cast<LPBYTE>(value), &size) ==
            ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ)) {
        // Paths on this system differ by case, so the comparison respects it.
        if (lstrcmpW(value, command.c_str()) != 0) {
            RegSetValueExW(key, g_appName, 0, REG_SZ, data, bytes);
        }
    }
    // Switching off removes the value whatever it holds.
    if (bRemove) {
        RegDeleteValueW(key, g_appName);
    }
    if (bRegister) {
        RegSetValueExW(key, g_appName, 0, REG_SZ, data, bytes);
    }
    RegCloseKey(key);
}

bool RunValueIsSet() {
    WCHAR value[kCommandUnits] = {};
    DWORD type = 0;
    DWORD size = sizeof(value) - sizeof(WCHAR);
    // Uses the same size margin as SetRunValue. An empty string or a non-string value counts as
    // not set.
    if (SHGetValueW(HKEY_LOCAL_MACHINE, kRunKey, g_appName, &type, value, &size) != ERROR_SUCCESS) {
        return false;
    }
    return (type == REG_SZ || type == REG_EXPAND_SZ) && value[0] != 0;
}

}  // namespace

int GetOSVersionCode() {
    // Tries the extended structure first and retries with the plain one if that call fails; if
    // both fail, the result is 0.
    OSVERSIONINFOEXW info = {};
    info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXW);
    if (!GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&info))) {
        info = {};
        info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
        if (!GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&info))) {
            return 0;
        }
    }
    const DWORD major = info.dwMajorVersion;
    const DWORD minor = info.dwMinorVersion;
    // Maps the platform id and version to a small code. On the Windows platform, 4.0 and 4.10 give
    // 2 and 4.90 gives 3. On NT, versions up to 4 give 4, 5.0 gives 5, 5.1 gives 6, and 6.0 to 6.2
    // give 7 to 9 (so 6.1 gives 8). Any other combination, including 5.2, gives 0.
    switch (info.dwPlatformId) {
        case VER_PLATFORM_WIN32s:
            return 1;
        case VER_PLATFORM_WIN32_WINDOWS:
            if (major == 4 && (minor == 0 || minor == 10)) {
                return 2;
            }
            if (major == 4 && minor == 90) {
                return 3;
            }
            return 0;
        case VER_PLATFORM_WIN32_NT:
            if (major <= 4) {
                return 4;
            }
            if (major == 5) {
                return minor == 0 ? 5 : minor == 1 ? 6 : 0;
            }
            if (major == 6 && minor <= 2) {
                return static_cast<int>(7 + minor);
            }
            return 0;
        default:
            return 0;
    }
}

bool IsAutoRun() {
    // Below code 7, only the Run value counts. Otherwise any task state other than unknown or
    // disabled, such as ready or running, counts as on.
    if (GetOSVersionCode() < 7) {
        return RunValueIsSet();
    }
    BkTaskScheduleHelper::CTaskSchdMgr mgr;
    const int state = mgr.GetTaskState(g_appName);
    return state != TASK_STATE_UNKNOWN && state != TASK_STATE_DISABLED;
}

// On the Run-value route this returns true whatever the registry calls did.
bool SetAutoRun(bool bRegister, bool bRemove) {
    const std::u16string path = GetModulePath();
    if (GetOSVersionCode() < 7) {
        SetRunValue(path, bRegister, bRemove);
        return true;
    }
    BkTaskScheduleHelper::CTaskSchdMgr mgr;
    bool result = true;
    // A task that already runs this very module is enabled. Otherwise a task is created, and
    // TASK_CREATE_OR_UPDATE replaces any same-named task whose path differs.
    const bool found = mgr.TaskHasPath(g_appName, path.c_str());
    if (bRegister) {
        result = found ? mgr.EnableTask(g_appName)
                       : mgr.CreateTask(g_appName, path.c_str(), AppPaths.szModuleFolder);
    }
    if (bRemove) {
        // The disable result is combined with the earlier one, so a missing task makes switching
        // off report failure.
        result = mgr.DisableTask(g_appName) && result;
    }
    return result;
}

namespace BkTaskScheduleHelper {

CTaskSchdMgr::~CTaskSchdMgr() = default;

bool CTaskSchdMgr::CreateTask(LPCWSTR pszName, LPCWSTR pszPath, LPCWSTR pszFolder) {
    if (pszPath == nullptr) {
        return false;
    }
    CComPtr<ITaskService> service;
    if (FAILED(ConnectService(&service))) {
        return false;
    }
    CComPtr<ITaskFolder> root;
    if (FAILED(service->GetFolder(BStr(u"\\"), &root))) {
        return false;
    }
    CComPtr<ITaskFolder> folder;
    // Opens the folder, or creates it when opening fails.
    if (FAILED(root->GetFolder(BStr(kTaskFolder), &folder)) &&
        FAILED(root->CreateFolder(BStr(kTaskFolder), EmptyVariant(), &folder))) {
        return false;
    }
    CComPtr<ITaskDefinition> definition;
    if (FAILED(service->NewTask(0, &definition))) {
        return false;
    }

    CComPtr<ITaskSettings> settings;
    // These settings keep the task from being held back or stopped when running on battery power.
    if (FAILED(definition->get_Settings(&settings)) ||
        FAILED(settings->put_DisallowStartIfOnBatteries(VARIANT_FALSE)) ||
        FAILED(settings->put_StopIfGoingOnBatteries(VARIANT_FALSE))) {
        return false;
    }

    // The task fires at logon and runs the module with /Auto, using pszFolder as the working
    // directory when it is given.
    CComPtr<ITriggerCollection> triggers;
    CComPtr<ITrigger> trigger;
    if (FAILED(definition->get_Triggers(&triggers)) ||
        FAILED(triggers->Create(TASK_TRIGGER_LOGON, &trigger))) {
        return false;
    }

    CComPtr<IActionCollection> actions;
    CComPtr<IAction> action;
    CComPtr<IExecAction> exec;
    if (FAILED(definition->get_Actions(&actions)) ||
        FAILED(actions->Create(TASK_ACTION_EXEC, &action)) ||
        FAILED(action->QueryInterface(IID_IExecAction, reinterpret_cast<void**>(&exec))) ||
        FAILED(exec->put_Path(BStr(pszPath))) || FAILED(exec->put_Arguments(BStr(kAutoArgument)))) {
        return false;
    }
    if (pszFolder != nullptr && FAILED(exec->put_WorkingDirectory(BStr(pszFolder)))) {
        return false;
    }

    CComPtr<IPrincipal> principal;
    // The task belongs to the Users group at the highest run level and is registered to run with
    // the interactive user's token.
    if (FAILED(definition->get_Principal(&principal)) ||
        FAILED(principal->put_GroupId(BStr(u"Users"))) ||
        FAILED(principal->put_RunLevel(TASK_RUNLEVEL_HIGHEST))) {
        return false;
    }

    CComPtr<IRegisteredTask> registered;
    return SUCCEEDED(folder->RegisterTaskDefinition(
        BStr(pszName), definition, TASK_CREATE_OR_UPDATE, EmptyVariant(), EmptyVariant(),
        TASK_LOGON_INTERACTIVE_TOKEN, EmptyVariant(), &registered));
}

bool CTaskSchdMgr::TaskHasPath(LPCWSTR pszName, LPCWSTR pszPath) {
    CComPtr<IRegisteredTask> task;
    if (pszPath == nullptr || !FindTask(pszName, &task)) {
        return false;
    }
    CComPtr<ITaskDefinition> definition;
    CComPtr<IActionCollection> actions;
    LONG count = 0;
    if (FAILED(task->get_Definition(&definition)) || FAILED(definition->get_Actions(&actions)) ||
        FAILED(actions->get_Count(&count))) {
        return false;
    }
    // Only exec actions have a path; other actions, and any whose items cannot be read, are
    // skipped.
    for (LONG i = 1; i <= count; ++i) {
        CComPtr<IAction> action;
        CComPtr<IExecAction> exec;
        BStr path;
        if (FAILED(actions->get_Item(i, &action)) ||
            FAILED(action->QueryInterface(IID_IExecAction, reinterpret_cast<void**>(&exec))) ||
            FAILED(exec->get_Path(&path))) {
            continue;
        }
        // Paths on this system differ by case, so the comparison respects it.
        if (lstrcmpW(path, pszPath) == 0) {
            return true;
        }
    }
    return false;
}

int CTaskSchdMgr::GetTaskState(LPCWSTR pszName) {
    CComPtr<IRegisteredTask> task;
    TASK_STATE state = TASK_STATE_UNKNOWN;
    // Returns 0, the value of TASK_STATE_UNKNOWN, when the task is missing or its state cannot be
    // read.
    if (!FindTask(pszName, &task) || FAILED(task->get_State(&state))) {
        return 0;
    }
    return state;
}

bool CTaskSchdMgr::EnableTask(LPCWSTR pszName) {
    return SetTaskEnabled(pszName, true);
}

bool CTaskSchdMgr::DisableTask(LPCWSTR pszName) {
    return SetTaskEnabled(pszName, false);
}

// Returns false when no task of that name exists in the folder.
bool CTaskSchdMgr::SetTaskEnabled(LPCWSTR pszName, bool bEnable) {
    CComPtr<IRegisteredTask> task;
    if (!FindTask(pszName, &task)) {
        return false;
    }
    return SUCCEEDED(task->put_Enabled(bEnable ? VARIANT_TRUE : VARIANT_FALSE));
}

}  // namespace BkTaskScheduleHelper
