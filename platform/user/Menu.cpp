// Menus: built in code or from templates, shown by the display backend as
// popups that return the chosen command.
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "platform/api/errors.h"
#include "platform/api/resource.h"
#include "platform/api/text.h"
#include "platform/user/MenuTemplate.h"
#include "platform/user/WindowManager.h"

namespace platform::user {
namespace {

// A menu's items in display order. A handle is this object's address cast to HMENU.
struct Menu {
    struct Item {
        UINT flags;
        UINT id;
        std::u16string text;
        // Submenu of a popup item, null otherwise. Destroying this menu destroys the submenu too,
        // and DestroyMenu nulls this field when the submenu is destroyed first.
        Menu* popup;
    };
    std::vector<Item> items;
};

std::mutex g_mu;
// Every live menu, guarded by g_mu. A handle counts as valid only while its address is in this
// set.
std::set<Menu*> g_menus;

// Callers hold g_mu. An unknown or already destroyed handle gives null instead of a dangling
// pointer.
Menu* Valid(HMENU h) {
    auto* m = reinterpret_cast<Menu*>(h);
    return g_menus.count(m) ? m : nullptr;
}

HMENU MakeMenu() {
    // Allocated before the lock is taken, so the lock covers only the insert.
    auto* m = new Menu();
    std::lock_guard lk(g_mu);
    g_menus.insert(m);
    return reinterpret_cast<HMENU>(m);
}

// Runs with g_mu held. Submenus are freed depth-first, and ones no longer registered are skipped.
void DestroyLocked(Menu* m) {
    for (auto& it : m->items) {
        if (it.popup && g_menus.count(it.popup)) {
            DestroyLocked(it.popup);
        }
    }
    g_menus.erase(m);
    delete m;
}

// Runs with g_mu held and copies the tree into plain values, so the popup can be shown after the
// lock is released. A popup item carries its submenu and no id, so only leaf items can be chosen.
std::vector<backend::MenuItem> ToBackend(const Menu& m) {
    std::vector<backend::MenuItem> out;
    for (const auto& it : m.items) {
        backend::MenuItem b{};
        b.separator = (it.flags & MF_SEPARATOR) != 0;
        b.disabled = (it.flags & (MF_GRAYED | MF_DISABLED)) != 0;
        b.checked = (it.flags & MF_CHECKED) != 0;
        b.text = it.text;
        if (it.popup && g_menus.count(it.popup)) {
            b.submenu = ToBackend(*it.popup);
        } else {
            b.id = it.id;
        }
        out.push_back(std::move(b));
    }
    return out;
}

// Each submenu is made and filled before it is appended, because AppendMenuW rejects a popup
// handle that is not registered.
void Build(HMENU into, const std::vector<menu::MenuItemTemplate>& items) {
    for (const auto& it : items) {
        if (it.flags & MF_POPUP) {
            HMENU sub = CreatePopupMenu();
            Build(sub, it.items);
            AppendMenuW(into, it.flags, reinterpret_cast<UINT_PTR>(sub), it.text.c_str());
        } else {
            AppendMenuW(into, it.flags, it.id, it.text.c_str());
        }
    }
}

std::mutex g_templateMu;
// Template bytes keyed by NameKey. A later registration under the same key replaces the earlier
// one.
std::map<std::u16string, std::vector<BYTE>> g_templates;

// Integer resource ids become "#" plus the decimal number, so id 5 keys as "#5". String names are
// case-folded, so lookups ignore case.
std::u16string NameKey(LPCWSTR name) {
    if (IS_INTRESOURCE(name)) {
        std::string s = "#" + std::to_string(reinterpret_cast<std::uintptr_t>(name));
        return std::u16string(s.begin(), s.end());
    }
    return platform::FoldCase(platform::View(name));
}

// The menu's own loop, as the platform's: while it is open, the thread's
// sent and posted messages and timers are served. WM_QUIT closes the menu
// and is posted again for the loop outside.
UINT RunPopupMenu(const std::vector<backend::MenuItem>& items, POINT at, HWND owner) {
    auto& display = backend::Get();
    BecomeDisplayThread();
    // When the backend cannot open the popup, 0 is returned, which TrackPopupMenu treats as
    // nothing chosen.
    if (!display.OpenPopupMenu(items, at, owner)) {
        return 0;
    }
    std::optional<int> quit;
    for (;;) {
        // The result is checked before each message, so a cancel caused by WM_QUIT ends the loop
        // on the next pass. The quit code is posted again only after the menu has closed, so the
        // outer loop still sees it.
        if (auto chosen = display.PopupMenuResult()) {
            if (quit) {
                PostQuitMessage(*quit);
            }
            return *chosen;
        }
        MSG msg;
        // PeekMessageW also serves messages sent from other threads, so their senders are not held
        // up while the menu is open.
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                quit = static_cast<int>(msg.wParam);
                display.CancelPopupMenu();
            } else {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            continue;
        }
        // Blocks until a message is queued or a timer is due, then the loop checks the popup
        // again.
        WaitOnce();
    }
}

}  // namespace
}  // namespace platform::user

namespace platform::menu {
void RegisterTemplate(LPCWSTR name, std::vector<BYTE> bytes) {
    std::lock_guard lk(user::g_templateMu);
    user::g_templates[user::NameKey(name)] = std::move(bytes);
}
}  // namespace platform::menu

using namespace platform::user;

HMENU CreateMenu() {
    return MakeMenu();
}
HMENU CreatePopupMenu() {
    return MakeMenu();
}

BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR idOrPopup, LPCWSTR text) {
    std::lock_guard lk(g_mu);
    Menu* m = Valid(menu);
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    Menu* popup = nullptr;
    // With MF_POPUP the UINT_PTR argument is the submenu's handle, which must be a live menu.
    if (flags & MF_POPUP) {
        popup = Valid(reinterpret_cast<HMENU>(idOrPopup));
        if (!popup) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
    }
    // A popup item stores id 0 next to its submenu. A separator keeps no text, whatever text was
    // passed.
    m->items.push_back(
        {flags, popup ? 0u : static_cast<UINT>(idOrPopup),
         (flags & MF_SEPARATOR) ? std::u16string() : std::u16string(platform::View(text)), popup});
    return TRUE;
}

HMENU GetSubMenu(HMENU menu, int position) {
    std::lock_guard lk(g_mu);
    Menu* m = Valid(menu);
    if (!m || position < 0 || static_cast<size_t>(position) >= m->items.size()) {
        return nullptr;
    }
    // An item that is not a popup gives null here, as does a position out of range.
    return reinterpret_cast<HMENU>(m->items[static_cast<size_t>(position)].popup);
}

int GetMenuItemCount(HMENU menu) {
    std::lock_guard lk(g_mu);
    Menu* m = Valid(menu);
    // -1 marks an invalid handle, distinct from an empty menu's 0.
    return m ? static_cast<int>(m->items.size()) : -1;
}

BOOL DestroyMenu(HMENU menu) {
    std::lock_guard lk(g_mu);
    Menu* m = Valid(menu);
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // A submenu destroyed on its own leaves its parent's item without a popup.
    for (Menu* other : g_menus) {
        for (auto& it : other->items) {
            if (it.popup == m) {
                it.popup = nullptr;
            }
        }
    }
    DestroyLocked(m);
    return TRUE;
}

HMENU LoadMenuW(HINSTANCE instance, LPCWSTR name) {
    std::vector<BYTE> bytes;
    {
        std::lock_guard lk(g_templateMu);
        // Registered templates are looked up first and copied out, so decoding runs without the
        // lock. A template registered with no bytes counts as absent.
        auto it = g_templates.find(NameKey(name));
        if (it != g_templates.end()) {
            bytes = it->second;
        }
    }
    if (bytes.empty()) {
        // The program's own menu resources, in the same byte form.
        HRSRC res = FindResourceW(instance, name, RT_MENU);
        HGLOBAL data = res ? LoadResource(instance, res) : nullptr;
        const auto* p = data ? static_cast<const BYTE*>(LockResource(data)) : nullptr;
        if (!p) {
            SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
            return nullptr;
        }
        bytes.assign(p, p + SizeofResource(instance, res));
    }
    // A bad header or truncated data rejects the whole template, not just a prefix of it.
    auto items = platform::menu::Decode(bytes.data(), bytes.size());
    if (!items) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    HMENU m = CreateMenu();
    Build(m, *items);
    return m;
}

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
    std::vector<platform::backend::MenuItem> items;
    {
        std::lock_guard lk(g_mu);
        Menu* m = Valid(menu);
        if (!m) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        // The tree is copied under g_mu, and the lock is dropped before the popup runs, because
        // dispatched messages may call the menu functions, which take the same non-recursive
        // mutex.
        items = ToBackend(*m);
    }
    if (owner && !IsWindow(owner)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    UINT chosen = RunPopupMenu(items, {x, y}, owner);
    // With TPM_RETURNCMD the chosen id itself is the result, 0 when nothing was chosen, and no
    // WM_COMMAND is posted.
    if (flags & TPM_RETURNCMD) {
        return static_cast<BOOL>(chosen);
    }
    // Otherwise the choice reaches the owner as a posted WM_COMMAND with the id in wParam, unless
    // TPM_NONOTIFY is set. The result then only tells whether something was chosen.
    if (chosen && owner && !(flags & TPM_NONOTIFY)) {
        PostMessageW(owner, WM_COMMAND, chosen, 0);
    }
    return chosen ? TRUE : FALSE;
}
