#pragma once
// Windows and pictures shared by the animation tests on the in-memory display.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/api/win.h"
#include "tests/platform/user/UserTestSupport.h"

namespace testsupport {

constexpr COLORREF kTopColour = RGB(200, 40, 40);
constexpr COLORREF kBottomColour = RGB(40, 160, 220);

// A plain top-level window that paints its top half kTopColour and the left
// part of its bottom half kBottomColour, and leaves the bottom right unpainted
// (no alpha there on its surface). It notes every position it is given.
class Target {
public:
    Target(int x, int y, int width, int height, bool visible);
    ~Target();
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;

    HWND hwnd() const { return hwnd_; }
    RECT Rect() const;

    struct Placement {
        RECT rect;
        UINT flags;
    };
    std::vector<Placement> placements;
    // Called when the window is hidden (WM_SHOWWINDOW with FALSE).
    std::function<void()> onHide;

private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    HWND hwnd_ = nullptr;
};

// A 32-bit top-down DIB section of width × height filled by `pixel(x, y)`
// (0xAARRGGBB, premultiplied).
HBITMAP MakeImage(int width, int height, const std::function<std::uint32_t(int, int)>& pixel);

// What a DIB section holds.
struct DibInfo {
    int width = 0;
    int height = 0;  // negative for top-down rows
    int bitsPerPixel = 0;
    const std::uint32_t* bits = nullptr;
    std::uint32_t At(int x, int y) const;  // top-down rows only
};
DibInfo Describe(HBITMAP bitmap);

// The colour part of 0xAARRGGBB as a COLORREF.
COLORREF ColourOf(std::uint32_t argb);
// Whether two colours differ by at most `tolerance` in every channel.
bool Near(COLORREF a, COLORREF b, int tolerance = 2);
std::string Text(COLORREF c);
std::string Text(const RECT& r);

}  // namespace testsupport

inline bool operator==(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline void PrintTo(const RECT& r, std::ostream* out) {
    *out << testsupport::Text(r);
}
