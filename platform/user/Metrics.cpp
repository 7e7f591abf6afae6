// System metrics, colours and monitors; metrics and monitors come from the
// display backend.
#include <algorithm>
#include <climits>

#include "platform/api/errors.h"
#include "platform/user/WindowManager.h"

namespace {
namespace backend = platform::backend;

// When the backend reports no monitors, one 1920x1080 primary monitor is assumed, so callers never
// get an empty list.
std::vector<backend::Monitor> Monitors() {
    auto m = backend::Get().Monitors();
    if (m.empty()) {
        m.push_back({{0, 0, 1920, 1080}, {0, 0, 1920, 1080}, true});
    }
    return m;
}

// Monitor handles are 1-based indexes into the backend's list.
HMONITOR Handle(size_t index) {
    // Index 0 gives handle 1, which leaves a null handle to mean no monitor.
    return reinterpret_cast<HMONITOR>(index + 1);
}

// Zero when the point is inside. Otherwise it is the squared distance to the nearest pixel of r,
// with right and bottom exclusive. For r = {0,0,100,100} and p = (103,50), dx = 103 - 100 + 1 = 4
// and dy = 0, which gives 16.
long long DistanceSq(const RECT& r, POINT p) {
    long long dx = p.x < r.left ? r.left - p.x : p.x >= r.right ? p.x - r.right + 1 : 0;
    long long dy = p.y < r.top ? r.top - p.y : p.y >= r.bottom ? p.y - r.bottom + 1 : 0;
    return dx * dx + dy * dy;
}

// Picks the monitor with the largest overlap, keeping the first one on a tie. With no overlap at
// all, the flags decide.
HMONITOR FromRect(const RECT& r, DWORD flags) {
    auto ms = Monitors();
    long long bestArea = 0;
    size_t best = SIZE_MAX;
    for (size_t i = 0; i < ms.size(); ++i) {
        RECT x;
        if (IntersectRect(&x, &r, &ms[i].bounds)) {
            long long area = static_cast<long long>(x.right - x.left) * (x.bottom - x.top);
            if (area > bestArea) {
                bestArea = area;
                best = i;
            }
        }
    }
    if (best != SIZE_MAX) {
        return Handle(best);
    }
    if (flags == MONITOR_DEFAULTTONULL) {
        return nullptr;
    }
    // If no monitor is marked primary, the first one is used.
    if (flags == MONITOR_DEFAULTTOPRIMARY) {
        for (size_t i = 0; i < ms.size(); ++i) {
            if (ms[i].primary) {
                return Handle(i);
            }
        }
        return Handle(0);
    }
    // Any other flag value takes the monitor nearest to the rectangle's centre.
    POINT c{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    size_t nearest = 0;
    for (size_t i = 1; i < ms.size(); ++i) {
        if (DistanceSq(ms[i].bounds, c) < DistanceSq(ms[nearest].bounds, c)) {
            nearest = i;
        }
    }
    return Handle(nearest);
}

// Monitors() never returns an empty list, so front() always exists here.
const backend::Monitor& Primary(const std::vector<backend::Monitor>& ms) {
    for (auto& m : ms) {
        if (m.primary) {
            return m;
        }
    }
    return ms.front();
}
}  // namespace

int GetSystemMetrics(int index) {
    switch (index) {
        case SM_CXSCREEN:
        case SM_CYSCREEN: {
            auto ms = Monitors();
            const RECT& b = Primary(ms).bounds;
            // Width and height of the primary monitor's full bounds. The FULLSCREEN pair below
            // uses its work area instead.
            return index == SM_CXSCREEN ? b.right - b.left : b.bottom - b.top;
        }
        case SM_CXFULLSCREEN:
        case SM_CYFULLSCREEN: {
            auto ms = Monitors();
            const RECT& w = Primary(ms).work;
            return index == SM_CXFULLSCREEN ? w.right - w.left : w.bottom - w.top;
        }
        case SM_XVIRTUALSCREEN:
        case SM_YVIRTUALSCREEN:
        case SM_CXVIRTUALSCREEN:
        case SM_CYVIRTUALSCREEN: {
            // Starts inverted so the first monitor sets every edge. The result is the bounding box
            // of all monitors, gaps included: {0,0,1920,1080} and {1920,-200,3200,824} give x 0, y
            // -200, width 3200 and height 1280.
            RECT all{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
            for (auto& m : Monitors()) {
                all.left = std::min(all.left, m.bounds.left);
                all.top = std::min(all.top, m.bounds.top);
                all.right = std::max(all.right, m.bounds.right);
                all.bottom = std::max(all.bottom, m.bounds.bottom);
            }
            switch (index) {
                case SM_XVIRTUALSCREEN:
                    return all.left;
                case SM_YVIRTUALSCREEN:
                    return all.top;
                case SM_CXVIRTUALSCREEN:
                    return all.right - all.left;
                default:
                    return all.bottom - all.top;
            }
        }
        case SM_CMONITORS:
            return static_cast<int>(Monitors().size());
        // From here on the metrics are fixed numbers, not taken from the backend. Unlisted indexes
        // give 0.
        case SM_CXVSCROLL:
        case SM_CYHSCROLL:
        case SM_CYVSCROLL:
        case SM_CYVTHUMB:
            return 17;
        case SM_CYCAPTION:
            return 23;
        case SM_CXBORDER:
        case SM_CYBORDER:
            return 1;
        case SM_CXICON:
        case SM_CYICON:
        case SM_CXCURSOR:
        case SM_CYCURSOR:
            return 32;
        case SM_CXSMICON:
        case SM_CYSMICON:
            return 16;
        case SM_CXDOUBLECLK:
        case SM_CYDOUBLECLK:
            return 4;
        case SM_CXDRAG:
        case SM_CYDRAG:
            return 4;
        default:
            return 0;
    }
}

HMONITOR MonitorFromRect(LPCRECT rect, DWORD flags) {
    if (!rect) {
        return nullptr;
    }
    RECT r = *rect;
    // An empty or inverted rectangle is widened to one pixel at its top-left, so IntersectRect can
    // still find the monitor holding that point.
    if (r.right <= r.left) {
        r.right = r.left + 1;
    }
    if (r.bottom <= r.top) {
        r.bottom = r.top + 1;
    }
    return FromRect(r, flags);
}

HMONITOR MonitorFromPoint(POINT point, DWORD flags) {
    RECT r{point.x, point.y, point.x + 1, point.y + 1};
    return FromRect(r, flags);
}

HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags) {
    RECT r;
    if (!GetWindowRect(hwnd, &r)) {
        // A window whose rectangle cannot be read maps like the point (0,0), unless the flags ask
        // for null.
        return flags == MONITOR_DEFAULTTONULL ? nullptr : FromRect({0, 0, 1, 1}, flags);
    }
    return MonitorFromRect(&r, flags);
}

BOOL GetMonitorInfoW(HMONITOR monitor, LPMONITORINFO info) {
    // Only the MONITORINFO fields are filled, so a larger cbSize is accepted.
    if (!info || info->cbSize < sizeof(MONITORINFO)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto ms = Monitors();
    auto index = reinterpret_cast<std::uintptr_t>(monitor);
    // Handles are checked against the list as it is now, so a handle taken before a monitor went
    // away can fail here.
    if (index == 0 || index > ms.size()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const auto& m = ms[index - 1];
    info->rcMonitor = m.bounds;
    info->rcWork = m.work;
    info->dwFlags = m.primary ? MONITORINFOF_PRIMARY : 0;
    return TRUE;
}

DWORD GetSysColor(int index) {
    // Fixed colours, not taken from the backend. Any index not listed gives white.
    switch (index) {
        case COLOR_WINDOW:
        case COLOR_HIGHLIGHTTEXT:
        case COLOR_3DHILIGHT:
            return RGB(255, 255, 255);
        case COLOR_WINDOWTEXT:
        case COLOR_BTNTEXT:
            return RGB(0, 0, 0);
        case COLOR_HIGHLIGHT:
            return RGB(0, 120, 215);
        case COLOR_BTNFACE:
            return RGB(240, 240, 240);
        case COLOR_BTNSHADOW:
            return RGB(160, 160, 160);
        case COLOR_GRAYTEXT:
            return RGB(109, 109, 109);
        default:
            return RGB(255, 255, 255);
    }
}
