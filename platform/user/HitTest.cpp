// Which window is at a point of the screen.
#include "platform/user/WindowManager.h"

using namespace platform::user;

namespace platform::user {
// Walks the top-level windows in list order and returns the first whose rectangle holds the point,
// skipping hidden, minimized, layered and dying windows, so list order decides which of two
// overlapping windows wins.
HWND TopLevelAtLocked(POINT pt) {
    for (HWND h : S().topLevels) {
        auto w = FindLocked(h);
        if (!w || !(w->style & WS_VISIBLE) || (w->style & WS_MINIMIZE) ||
            (w->exStyle & WS_EX_LAYERED) || w->destroying) {
            continue;
        }
        if (PtInRect(&w->rect, pt)) {
            return h;
        }
    }
    return nullptr;
}

// Descends from top, converting the point into each window's client coordinates and taking the
// last-listed visible child that contains it. Descent stops at the current window when no child is
// hit or when the hit child is disabled.
HWND DeepestChildAtLocked(HWND top, POINT screen) {
    auto w = FindLocked(top);
    while (w) {
        POINT o = ClientOriginOnScreenLocked(*w);
        POINT local{screen.x - o.x, screen.y - o.y};
        std::shared_ptr<Window> hit;
        for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) {
            auto c = FindLocked(*it);
            if (c && (c->style & WS_VISIBLE) && PtInRect(&c->rect, local)) {
                hit = c;
                break;
            }
        }
        if (!hit || (hit->style & WS_DISABLED)) {
            return w->hwnd;
        }
        w = hit;
    }
    return top;
}
}  // namespace platform::user

HWND WindowFromPoint(POINT point) {
    std::lock_guard lk(S().mu);
    HWND top = TopLevelAtLocked(point);
    return top ? DeepestChildAtLocked(top, point) : nullptr;
}
