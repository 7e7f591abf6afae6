// The Task Scheduler objects over the autostart entries of AutostartStore.
#include <mutex>
#include <set>
#include <utility>

#include "platform/api/text.h"
#include "platform/com/ComObject.h"
#include "platform/taskschd/AutostartStore.h"
#include "platform/taskschd/TaskService.h"

namespace platform::taskschd {
namespace {

using platform::com::Object;

// Copies the whole view, embedded nulls included, into a new BSTR of exactly that length. On
// allocation failure *out is left null and E_OUTOFMEMORY is returned.
HRESULT ReturnString(std::u16string_view text, BSTR* out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

// The length comes from the BSTR's stored length, not from a terminator, so embedded null
// characters are kept.
std::u16string FromBstr(BSTR text) {
    return std::u16string(text, SysStringLen(text));
}

// Passes on the reference `object` arrives with: it goes to *out, or is released when out is null,
// so a caller that wants no result does not leak the new object.
template <class T>
HRESULT Hand(T* object, T** out) {
    if (out == nullptr) {
        object->Release();
        return E_POINTER;
    }
    *out = object;
    return S_OK;
}

// Connect uses this to decide whether an argument was given: an empty, null or zero-length string
// value counts as not given, and any other type, a number included, counts as given.
bool IsEmptyValue(const VARIANT& v) {
    return v.vt == VT_EMPTY || v.vt == VT_NULL || (v.vt == VT_BSTR && SysStringLen(v.bstrVal) == 0);
}

// Folders are "\" or "\A\B". A path that starts with a backslash is absolute;
// otherwise it is below `base`. Empty on a path that cannot name a folder.
std::optional<std::u16string> ResolveFolder(std::u16string_view base, std::u16string_view path) {
    // Trace: base "\A", path "B\C" joins to "\A\B\C", whose parts "", "A", "B", "C" give "\A\B\C";
    // path "\X" drops the base and gives "\X".
    std::u16string full = std::u16string(base);
    if (!path.empty() && path.front() == u'\\') {
        full.clear();
    }
    std::u16string result;
    std::u16string joined = full + u'\\' + std::u16string(path);
    size_t start = 0;
    // The `<=` lets the part after the last backslash be read; when the text ends in a backslash
    // that part is empty and skipped, so "\A\\B\" resolves to "\A\B".
    while (start <= joined.size()) {
        size_t end = joined.find(u'\\', start);
        if (end == std::u16string::npos) {
            end = joined.size();
        }
        std::u16string_view part(joined.data() + start, end - start);
        // "." and ".." are refused rather than followed, so a folder can only be named by its own
        // parts.
        if (part == u"." || part == u"..") {
            return std::nullopt;
        }
        if (!part.empty()) {
            result += u'\\';
            result += part;
        }
        start = end + 1;
    }
    // No non-empty part, as with base "\" and an empty path, means the root.
    return result.empty() ? u"\\" : result;
}

// The name becomes the entry's file name, so a separator would place the entry outside the
// autostart folder; names with backslash or slash are refused, as are empty, "." and "..".
bool IsValidTaskName(std::u16string_view name) {
    return !name.empty() && name != u"." && name != u".." &&
           name.find_first_of(u"\\/") == std::u16string_view::npos;
}

// Folders created in this process that hold no task yet, case-folded.
std::mutex g_foldersLock;
// Keys are case-folded paths; entries are never removed, even after a task is saved into the
// folder. Read and written only under g_foldersLock.
std::set<std::u16string> g_createdFolders;

// The root always exists; any other folder exists if remembered here or if some listed task sits
// in it or below it. The trailing backslash in the prefix test keeps a task in "\AB" from making
// "\A" exist, while one in "\A\B" does.
bool FolderExists(std::u16string_view folder) {
    if (folder == u"\\") {
        return true;
    }
    const std::u16string key = FoldCase(folder);
    {
        std::lock_guard<std::mutex> guard(g_foldersLock);
        if (g_createdFolders.count(key) != 0) {
            return true;
        }
    }
    // ListTasks runs outside the lock, so folder lookups do not block one another while entries
    // are read.
    for (const TaskRecord& task : ListTasks()) {
        const std::u16string other = FoldCase(task.folder);
        if (other == key || other.starts_with(key + u"\\")) {
            return true;
        }
    }
    return false;
}

// Remembers the folder and each ancestor; for "\A\B" the loop inserts "\A" at i=2 and "\A\B" at
// i=4. Starting at 1 skips the leading backslash, so the root itself is never stored.
void RememberFolder(std::u16string_view folder) {
    std::lock_guard<std::mutex> guard(g_foldersLock);
    std::u16string prefix;
    for (size_t i = 1; i <= folder.size(); ++i) {
        if (i == folder.size() || folder[i] == u'\\') {
            g_createdFolders.insert(FoldCase(folder.substr(0, i)));
        }
    }
}

// ---------------------------------------------------------------------------

class TaskSettings final : public Object<ITaskSettings> {
public:
    // Getters and setters work on the DefinitionData it shares with the TaskDefinition that made
    // it, so a change is seen by every wrapper over that definition.
    explicit TaskSettings(std::shared_ptr<DefinitionData> def) : def_(std::move(def)) {}
    HRESULT get_DisallowStartIfOnBatteries(VARIANT_BOOL* value) override {
        return Get(def_->disallowStartIfOnBatteries, value);
    }
    HRESULT put_DisallowStartIfOnBatteries(VARIANT_BOOL value) override {
        // Any value other than VARIANT_FALSE, not just VARIANT_TRUE, counts as true.
        def_->disallowStartIfOnBatteries = value != VARIANT_FALSE;
        return S_OK;
    }
    HRESULT get_StopIfGoingOnBatteries(VARIANT_BOOL* value) override {
        return Get(def_->stopIfGoingOnBatteries, value);
    }
    HRESULT put_StopIfGoingOnBatteries(VARIANT_BOOL value) override {
        def_->stopIfGoingOnBatteries = value != VARIANT_FALSE;
        return S_OK;
    }

private:
    static HRESULT Get(bool v, VARIANT_BOOL* out) {
        if (out == nullptr) {
            return E_POINTER;
        }
        *out = v ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    std::shared_ptr<DefinitionData> def_;
};

// Carries no data: the trigger's type is recorded in the definition's trigger list when it is
// created.
class Trigger final : public Object<ITrigger> {};

class TriggerCollection final : public Object<ITriggerCollection> {
public:
    explicit TriggerCollection(std::shared_ptr<DefinitionData> def) : def_(std::move(def)) {}
    // Each successful call appends another log-on trigger, duplicates included, and appends it
    // even when the caller asks for no trigger object.
    HRESULT Create(TASK_TRIGGER_TYPE2 type, ITrigger** trigger) override {
        if (trigger != nullptr) {
            *trigger = nullptr;
        }
        // A desktop entry can only start a program at log-on.
        if (type != TASK_TRIGGER_LOGON) {
            return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
        }
        def_->triggers.push_back(type);
        if (trigger == nullptr) {
            return S_OK;
        }
        return Hand<ITrigger>(new Trigger, trigger);
    }

private:
    std::shared_ptr<DefinitionData> def_;
};

// Shares its ActionData with the definition's action list, so each put changes the definition
// directly; the same object serves as IAction and IExecAction.
class ExecAction final : public Object<IExecAction, IAction> {
public:
    explicit ExecAction(std::shared_ptr<ActionData> action) : action_(std::move(action)) {}
    HRESULT get_Path(BSTR* path) override { return ReturnString(action_->path, path); }
    HRESULT put_Path(BSTR path) override {
        action_->path = FromBstr(path);
        return S_OK;
    }
    HRESULT get_Arguments(BSTR* arguments) override {
        return ReturnString(action_->arguments, arguments);
    }
    HRESULT put_Arguments(BSTR arguments) override {
        action_->arguments = FromBstr(arguments);
        return S_OK;
    }
    HRESULT get_WorkingDirectory(BSTR* folder) override {
        return ReturnString(action_->workingDirectory, folder);
    }
    HRESULT put_WorkingDirectory(BSTR folder) override {
        action_->workingDirectory = FromBstr(folder);
        return S_OK;
    }

private:
    std::shared_ptr<ActionData> action_;
};

class ActionCollection final : public Object<IActionCollection> {
public:
    explicit ActionCollection(std::shared_ptr<DefinitionData> def) : def_(std::move(def)) {}
    HRESULT get_Count(LONG* count) override {
        if (count == nullptr) {
            return E_POINTER;
        }
        *count = static_cast<LONG>(def_->actions.size());
        return S_OK;
    }
    HRESULT get_Item(LONG index, IAction** action) override {
        if (action == nullptr) {
            return E_POINTER;
        }
        *action = nullptr;
        // Items are numbered from 1: with two actions, index 1 is actions[0] and 0 or 3 give
        // E_INVALIDARG.
        if (index < 1 || static_cast<size_t>(index) > def_->actions.size()) {
            return E_INVALIDARG;
        }
        return Hand<IAction>(new ExecAction(def_->actions[index - 1]), action);
    }
    HRESULT Create(TASK_ACTION_TYPE type, IAction** action) override {
        if (action == nullptr) {
            return E_POINTER;
        }
        *action = nullptr;
        if (type != TASK_ACTION_EXEC) {
            return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
        }
        // The action is appended with an empty path before the caller sets anything;
        // RegisterTaskDefinition refuses a definition whose single action has an empty path or
        // that has more than one action.
        auto data = std::make_shared<ActionData>();
        def_->actions.push_back(data);
        return Hand<IAction>(new ExecAction(std::move(data)), action);
    }

private:
    std::shared_ptr<DefinitionData> def_;
};

class Principal final : public Object<IPrincipal> {
public:
    explicit Principal(std::shared_ptr<DefinitionData> def) : def_(std::move(def)) {}
    HRESULT get_GroupId(BSTR* group) override { return ReturnString(def_->groupId, group); }
    HRESULT put_GroupId(BSTR group) override {
        def_->groupId = FromBstr(group);
        return S_OK;
    }
    HRESULT get_RunLevel(TASK_RUNLEVEL_TYPE* level) override {
        if (level == nullptr) {
            return E_POINTER;
        }
        *level = def_->runLevel;
        return S_OK;
    }
    HRESULT put_RunLevel(TASK_RUNLEVEL_TYPE level) override {
        // Only the two run levels are accepted; any other leaves the stored level as it was.
        if (level != TASK_RUNLEVEL_LUA && level != TASK_RUNLEVEL_HIGHEST) {
            return E_INVALIDARG;
        }
        def_->runLevel = level;
        return S_OK;
    }

private:
    std::shared_ptr<DefinitionData> def_;
};

// Each getter makes a new wrapper over the same def_, so two get_Actions calls give distinct
// objects that see and change the same data.
class TaskDefinition final : public Object<ITaskDefinition> {
public:
    explicit TaskDefinition(std::shared_ptr<DefinitionData> def) : def_(std::move(def)) {}
    HRESULT get_Triggers(ITriggerCollection** triggers) override {
        return Hand<ITriggerCollection>(new TriggerCollection(def_), triggers);
    }
    HRESULT get_Settings(ITaskSettings** settings) override {
        return Hand<ITaskSettings>(new TaskSettings(def_), settings);
    }
    HRESULT get_Principal(IPrincipal** principal) override {
        return Hand<IPrincipal>(new Principal(def_), principal);
    }
    HRESULT get_Actions(IActionCollection** actions) override {
        return Hand<IActionCollection>(new ActionCollection(def_), actions);
    }
    // RegisterTaskDefinition reaches the data through this after a dynamic_cast, which is why only
    // definitions made by NewTask here are accepted.
    const std::shared_ptr<DefinitionData>& Data() const { return def_; }

private:
    std::shared_ptr<DefinitionData> def_;
};

// Holds a copy of the record taken when the task was looked up; the getters report that copy, not
// the entry as it is now.
class RegisteredTask final : public Object<IRegisteredTask> {
public:
    explicit RegisteredTask(TaskRecord task) : task_(std::move(task)) {}
    HRESULT get_Name(BSTR* name) override { return ReturnString(task_.name, name); }
    HRESULT get_State(TASK_STATE* state) override {
        if (state == nullptr) {
            return E_POINTER;
        }
        *state = task_.enabled ? TASK_STATE_READY : TASK_STATE_DISABLED;
        return S_OK;
    }
    HRESULT get_Enabled(VARIANT_BOOL* enabled) override {
        if (enabled == nullptr) {
            return E_POINTER;
        }
        *enabled = task_.enabled ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT put_Enabled(VARIANT_BOOL enabled) override {
        // Change the entry as it is now, not as it was when this object was made.
        std::optional<TaskRecord> current = FindTask(task_.name);
        // Fails when the entry is gone or its name now resolves to a task in another folder,
        // rather than changing that other task.
        if (!current || !SameName(current->folder, task_.folder)) {
            return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        }
        current->enabled = enabled != VARIANT_FALSE;
        HRESULT hr = SaveTask(*current);
        if (SUCCEEDED(hr)) {
            // The held copy is replaced only after a successful save, so on failure it stays as
            // before.
            task_ = std::move(*current);
        }
        return hr;
    }
    HRESULT get_Definition(ITaskDefinition** definition) override {
        // A clone, so editing the returned definition does not change this object's record.
        return Hand<ITaskDefinition>(new TaskDefinition(task_.definition->Clone()), definition);
    }

private:
    TaskRecord task_;
};

class RegisteredTaskCollection final : public Object<IRegisteredTaskCollection> {
public:
    // The list is fixed when the collection is made; tasks saved later do not appear in it.
    explicit RegisteredTaskCollection(std::vector<TaskRecord> tasks) : tasks_(std::move(tasks)) {}
    HRESULT get_Count(LONG* count) override {
        if (count == nullptr) {
            return E_POINTER;
        }
        *count = static_cast<LONG>(tasks_.size());
        return S_OK;
    }
    HRESULT get_Item(VARIANT index, IRegisteredTask** task) override {
        if (task == nullptr) {
            return E_POINTER;
        }
        *task = nullptr;
        // A VARIANT passed by reference to another VARIANT is followed one level.
        const VARIANT* v = &index;
        if (v->vt == (VT_VARIANT | VT_BYREF) && v->pvarVal != nullptr) {
            v = v->pvarVal;
        }
        // Every integer kind is widened to 64 bits, so a large VT_UI4 value fails the range check
        // instead of turning negative.
        LONGLONG number = 0;
        switch (v->vt) {
            case VT_I2:
                number = v->iVal;
                break;
            case VT_I4:
            case VT_INT:
                number = v->lVal;
                break;
            case VT_UI2:
                number = v->uiVal;
                break;
            case VT_UI4:
            case VT_UINT:
                number = v->ulVal;
                break;
            // A string index finds the first task whose name matches without regard to case.
            case VT_BSTR:
                for (const TaskRecord& t : tasks_) {
                    if (SameName(t.name, FromBstr(v->bstrVal))) {
                        return Hand<IRegisteredTask>(new RegisteredTask(t), task);
                    }
                }
                return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
            default:
                return DISP_E_TYPEMISMATCH;
        }
        // Numeric indexes count from 1, as in ActionCollection.
        if (number < 1 || static_cast<ULONGLONG>(number) > tasks_.size()) {
            return E_INVALIDARG;
        }
        return Hand<IRegisteredTask>(new RegisteredTask(tasks_[number - 1]), task);
    }

private:
    std::vector<TaskRecord> tasks_;
};

class TaskFolder final : public Object<ITaskFolder> {
public:
    // path_ is always a resolved folder path, "\" or "\A\B", as made by ResolveFolder.
    explicit TaskFolder(std::u16string path) : path_(std::move(path)) {}
    HRESULT GetFolder(BSTR path, ITaskFolder** folder) override {
        if (folder == nullptr) {
            return E_POINTER;
        }
        *folder = nullptr;
        // Paths without a leading backslash are taken below this folder.
        auto resolved = ResolveFolder(path_, FromBstr(path));
        if (!resolved) {
            return E_INVALIDARG;
        }
        if (!FolderExists(*resolved)) {
            return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        }
        return Hand<ITaskFolder>(new TaskFolder(*resolved), folder);
    }
    // The security descriptor is not used. RememberFolder keeps the folder for this process only;
    // elsewhere FolderExists finds it only through a listed task in it or below it.
    HRESULT CreateFolder(BSTR path, VARIANT /*sddl*/, ITaskFolder** folder) override {
        if (folder != nullptr) {
            *folder = nullptr;
        }
        auto resolved = ResolveFolder(path_, FromBstr(path));
        if (!resolved) {
            return E_INVALIDARG;
        }
        if (FolderExists(*resolved)) {
            return HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS);
        }
        // The folder is remembered before the out pointer is checked, so a call with a null out
        // still creates it.
        RememberFolder(*resolved);
        if (folder == nullptr) {
            return S_OK;
        }
        return Hand<ITaskFolder>(new TaskFolder(*resolved), folder);
    }
    HRESULT GetTask(BSTR name, IRegisteredTask** task) override {
        if (task == nullptr) {
            return E_POINTER;
        }
        *task = nullptr;
        // Only tasks of this folder are searched; a task of that name in another folder gives not
        // found here.
        for (TaskRecord& t : TasksHere()) {
            if (SameName(t.name, FromBstr(name))) {
                return Hand<IRegisteredTask>(new RegisteredTask(std::move(t)), task);
            }
        }
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }
    HRESULT GetTasks(LONG /*flags*/, IRegisteredTaskCollection** tasks) override {
        // No task of ours is hidden, so the hidden flag changes nothing.
        return Hand<IRegisteredTaskCollection>(new RegisteredTaskCollection(TasksHere()), tasks);
    }
    // Allowed flags are TASK_CREATE, TASK_UPDATE and TASK_VALIDATE_ONLY in any mix; any other bit
    // gives E_INVALIDARG. User, password, log-on type and security descriptor are not used.
    HRESULT RegisterTaskDefinition(BSTR name, ITaskDefinition* definition, LONG flags,
                                   VARIANT /*userId*/, VARIANT /*password*/,
                                   TASK_LOGON_TYPE /*logonType*/, VARIANT /*sddl*/,
                                   IRegisteredTask** task) override {
        if (task != nullptr) {
            *task = nullptr;
        }
        // A null definition also fails the cast and gives E_INVALIDARG.
        auto* ours = dynamic_cast<TaskDefinition*>(definition);
        const std::u16string wanted = FromBstr(name);
        if (ours == nullptr || !IsValidTaskName(wanted) ||
            (flags & ~static_cast<LONG>(TASK_CREATE_OR_UPDATE | TASK_VALIDATE_ONLY)) != 0) {
            return E_INVALIDARG;
        }
        const DefinitionData& def = *ours->Data();
        // What an autostart entry can express: one program, started at log-on.
        if (def.actions.size() != 1 || def.actions.front()->path.empty() || def.triggers.empty()) {
            return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
        }
        TaskRecord record;
        record.name = wanted;
        record.folder = path_;
        // Cloned so later edits to the caller's definition do not reach the saved record.
        record.definition = def.Clone();
        if (std::optional<TaskRecord> existing = FindTask(wanted)) {
            // Task names are one namespace here: the entry's file name.
            if (!SameName(existing->folder, path_) || (flags & TASK_UPDATE) == 0) {
                return HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS);
            }
            // Keeps the existing entry's spelling, so the same file is rewritten instead of a
            // second one differing only in case.
            record.name = existing->name;
        } else if ((flags & TASK_CREATE) == 0) {
            return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        }
        // Validation runs every check above and writes nothing; TASK_VALIDATE_ONLY alone for a new
        // name stops earlier with ERROR_FILE_NOT_FOUND, since TASK_CREATE is not set.
        if ((flags & TASK_VALIDATE_ONLY) != 0) {
            return S_OK;
        }
        HRESULT hr = SaveTask(record);
        // With a null out pointer the entry is still saved and only its result is returned.
        if (FAILED(hr) || task == nullptr) {
            return hr;
        }
        return Hand<IRegisteredTask>(new RegisteredTask(std::move(record)), task);
    }

private:
    // Compares folders without regard to case; tasks of subfolders are left out.
    std::vector<TaskRecord> TasksHere() const {
        std::vector<TaskRecord> here;
        for (TaskRecord& t : ListTasks()) {
            if (SameName(t.folder, path_)) {
                here.push_back(std::move(t));
            }
        }
        return here;
    }

    std::u16string path_;
};

// connected_ stays false until Connect succeeds; GetFolder and NewTask fail with
// SCHED_E_SERVICE_NOT_CONNECTED before that.
class TaskService final : public Object<ITaskService> {
public:
    HRESULT GetFolder(BSTR path, ITaskFolder** folder) override {
        if (folder == nullptr) {
            return E_POINTER;
        }
        *folder = nullptr;
        if (!connected_) {
            return SCHED_E_SERVICE_NOT_CONNECTED;
        }
        // Resolved from the root, so "A" and "\A" name the same folder.
        auto resolved = ResolveFolder(u"\\", FromBstr(path));
        if (!resolved) {
            return E_INVALIDARG;
        }
        if (!FolderExists(*resolved)) {
            return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        }
        return Hand<ITaskFolder>(new TaskFolder(*resolved), folder);
    }
    HRESULT NewTask(DWORD flags, ITaskDefinition** definition) override {
        if (definition == nullptr) {
            return E_POINTER;
        }
        *definition = nullptr;
        if (!connected_) {
            return SCHED_E_SERVICE_NOT_CONNECTED;
        }
        if (flags != 0) {
            return E_INVALIDARG;
        }
        // The new definition starts with DefinitionData's defaults and no triggers or actions.
        return Hand<ITaskDefinition>(new TaskDefinition(std::make_shared<DefinitionData>()),
                                     definition);
    }
    HRESULT Connect(VARIANT serverName, VARIANT user, VARIANT domain, VARIANT password) override {
        // Only this computer as the current user.
        if (!IsEmptyValue(serverName) || !IsEmptyValue(user) || !IsEmptyValue(domain) ||
            !IsEmptyValue(password)) {
            return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
        }
        // Connecting again just succeeds again; nothing is ever disconnected.
        connected_ = true;
        return S_OK;
    }

private:
    bool connected_ = false;
};

}  // namespace

// QueryInterface gives the caller its own reference on success; the Release then drops the
// creation reference, so on failure the service is destroyed.
HRESULT CreateTaskService(REFIID riid, void** object) {
    auto* service = new TaskService();
    HRESULT hr = service->QueryInterface(riid, object);
    service->Release();
    return hr;
}

}  // namespace platform::taskschd
