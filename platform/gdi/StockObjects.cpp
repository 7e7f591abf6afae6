// Stock objects and other brushes that are never deleted.
#include <array>
#include <cstring>

#include "platform/gdi/GdiInternal.h"
#include "platform/gdi/GdiObjects.h"

namespace platform::gdi {

namespace {
enum class StockKind { Brush, Pen, Font, Bitmap };

struct StockObject {
    int index;
    StockKind kind;
    COLORREF color;
    bool null;
};

// Each entry gives the slot index in GetStockObject's array, the object kind, the colour and the
// null flag. kDefaultBitmap takes a slot beside the platform's stock indices.
constexpr StockObject kStock[] = {
    {WHITE_BRUSH, StockKind::Brush, RGB(255, 255, 255), false},
    {LTGRAY_BRUSH, StockKind::Brush, RGB(192, 192, 192), false},
    {GRAY_BRUSH, StockKind::Brush, RGB(128, 128, 128), false},
    {DKGRAY_BRUSH, StockKind::Brush, RGB(64, 64, 64), false},
    {BLACK_BRUSH, StockKind::Brush, RGB(0, 0, 0), false},
    {NULL_BRUSH, StockKind::Brush, 0, true},
    {WHITE_PEN, StockKind::Pen, RGB(255, 255, 255), false},
    {BLACK_PEN, StockKind::Pen, RGB(0, 0, 0), false},
    {NULL_PEN, StockKind::Pen, 0, true},
    {SYSTEM_FONT, StockKind::Font, 0, false},
    {kDefaultBitmap, StockKind::Bitmap, 0, false},
    {DEFAULT_GUI_FONT, StockKind::Font, 0, false},
};
// Any index below this that kStock does not list stays null in the array.
constexpr int kStockCount = DEFAULT_GUI_FONT + 1;

// Each stock font is a separate object created through CreateFontIndirectW with a 12-pixel em
// (negative lfHeight). It is flagged permanent afterwards under the lock.
HGDIOBJ MakeFont() {
    LOGFONTW lf{};
    lf.lfHeight = -12;
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    const char16_t face[] = u"MS Shell Dlg";
    std::memcpy(lf.lfFaceName, face, sizeof face);
    HFONT f = CreateFontIndirectW(&lf);
    std::lock_guard lk(Mutex());
    ObjectLocked(f)->permanent = true;
    return f;
}

HGDIOBJ MakeStock(const StockObject& s) {
    std::unique_ptr<GdiObject> o;
    switch (s.kind) {
        case StockKind::Brush: {
            auto b = std::make_unique<Brush>();
            b->color = s.color;
            b->null = s.null;
            o = std::move(b);
            break;
        }
        case StockKind::Pen: {
            auto p = std::make_unique<Pen>();
            p->color = s.color;
            p->null = s.null;
            o = std::move(p);
            break;
        }
        case StockKind::Font:
            return MakeFont();
        // 1 × 1 with bpp 1 and neither storage nor surface.
        case StockKind::Bitmap: {
            auto b = std::make_unique<Bitmap>();
            b->width = b->height = 1;
            b->bpp = 1;
            o = std::move(b);
            break;
        }
    }
    o->permanent = true;
    std::lock_guard lk(Mutex());
    return Register(std::move(o));
}
}  // namespace

// Permanent but outside the stock array, so DeleteObject never frees it. Unlike CreateSolidBrush,
// it keeps the colour's high byte.
HBRUSH MakePermanentBrush(COLORREF color) {
    auto b = std::make_unique<Brush>();
    b->color = color;
    b->permanent = true;
    std::lock_guard lk(Mutex());
    return static_cast<HBRUSH>(Register(std::move(b)));
}

}  // namespace platform::gdi

using namespace platform::gdi;

HGDIOBJ GetStockObject(int index) {
    // Built once, on the first call, by a function-local static, so every call returns the same
    // handles.
    static const std::array<HGDIOBJ, kStockCount> stock = [] {
        std::array<HGDIOBJ, kStockCount> made{};
        for (const StockObject& s : kStock) {
            made[s.index] = MakeStock(s);
        }
        return made;
    }();
    return index >= 0 && index < kStockCount ? stock[index] : nullptr;
}
