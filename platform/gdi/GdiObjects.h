#pragma once
// Graphics objects and device contexts behind the GDI handles.
#include <cairo.h>
#include <pango/pango.h>

#include <memory>
#include <mutex>
#include <vector>

#include "platform/api/gdi.h"

namespace platform::gdi {

// ---- Objects (Objects.cpp, StockObjects.cpp; fonts in Text.cpp) ----

enum class ObjType { Bitmap, Brush, Pen, Font };

struct GdiObject {
    explicit GdiObject(ObjType t) : type(t) {}
    virtual ~GdiObject() = default;
    ObjType type;
    bool permanent = false;  // stock objects: DeleteObject does nothing
    int selected = 0;        // device contexts that hold it
};

// A bitmap's pixels are a cairo ARGB32 surface (premultiplied BGRA in
// memory). Bottom-up bitmaps keep the platform's row order in memory, and
// every drawing through cairo is flipped to match. A 24-bit bitmap keeps
// packed BGR rows for its callers and a 32-bit shadow for drawing.
struct Bitmap : GdiObject {
    Bitmap() : GdiObject(ObjType::Bitmap) {}
    ~Bitmap() override;
    int width = 0;
    int height = 0;
    int bpp = 32;
    bool dib = false;
    bool bottomUp = false;
    BYTE* bits = nullptr;  // what callers see (DIB sections)
    int bitsStride = 0;
    std::vector<BYTE> storage;
    std::vector<BYTE> shadowStorage;
    cairo_surface_t* surface = nullptr;  // ARGB32 view for drawing

    // Before cairo reads or writes: brings the shadow up to date.
    void BeginAccess();
    // After cairo wrote: flushes and writes packed rows back.
    void EndAccess(bool wrote);
};

struct Brush : GdiObject {
    Brush() : GdiObject(ObjType::Brush) {}
    COLORREF color = 0;
    bool null = false;
};

// Pens exist as stock objects only: every context starts with one selected.
struct Pen : GdiObject {
    Pen() : GdiObject(ObjType::Pen) {}
    COLORREF color = 0;
    bool null = false;
};

struct Font : GdiObject {
    Font() : GdiObject(ObjType::Font) {}
    ~Font() override;
    LOGFONTW lf{};
    PangoFontDescription* desc = nullptr;
};

// Object table: handles are object addresses, valid while registered. One
// mutex guards it, the device-context table and everything they hold.
std::mutex& Mutex();
GdiObject* ObjectLocked(HGDIOBJ h);
HGDIOBJ Register(std::unique_ptr<GdiObject> obj);

// The 1 × 1 bitmap every memory context starts with, kept among the stock objects.
constexpr int kDefaultBitmap = 16;

// ---- Device contexts (DeviceContext.cpp) ----

enum class DCKind { Memory, Surface, Screen };

struct DCState {
    POINT viewport{0, 0};
    cairo_region_t* clip = nullptr;  // application clip, device coordinates; null: none
    COLORREF textColor = 0;
    COLORREF bkColor = 0xFFFFFF;
    int bkMode = OPAQUE;
    int stretchMode = BLACKONWHITE;
    POINT brushOrg{0, 0};
    HGDIOBJ bitmap = nullptr;
    HGDIOBJ brush = nullptr;
    HGDIOBJ pen = nullptr;
    HGDIOBJ font = nullptr;
};

struct DC {
    DCKind kind = DCKind::Memory;
    HWND hwnd = nullptr;
    cairo_surface_t* surface = nullptr;  // surface DCs: the window's (referenced)
    POINT origin{0, 0};                  // surface DCs: client origin in the surface
    cairo_region_t* sysClip = nullptr;   // surface DCs: what the window may touch
    DCState st;
};

DC* DcLocked(HDC h);
// What a context draws on: a window's surface, its bitmap's surface (and
// `*bmp` that bitmap), or null.
cairo_surface_t* DcSurfaceLocked(DC& dc, Bitmap** bmp);
// The effective clip (system ∩ application ∩ surface bounds) in device coordinates.
cairo_region_t* EffectiveClip(const DC& dc);
POINT DeviceOffset(const DC& dc);

// ---- Drawing (Drawing.cpp) ----

// Drawing target of a DC: a cairo context with the flip (bottom-up
// bitmaps), the effective clip and the device offset applied, so drawing
// uses logical coordinates. Null when there is nothing to draw on.
struct Target {
    cairo_t* cr = nullptr;
    Bitmap* bitmap = nullptr;
    int surfaceHeight = 0;
    explicit operator bool() const { return cr != nullptr; }
};
Target BeginDraw(DC& dc);
void EndDraw(Target& t);

void SetSourceColor(cairo_t* cr, COLORREF c);
// Fills a logical rectangle with a solid colour, replacing what was there.
void FillLogical(Target& t, const RECT& r, COLORREF color);
// The colour a brush paints: a solid brush's, or a system colour's for the
// values COLOR_* + 1; false for a null brush or an invalid handle.
bool BrushColorLocked(HBRUSH brush, COLORREF* color);

}  // namespace platform::gdi
