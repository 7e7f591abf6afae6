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

namespace {

// The window's client area and the part of it inside the top-level window's
// client area, both in the top-level window's coordinates; false when none of
// it is inside.
bool Visible(HWND hwnd, HWND root, RECT* area, RECT* visible) {
    ::GetClientRect(hwnd, area);
    ::MapWindowPoints(hwnd, root, reinterpret_cast<POINT*>(area), 2);
    RECT client{};
    ::GetClientRect(root, &client);
    return ::IntersectRect(visible, area, &client) != FALSE;
}

}  // namespace

void PlaceNativeChild(HWND hwnd, bool shown) {
    HWND root = ::GetAncestor(hwnd, GA_ROOT);
    if (!root || root == hwnd) {
        return;
    }
    RECT r{};
    RECT visible{};
    if (!Visible(hwnd, root, &r, &visible)) {
        visible = {r.left, r.top, r.left, r.top};
        shown = false;
    }
    backend::Get().SetNativeChildRect(hwnd, visible, shown);
}

RECT ShownNativeRect(HWND hwnd) {
    HWND root = ::GetAncestor(hwnd, GA_ROOT);
    RECT r{};
    RECT visible{};
    if (!root || root == hwnd || !Visible(hwnd, root, &r, &visible)) {
        return RECT{};
    }
    ::OffsetRect(&visible, -r.left, -r.top);
    return visible;
}

void DetachNativeChild(HWND hwnd) {
    backend::Get().DestroyNativeChild(hwnd);
}

}  // namespace platform::user
