// The registry calls on file-backed hives (HiveStore.h: where they live and who
// may change them; HiveFormat.h: their text). Opening or creating a key for any
// write access needs the right to write its hive.
#include "platform/api/registry.h"

#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "platform/api/text.h"
#include "platform/registry/HiveStore.h"

namespace {

using platform::EqualNoCase;
using namespace platform::registry;

// Holds what a handle stands for: the hive, the key's stored path and the rights it was opened
// with. Handles point to heap copies of this struct, so key contents are always reread from the
// file.
struct OpenKey {
    HiveId hive;
    std::u16string path;
    REGSAM access;
};

std::mutex& HandlesMutex() {
    static std::mutex m;
    return m;
}

// Holds the set of live handles; a handle is dereferenced only after it is found here, under
// HandlesMutex.
std::unordered_set<OpenKey*>& Handles() {
    static std::unordered_set<OpenKey*> handles;
    return handles;
}

// Handles of the predefined keys, with or without sign extension of their value.
std::optional<HiveId> PredefinedHive(HKEY key) {
    // Only the low 32 bits must match, and the high bits must be all zero or all one. So both
    // 0x80000001 and its sign-extended 64-bit form 0xFFFFFFFF80000001 name the current user.
    auto v = reinterpret_cast<ULONG_PTR>(key) & 0xFFFFFFFFu;
    auto high = reinterpret_cast<ULONG_PTR>(key) >> 31 >> 1;
    if (high != 0 && high != (~ULONG_PTR{0} >> 32)) {
        return std::nullopt;
    }
    if (v == 0x80000001u) {
        return HiveId::CurrentUser;
    }
    if (v == 0x80000002u) {
        return HiveId::LocalMachine;
    }
    return std::nullopt;
}

// Predefined keys act as if opened with every right.
constexpr REGSAM kAllRights = 0xFFFFFFFFu;
// Rights that change a key: set value, create subkey, create link, delete, write DAC, write owner.
constexpr REGSAM kWriteRights =
    KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | 0x10000 | 0x40000 | 0x80000;

// Returns a copy taken under the lock, so the caller keeps its data even if RegCloseKey deletes
// the handle meanwhile.
std::optional<OpenKey> Resolve(HKEY key) {
    if (auto hive = PredefinedHive(key)) {
        return OpenKey{*hive, u"", kAllRights};
    }
    std::lock_guard<std::mutex> guard(HandlesMutex());
    auto* open = reinterpret_cast<OpenKey*>(key);
    if (Handles().count(open) == 0) {
        return std::nullopt;
    }
    return *open;
}

HKEY NewHandle(OpenKey key) {
    // Allocates before taking the lock; the pointer itself is the handle value.
    auto* open = new OpenKey(std::move(key));
    std::lock_guard<std::mutex> guard(HandlesMutex());
    Handles().insert(open);
    return reinterpret_cast<HKEY>(open);
}

constexpr LSTATUS Status(DWORD code) {
    return static_cast<LSTATUS>(code);
}

}  // namespace

LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD, REGSAM access,
                        LPSECURITY_ATTRIBUTES, PHKEY result, LPDWORD disposition) {
    // Clears result first, so it holds null after every later failure.
    if (result == nullptr) {
        return Status(ERROR_INVALID_PARAMETER);
    }
    *result = nullptr;
    std::optional<OpenKey> base = Resolve(key);
    if (!base) {
        return Status(ERROR_INVALID_HANDLE);
    }
    std::optional<std::u16string> path = JoinPath(base->path, platform::View(subKey));
    if (!path) {
        return Status(ERROR_INVALID_PARAMETER);
    }
    Hive hive = LoadHive(base->hive);
    std::u16string actual;
    bool created = false;
    // An existing key costs no write and only needs the rights check. A missing key goes through
    // ModifyHive, which fails with ERROR_ACCESS_DENIED on a read-only hive whatever access was
    // asked for.
    if (Key* existing = FindKey(hive, *path)) {
        if ((access & kWriteRights) != 0 && !CanWriteHive(base->hive)) {
            return Status(ERROR_ACCESS_DENIED);
        }
        actual = existing->path;
    } else {
        LSTATUS status = ModifyHive(base->hive, [&](Hive& h, bool& changed) {
            // AddKey runs on the hive as loaded under the lock. So a key that another writer added
            // since the check above is found, reported as opened, and not written again.
            auto [k, isNew] = AddKey(h, *path);
            actual = k->path;
            created = changed = isNew;
            return Status(ERROR_SUCCESS);
        });
        if (status != Status(ERROR_SUCCESS)) {
            return status;
        }
    }
    if (disposition != nullptr) {
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    }
    *result = NewHandle({base->hive, actual, access});
    return Status(ERROR_SUCCESS);
}

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM access, PHKEY result) {
    if (result == nullptr) {
        return Status(ERROR_INVALID_PARAMETER);
    }
    *result = nullptr;
    std::optional<OpenKey> base = Resolve(key);
    if (!base) {
        return Status(ERROR_INVALID_HANDLE);
    }
    std::optional<std::u16string> path = JoinPath(base->path, platform::View(subKey));
    if (!path) {
        // A path with a control character cannot exist in any hive, so here it reports not found
        // rather than invalid parameter.
        return Status(ERROR_FILE_NOT_FOUND);
    }
    Hive hive = LoadHive(base->hive);
    Key* existing = FindKey(hive, *path);
    // Existence is checked before rights, so a missing key reports not found even when the rights
    // check would fail.
    if (existing == nullptr) {
        return Status(ERROR_FILE_NOT_FOUND);
    }
    if ((access & kWriteRights) != 0 && !CanWriteHive(base->hive)) {
        return Status(ERROR_ACCESS_DENIED);
    }
    *result = NewHandle({base->hive, existing->path, access});
    return Status(ERROR_SUCCESS);
}

LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD, LPDWORD type, LPBYTE data,
                         LPDWORD dataSize) {
    std::optional<OpenKey> open = Resolve(key);
    if (!open) {
        return Status(ERROR_INVALID_HANDLE);
    }
    if ((open->access & KEY_QUERY_VALUE) == 0) {
        return Status(ERROR_ACCESS_DENIED);
    }
    // Without dataSize there is no way to learn the buffer's capacity. A null data with a dataSize
    // only asks for the size.
    if (data != nullptr && dataSize == nullptr) {
        return Status(ERROR_INVALID_PARAMETER);
    }
    // Each query reads the file again, so changes made by other processes are seen at once.
    Hive hive = LoadHive(open->hive);
    Key* k = FindKey(hive, open->path);
    Value* v = k != nullptr ? FindValue(*k, platform::View(valueName)) : nullptr;
    if (v == nullptr) {
        return Status(ERROR_FILE_NOT_FOUND);
    }
    if (type != nullptr) {
        *type = v->type;
    }
    auto size = static_cast<DWORD>(v->data.size());
    if (data != nullptr) {
        // A short buffer gets the needed size and nothing is copied. For example, a 4-byte DWORD
        // asked for with a 2-byte buffer sets *dataSize to 4 and returns ERROR_MORE_DATA.
        if (*dataSize < size) {
            *dataSize = size;
            return Status(ERROR_MORE_DATA);
        }
        if (size != 0) {  // an empty value has no bytes (and no pointer) to copy
            std::memcpy(data, v->data.data(), size);
        }
    }
    if (dataSize != nullptr) {
        *dataSize = size;
    }
    return Status(ERROR_SUCCESS);
}

LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD, DWORD type, const BYTE* data,
                       DWORD dataSize) {
    std::optional<OpenKey> open = Resolve(key);
    if (!open) {
        return Status(ERROR_INVALID_HANDLE);
    }
    if ((open->access & KEY_SET_VALUE) == 0) {
        return Status(ERROR_ACCESS_DENIED);
    }
    if (data == nullptr && dataSize != 0) {
        return Status(ERROR_INVALID_PARAMETER);
    }
    Value value;
    value.name = platform::View(valueName);
    value.type = type;
    // For example, bytes 61 00 with no zero unit become 61 00 00 00, and so do bytes 61 00 00 00
    // 62 00.
    if (IsStringType(type)) {
        // Strings are kept as text: the data up to its first zero, plus one terminating zero.
        value.data = TextBytes(BytesText(data, dataSize));
    } else if (dataSize != 0) {
        // Non-string data is copied as given; a size of zero leaves it empty, so a null data
        // pointer is never read.
        value.data.assign(data, data + dataSize);
    }
    return ModifyHive(open->hive, [&](Hive& hive, bool& changed) {
        // AddKey recreates the key and its parents if the file lost them since the handle was
        // opened.
        Key* k = AddKey(hive, open->path).first;
        if (Value* existing = FindValue(*k, value.name)) {
            // Writing the same type and bytes leaves changed false, so the file is not rewritten.
            changed = existing->type != value.type || existing->data != value.data;
            existing->type = value.type;
            existing->data = std::move(value.data);
        } else {
            k->values.push_back(std::move(value));
            changed = true;
        }
        return Status(ERROR_SUCCESS);
    });
}

LSTATUS RegDeleteValueW(HKEY key, LPCWSTR valueName) {
    std::optional<OpenKey> open = Resolve(key);
    if (!open) {
        return Status(ERROR_INVALID_HANDLE);
    }
    if ((open->access & KEY_SET_VALUE) == 0) {
        return Status(ERROR_ACCESS_DENIED);
    }
    std::u16string_view name = platform::View(valueName);
    return ModifyHive(open->hive, [&](Hive& hive, bool& changed) {
        // A key missing from the file, or no matching value, reports not found; changed stays
        // false, so nothing is written.
        Key* k = FindKey(hive, open->path);
        if (k == nullptr) {
            return Status(ERROR_FILE_NOT_FOUND);
        }
        for (auto it = k->values.begin(); it != k->values.end(); ++it) {
            if (EqualNoCase(it->name, name)) {
                // Returning right after erase keeps the now-invalid iterator from being used.
                k->values.erase(it);
                changed = true;
                return Status(ERROR_SUCCESS);
            }
        }
        return Status(ERROR_FILE_NOT_FOUND);
    });
}

LSTATUS RegCloseKey(HKEY key) {
    if (PredefinedHive(key)) {
        return Status(ERROR_SUCCESS);
    }
    // The pointer is deleted only after it has been removed from the set, so a second close of the
    // same handle returns ERROR_INVALID_HANDLE instead of freeing it twice.
    auto* open = reinterpret_cast<OpenKey*>(key);
    {
        std::lock_guard<std::mutex> guard(HandlesMutex());
        if (Handles().erase(open) == 0) {
            return Status(ERROR_INVALID_HANDLE);
        }
    }
    delete open;
    return Status(ERROR_SUCCESS);
}

LSTATUS SHGetValueW(HKEY key, LPCWSTR subKey, LPCWSTR valueName, LPDWORD type, LPVOID data,
                    LPDWORD dataSize) {
    HKEY opened = nullptr;
    // Opens the key with the query right only, and closes it whatever the query returned.
    LSTATUS status = RegOpenKeyExW(key, subKey, 0, KEY_QUERY_VALUE, &opened);
    if (status != Status(ERROR_SUCCESS)) {
        return status;
    }
    status =
        RegQueryValueExW(opened, valueName, nullptr, type, static_cast<LPBYTE>(data), dataSize);
    RegCloseKey(opened);
    return status;
}
