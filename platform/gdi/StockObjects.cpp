// Stock objects and other brushes that are never deleted.
#include <cstring>

#include "platform/gdi/GdiInternal.h"
#include "platform/gdi/GdiObjects.h"

namespace platform::gdi {

namespace {
HGDIOBJ MakeStock(int index) {
    std::unique_ptr<GdiObject> o;
    auto brush = [](COLORREF c, bool null) {
        auto b = std::make_unique<Brush>();
        b->color = c;
        b->null = null;
        return b;
    };
    auto pen = [](COLORREF c, bool null) {
        auto p = std::make_unique<Pen>();
        p->color = c;
        p->null = null;
        return p;
    };
    switch (index) {
        case WHITE_BRUSH:
            o = brush(0xFFFFFF, false);
            break;
        case LTGRAY_BRUSH:
            o = brush(0xC0C0C0, false);
            break;
        case GRAY_BRUSH:
            o = brush(0x808080, false);
            break;
        case DKGRAY_BRUSH:
            o = brush(0x404040, false);
            break;
        case BLACK_BRUSH:
            o = brush(0, false);
            break;
        case NULL_BRUSH:
            o = brush(0, true);
            break;
        case WHITE_PEN:
            o = pen(0xFFFFFF, false);
            break;
        case BLACK_PEN:
            o = pen(0, false);
            break;
        case NULL_PEN:
            o = pen(0, true);
            break;
        case SYSTEM_FONT:
        case DEFAULT_GUI_FONT: {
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
        case 16: {  // the 1 × 1 bitmap every memory context starts with
            auto b = std::make_unique<Bitmap>();
            b->width = b->height = 1;
            b->bpp = 1;
            o = std::move(b);
            break;
        }
        default:
            return nullptr;
    }
    o->permanent = true;
    std::lock_guard lk(Mutex());
    return Register(std::move(o));
}
}  // namespace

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
    static HGDIOBJ stock[18] = {};
    static std::once_flag once;
    std::call_once(once, [] {
        for (int i = 0; i < 18; ++i) {
            stock[i] = MakeStock(i);
        }
    });
    return index >= 0 && index < 18 ? stock[index] : nullptr;
}
