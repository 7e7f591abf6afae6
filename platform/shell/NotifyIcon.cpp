// Notification area icons, shown by the display backend's tray.
#include <map>
#include <mutex>
#include <utility>

#include "platform/api/errors.h"
#include "platform/api/shell.h"
#include "platform/api/user.h"
#include "platform/backend/Backend.h"
#include "platform/user/Icon.h"
#include "platform/user/WindowManager.h"

// The structure as the platform lays it out: 956 bytes in a 32-bit program.
static_assert(sizeof(NOTIFYICONDATAW) == (sizeof(void*) == 4 ? 956 : 976));

namespace {

// What each icon was last given, so that NIM_MODIFY changes only the members
// its flags name. Icons are kept as their pictures, not as handles.
struct Entry {
    UINT callbackMessage = 0;
    std::vector<platform::user::Surface> images;
    std::u16string tip;
};

std::mutex g_mu;
std::map<std::pair<HWND, UINT>, Entry> g_icons;

std::u16string Tip(const NOTIFYICONDATAW& d) {
    const size_t capacity = sizeof d.szTip / sizeof d.szTip[0];
    size_t n = 0;
    while (n < capacity - 1 && d.szTip[n]) {
        ++n;
    }
    return std::u16string(d.szTip, n);
}

void Take(Entry& e, const NOTIFYICONDATAW& d) {
    if (d.uFlags & NIF_MESSAGE) {
        e.callbackMessage = d.uCallbackMessage;
    }
    if (d.uFlags & NIF_ICON) {
        e.images = platform::user::IconImages(d.hIcon);
    }
    if (d.uFlags & NIF_TIP) {
        e.tip = Tip(d);
    }
}

platform::backend::TrayIcon ForBackend(const NOTIFYICONDATAW& d, const Entry& e) {
    platform::backend::TrayIcon t{d.hWnd, d.uID, e.callbackMessage, nullptr, e.tip, {}};
    for (const auto& s : e.images) {
        if (!t.image) {
            t.image = s.get();
        } else {
            t.otherSizes.push_back(s.get());
        }
    }
    return t;
}

}  // namespace

BOOL Shell_NotifyIconW(DWORD message, PNOTIFYICONDATAW data) {
    if (!data || data->cbSize != sizeof(NOTIFYICONDATAW) ||
        (message != NIM_DELETE && !IsWindow(data->hWnd))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto& backend = platform::backend::Get();
    const auto key = std::make_pair(data->hWnd, data->uID);
    // Calls into the backend are made on the caller's thread, the one that
    // owns the window and so the display.
    std::lock_guard lk(g_mu);
    auto it = g_icons.find(key);
    switch (message) {
        case NIM_ADD: {
            if (it != g_icons.end()) {
                return FALSE;
            }
            Entry e;
            Take(e, *data);
            if (!backend.AddTrayIcon(ForBackend(*data, e))) {
                return FALSE;
            }
            // The icon's events come while this thread waits in the backend,
            // even when none of its windows is shown.
            platform::user::BecomeDisplayThread();
            g_icons.emplace(key, std::move(e));
            return TRUE;
        }
        case NIM_MODIFY: {
            if (it == g_icons.end()) {
                return FALSE;
            }
            Take(it->second, *data);
            return backend.ModifyTrayIcon(ForBackend(*data, it->second)) ? TRUE : FALSE;
        }
        case NIM_DELETE:
            if (it == g_icons.end()) {
                return FALSE;
            }
            g_icons.erase(it);
            return backend.RemoveTrayIcon(data->hWnd, data->uID) ? TRUE : FALSE;
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
    }
}
