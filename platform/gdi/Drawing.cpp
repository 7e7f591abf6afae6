// Drawing on a device context: the cairo target, fills and pixels.
#include <cstdint>

#include "platform/api/user.h"
#include "platform/gdi/GdiObjects.h"

namespace platform::gdi {

// Returns an empty Target (no cr) when there is no surface or the clip is empty; callers test it
// before drawing. For a bottom-up bitmap the flip is applied before the clip, so clip rectangles
// stay in top-down device rows. The translation comes last, so drawing calls use logical
// coordinates.
Target BeginDraw(DC& dc) {
    Target t;
    cairo_surface_t* s = DcSurfaceLocked(dc, &t.bitmap);
    if (!s) {
        return t;
    }
    cairo_region_t* clip = EffectiveClip(dc);
    if (cairo_region_is_empty(clip)) {
        cairo_region_destroy(clip);
        return t;
    }
    if (t.bitmap) {
        t.bitmap->BeginAccess();
    } else {
        // Tells cairo that the pixels may have been written directly before it draws.
        cairo_surface_mark_dirty(s);
    }
    t.surfaceHeight = cairo_image_surface_get_height(s);
    t.cr = cairo_create(s);
    if (t.bitmap && t.bitmap->bottomUp) {
        // With height 100, device row y maps to memory row 100 - y.
        cairo_translate(t.cr, 0, t.surfaceHeight);
        cairo_scale(t.cr, 1, -1);
    }
    for (int i = 0; i < cairo_region_num_rectangles(clip); ++i) {
        cairo_rectangle_int_t rc;
        cairo_region_get_rectangle(clip, i, &rc);
        cairo_rectangle(t.cr, rc.x, rc.y, rc.width, rc.height);
    }
    cairo_clip(t.cr);
    cairo_region_destroy(clip);
    POINT off = DeviceOffset(dc);
    cairo_translate(t.cr, off.x, off.y);
    // Antialiasing is off, so filled edges cover whole pixels.
    cairo_set_antialias(t.cr, CAIRO_ANTIALIAS_NONE);
    return t;
}

// Must follow a BeginDraw that returned a context; a target without one is ignored.
void EndDraw(Target& t) {
    if (!t.cr) {
        return;
    }
    cairo_surface_t* s = cairo_get_target(t.cr);
    cairo_destroy(t.cr);
    t.cr = nullptr;
    if (t.bitmap) {
        // A bitmap's access is closed with EndAccess(true); a plain surface is flushed instead.
        t.bitmap->EndAccess(true);
    } else {
        cairo_surface_flush(s);
    }
}

void SetSourceColor(cairo_t* cr, COLORREF c) {
    cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
}

void FillLogical(Target& t, const RECT& r, COLORREF color) {
    if (r.right <= r.left || r.bottom <= r.top) {
        return;
    }
    // SOURCE replaces the destination pixels, alpha included, instead of blending over them.
    cairo_set_operator(t.cr, CAIRO_OPERATOR_SOURCE);
    SetSourceColor(t.cr, color);
    cairo_rectangle(t.cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
    cairo_fill(t.cr);
}

bool BrushColorLocked(HBRUSH brush, COLORREF* color) {
    auto index = reinterpret_cast<std::uintptr_t>(brush);
    // Handle values 1..31 stand for system-colour brushes: value n gives GetSysColor(n - 1), so
    // handle 6 gives colour index 5.
    if (index > 0 && index <= 31) {
        *color = GetSysColor(static_cast<int>(index - 1));
        return true;
    }
    auto* b = static_cast<Brush*>(ObjectLocked(brush));
    // A null brush, or an object that is not a brush, gives no colour, and nothing is drawn.
    if (!b || b->type != ObjType::Brush || b->null) {
        return false;
    }
    *color = b->color;
    return true;
}

}  // namespace platform::gdi

using namespace platform::gdi;

int FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
    if (!rect) {
        return 0;
    }
    std::lock_guard lk(Mutex());
    DC* dc = DcLocked(hdc);
    COLORREF color;
    // Returns 0 for an invalid context or an unusable brush, and 1 when nothing is drawn because
    // the target is empty.
    if (!dc || !BrushColorLocked(brush, &color)) {
        return 0;
    }
    Target t = BeginDraw(*dc);
    if (t) {
        FillLogical(t, *rect, color);
        EndDraw(t);
    }
    return 1;
}

COLORREF GetPixel(HDC hdc, int x, int y) {
    std::lock_guard lk(Mutex());
    DC* dc = DcLocked(hdc);
    if (!dc) {
        return CLR_INVALID;
    }
    Bitmap* bmp = nullptr;
    cairo_surface_t* s = DcSurfaceLocked(*dc, &bmp);
    if (!s) {
        return CLR_INVALID;
    }
    POINT o = DeviceOffset(*dc);
    int dx = x + o.x;
    int dy = y + o.y;
    cairo_region_t* eff = EffectiveClip(*dc);
    // Coordinates are logical; a point outside the effective clip reads as CLR_INVALID.
    bool inside = cairo_region_contains_point(eff, dx, dy);
    cairo_region_destroy(eff);
    if (!inside) {
        return CLR_INVALID;
    }
    if (bmp) {
        bmp->BeginAccess();
    }
    cairo_surface_flush(s);
    int h = cairo_image_surface_get_height(s);
    // Bottom-up buffers are read from the mirrored row: dy = 0 in a 100-row buffer reads memory
    // row 99.
    int row = bmp && bmp->bottomUp ? h - 1 - dy : dy;
    const BYTE* p = cairo_image_surface_get_data(s) +
                    static_cast<size_t>(row) * cairo_image_surface_get_stride(s) +
                    static_cast<size_t>(dx) * 4;
    // The bytes are read in memory order as blue, green, red, which is cairo's ARGB32 layout on
    // little-endian hosts; alpha is dropped.
    return RGB(p[2], p[1], p[0]);
}
