// Native children: made over the top-level window's native window, placed
// in its coordinates.
#include "platform/user/NativeChild.h"

#include "platform/user/WindowManager.h"

namespace platform::user {

bool AttachNativeChild(HWND hwnd) {
    HWND root;
    {
        std::lock_guard lk(S().mu);
        auto win = FindLocked(hwnd);
        if (!win || !win->parent) {
            return false;
        }
        root = RootLocked(hwnd);
        auto top = FindLocked(root);
        if (!top || top->messageOnly) {
            return false;
        }
        // The view lives inside the top-level's native window, shown or not.
        EnsureNativeLocked(*top);
        if (!top->native) {
            return false;
        }
    }
    RECT r{};
    ::GetClientRect(hwnd, &r);
    ::MapWindowPoints(hwnd, root, reinterpret_cast<POINT*>(&r), 2);
    return backend::Get().CreateNativeChild(root, hwnd, r) != nullptr;
}

void PlaceNativeChild(HWND hwnd, bool shown) {
    HWND root = ::GetAncestor(hwnd, GA_ROOT);
    if (!root || root == hwnd) {
        return;
    }
    RECT r{};
    ::GetClientRect(hwnd, &r);
    ::MapWindowPoints(hwnd, root, reinterpret_cast<POINT*>(&r), 2);
    RECT client{};
    ::GetClientRect(root, &client);
    RECT visible{};
    if (!::IntersectRect(&visible, &r, &client)) {
        visible = {r.left, r.top, r.left, r.top};
        shown = false;
    }
    backend::Get().SetNativeChildRect(hwnd, visible, shown);
}

void DetachNativeChild(HWND hwnd) {
    backend::Get().DestroyNativeChild(hwnd);
}

}  // namespace platform::user
