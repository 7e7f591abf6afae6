/*
 * Implements the shared animation-test helpers: Target windows of one registered class, plus
 * helpers that build and read 32-bit DIB sections and compare and print colours and rectangles.
 * All Targets share one window procedure, which finds its Target through a map keyed by HWND. The
 * constructor sets g_creating around CreateWindowExW, and the first message the procedure sees
 * consumes it, so messages sent during creation already reach the object.
 */
#include "tests/anim/AnimTestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <map>

namespace testsupport {
namespace {

// A function-local static, so the map exists before any Target uses it. Proc adds the entries and
// ~Target removes them.
std::map<HWND, Target*>& Targets() {
    static std::map<HWND, Target*> targets;
    return targets;
}

// Non-null only while CreateWindowExW runs inside the constructor.
Target* g_creating = nullptr;

const char16_t* ClassName() {
    return u"TavrelAnimTarget";
}

}  // namespace

Target::Target(int x, int y, int width, int height, bool visible) {
    // The class is registered once per process; every later Target reuses the same atom.
    static const ATOM atom = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &Target::Proc;
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = ClassName();
        return RegisterClassW(&wc);
    }();
    EXPECT_NE(atom, 0);
    g_creating = this;
    hwnd_ = CreateWindowExW(0, ClassName(), u"Tavrel", WS_POPUP, x, y, width, height, nullptr,
                            nullptr, nullptr, nullptr);
    g_creating = nullptr;
    if (visible) {
        ShowWindow(hwnd_, SW_SHOW);
        UpdateWindow(hwnd_);
    }
}

// The entry stays in the map while the window is destroyed, so messages sent during DestroyWindow
// still find this object. It is erased afterwards.
Target::~Target() {
    if (IsWindow(hwnd_)) {
        DestroyWindow(hwnd_);
    }
    Targets().erase(hwnd_);
}

RECT Target::Rect() const {
    RECT r{};
    GetWindowRect(hwnd_, &r);
    return r;
}

LRESULT CALLBACK Target::Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // The first message of a new window binds it to the Target being constructed. The hand-off is
    // then cleared so no other window can take it.
    if (g_creating) {
        Targets()[hwnd] = g_creating;
        g_creating = nullptr;
    }
    auto it = Targets().find(hwnd);
    Target* self = it == Targets().end() ? nullptr : it->second;
    switch (msg) {
        // Skipping the erase keeps the bottom-right quarter unpainted instead of filled with a
        // background.
        case WM_ERASEBKGND:
            return 1;
        case WM_PAINT: {
            PAINTSTRUCT ps{};
            HDC dc = BeginPaint(hwnd, &ps);
            RECT c{};
            GetClientRect(hwnd, &c);
            // For example, a 100 × 60 client area gives top (0, 0, 100, 30) and bottom-left (0,
            // 30, 50, 60).
            RECT top{0, 0, c.right, c.bottom / 2};
            RECT bottomLeft{0, c.bottom / 2, c.right / 2, c.bottom};
            HBRUSH a = CreateSolidBrush(kTopColour);
            HBRUSH b = CreateSolidBrush(kBottomColour);
            FillRect(dc, &top, a);
            FillRect(dc, &bottomLeft, b);
            DeleteObject(a);
            DeleteObject(b);
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_WINDOWPOSCHANGED:
            if (self) {
                const auto* wp2 = reinterpret_cast<const WINDOWPOS*>(lp);
                // Each position change is recorded as a rectangle built from x, y, cx and cy,
                // together with its SWP flags. The message still goes on to DefWindowProcW.
                self->placements.push_back(
                    {{wp2->x, wp2->y, wp2->x + wp2->cx, wp2->y + wp2->cy}, wp2->flags});
            }
            break;
        case WM_SHOWWINDOW:
            // wp is FALSE when the window is being hidden.
            if (self && !wp && self->onHide) {
                self->onHide();
            }
            break;
        default:
            break;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

HBITMAP MakeImage(int width, int height, const std::function<std::uint32_t(int, int)>& pixel) {
    BITMAPINFO info{};
    // A negative height makes the rows top-down, so row y starts at index y × width in the bits.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    // If creation fails, no pixels are written and the caller gets nullptr.
    if (!bmp) {
        return nullptr;
    }
    auto* p = static_cast<std::uint32_t*>(bits);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            p[static_cast<size_t>(y) * width + x] = pixel(x, y);
        }
    }
    return bmp;
}

DibInfo Describe(HBITMAP bitmap) {
    DIBSECTION ds{};
    DibInfo info;
    // Anything that is not a DIB section fills less than a DIBSECTION, and the zeroed DibInfo is
    // returned.
    if (GetObjectW(bitmap, sizeof ds, &ds) != static_cast<int>(sizeof ds)) {
        return info;
    }
    info.width = ds.dsBmih.biWidth;
    info.height = ds.dsBmih.biHeight;
    info.bitsPerPixel = ds.dsBmih.biBitCount;
    info.bits = static_cast<const std::uint32_t*>(ds.dsBm.bmBits);
    return info;
}

std::uint32_t DibInfo::At(int x, int y) const {
    // Reads 32-bit pixels only; on a bottom-up section this index would land on the wrong row.
    return bits[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
}

COLORREF ColourOf(std::uint32_t argb) {
    // Drops the alpha byte and repacks the colour with red in the low byte, so 0xFF123456 gives
    // RGB(0x12, 0x34, 0x56).
    return RGB((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF);
}

bool Near(COLORREF a, COLORREF b, int tolerance) {
    // Each channel difference is taken as an int, so it may be negative before abs is applied.
    return std::abs(GetRValue(a) - GetRValue(b)) <= tolerance &&
           std::abs(GetGValue(a) - GetGValue(b)) <= tolerance &&
           std::abs(GetBValue(a) - GetBValue(b)) <= tolerance;
}

std::string Text(COLORREF c) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "rgb(%d, %d, %d)", GetRValue(c), GetGValue(c), GetBValue(c));
    return buf;
}

std::string Text(const RECT& r) {
    char buf[80];
    std::snprintf(buf, sizeof buf, "(%ld, %ld, %ld, %ld)", static_cast<long>(r.left),
                  static_cast<long>(r.top), static_cast<long>(r.right),
                  static_cast<long>(r.bottom));
    return buf;
}

}  // namespace testsupport
