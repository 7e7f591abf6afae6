// Device contexts: making and deleting them, their state, clipping and the
// objects selected into them.
#include <algorithm>
#include <unordered_set>

#include "platform/api/errors.h"
#include "platform/gdi/GdiInternal.h"
#include "platform/gdi/GdiObjects.h"

namespace platform::gdi {

namespace {
// Registry of live contexts, guarded by Mutex(). It is allocated once and never freed, so it stays
// usable during static destruction.
std::unordered_set<DC*>& Dcs() {
    static auto* set = new std::unordered_set<DC*>();
    return *set;
}

// The handle is the DC pointer itself; the caller must hold Mutex().
HDC AddLocked(DC* dc) {
    Dcs().insert(dc);
    return reinterpret_cast<HDC>(dc);
}

// A reversed rectangle is clamped to zero size: (10, 0, 5, 8) gives an empty region instead of a
// negative width.
cairo_region_t* RectRegion(int l, int t, int r, int b) {
    cairo_rectangle_int_t rc{l, t, std::max(0, r - l), std::max(0, b - t)};
    return cairo_region_create_rectangle(&rc);
}

// A null region counts as NULLREGION, the same as an empty one.
int RegionType(const cairo_region_t* r) {
    if (!r || cairo_region_is_empty(r)) {
        return NULLREGION;
    }
    return cairo_region_num_rectangles(r) == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// Undoes the selection count of each selected object that ObjectLocked finds, and frees the
// application clip. The caller still erases and deletes the DC.
void ReleaseSelectionsLocked(DC& dc) {
    for (HGDIOBJ h : {dc.st.bitmap, dc.st.brush, dc.st.pen, dc.st.font}) {
        if (auto* o = ObjectLocked(h)) {
            --o->selected;
        }
    }
    if (dc.st.clip) {
        cairo_region_destroy(dc.st.clip);
    }
}
}  // namespace

// A handle is valid only while its pointer is in the registry, so a deleted context's handle is no
// longer found.
DC* DcLocked(HDC h) {
    auto* d = reinterpret_cast<DC*>(h);
    return Dcs().count(d) ? d : nullptr;
}

// A screen context has no surface; a memory context has one only if its selected bitmap has a
// surface. In every other case *bmp stays null.
cairo_surface_t* DcSurfaceLocked(DC& dc, Bitmap** bmp) {
    *bmp = nullptr;
    if (dc.kind == DCKind::Surface) {
        return dc.surface;
    }
    if (dc.kind == DCKind::Memory) {
        auto* b = static_cast<Bitmap*>(ObjectLocked(dc.st.bitmap));
        if (b && b->surface) {
            *bmp = b;
            return b->surface;
        }
    }
    return nullptr;
}

// Device coordinates = logical + origin + viewport origin.
POINT DeviceOffset(const DC& dc) {
    return {dc.origin.x + dc.st.viewport.x, dc.origin.y + dc.st.viewport.y};
}

// The caller owns the returned region, in device coordinates. It is the surface bounds cut by the
// system clip and then by the application clip; with no surface it is empty.
cairo_region_t* EffectiveClip(const DC& dc) {
    Bitmap* bmp = nullptr;
    cairo_surface_t* s = DcSurfaceLocked(const_cast<DC&>(dc), &bmp);
    if (!s) {
        return cairo_region_create();
    }
    cairo_region_t* r =
        RectRegion(0, 0, cairo_image_surface_get_width(s), cairo_image_surface_get_height(s));
    if (dc.sysClip) {
        cairo_region_intersect(r, dc.sysClip);
    }
    if (dc.st.clip) {
        cairo_region_intersect(r, dc.st.clip);
    }
    return r;
}

// Takes its own reference on surface and takes ownership of clip; DeleteSurfaceDC releases both.
// The lock is held only while the context is registered.
HDC CreateSurfaceDC(HWND hwnd, cairo_surface_t* surface, POINT origin, cairo_region_t* clip) {
    auto* dc = new DC();
    dc->kind = DCKind::Surface;
    dc->hwnd = hwnd;
    dc->surface = cairo_surface_reference(surface);
    dc->origin = origin;
    dc->sysClip = clip;
    dc->st.brush = GetStockObject(WHITE_BRUSH);
    dc->st.pen = GetStockObject(BLACK_PEN);
    dc->st.font = GetStockObject(SYSTEM_FONT);
    std::lock_guard lk(Mutex());
    return AddLocked(dc);
}

bool IsSurfaceDC(HDC hdc) {
    std::lock_guard lk(Mutex());
    DC* dc = DcLocked(hdc);
    return dc && dc->kind == DCKind::Surface;
}

bool DeleteSurfaceDC(HDC hdc, RECT* area) {
    std::lock_guard lk(Mutex());
    DC* dc = DcLocked(hdc);
    if (!dc || dc->kind != DCKind::Surface) {
        return false;
    }
    // area receives the bounding box of the effective clip in device coordinates, taken before the
    // context is torn down.
    if (area) {
        cairo_region_t* eff = EffectiveClip(*dc);
        cairo_rectangle_int_t ext;
        cairo_region_get_extents(eff, &ext);
        *area = {ext.x, ext.y, ext.x + ext.width, ext.y + ext.height};
        cairo_region_destroy(eff);
    }
    ReleaseSelectionsLocked(*dc);
    if (dc->sysClip) {
        cairo_region_destroy(dc->sysClip);
    }
    cairo_surface_destroy(dc->surface);
    Dcs().erase(dc);
    delete dc;
    return true;
}

// Made once with thread-safe static initialisation and never deleted; DeleteDC refuses it because
// it is not a memory context.
HDC ScreenDC() {
    static HDC screen = [] {
        auto* dc = new DC();
        dc->kind = DCKind::Screen;
        std::lock_guard lk(Mutex());
        return AddLocked(dc);
    }();
    return screen;
}

namespace {
// Sets one point of a device context's state, answering the old one.
BOOL SetStatePoint(HDC hdc, POINT DCState::*field, int x, int y, LPPOINT old) {
    std::lock_guard lk(Mutex());
    DC* dc = DcLocked(hdc);
    if (!dc) {
        return FALSE;
    }
    if (old) {
        *old = dc->st.*field;
    }
    dc->st.*field = {x, y};
    return TRUE;
}

BOOL GetStatePoint(HDC hdc, POINT DCState::*field, LPPOINT value) {
    std::lock_guard lk(Mutex());
    DC* dc = DcLocked(hdc);
    if (!dc || !value) {
        return FALSE;
    }
    *value = dc->st.*field;
    return TRUE;
}

// Sets one value of a device context's state, answering the old one
// (`invalid` for an invalid context).
template <typename T>
T SetStateValue(HDC hdc, T DCState::*field, T value, T invalid) {
    std::lock_guard lk(Mutex());
    DC* dc = DcLocked(hdc);
    if (!dc) {
        return invalid;
    }
    T old = dc->st.*field;
    dc->st.*field = value;
    return old;
}

// The application clip starts as "everything": the surface's bounds.
cairo_region_t* EnsureClipLocked(DC& dc) {
    if (!dc.st.clip) {
        // ±0x3FFFFFFF is large enough to mean "no limit", and r - l (0x7FFFFFFE) still fits in an
        // int; EffectiveClip later cuts it to the surface.
        dc.st.clip = RectRegion(-0x3FFFFFFF, -0x3FFFFFFF, 0x3FFFFFFF, 0x3FFFFFFF);
    }
    return dc.st.clip;
}

// Classifies the clip after a change: NULLREGION, SIMPLEREGION for one rectangle, or
// COMPLEXREGION.
int ClipResultLocked(DC& dc) {
    cairo_region_t* eff = EffectiveClip(dc);
    int t = RegionType(eff);
    cairo_region_destroy(eff);
    return t;
}
}  // namespace

}  // namespace platform::gdi

using namespace platform::gdi;

// The argument is ignored. The new context starts with the stock default bitmap, so nothing can be
// drawn until a bitmap with a surface is selected.
HDC CreateCompatibleDC(HDC) {
    auto* dc = new DC();
    dc->kind = DCKind::Memory;
    dc->st.bitmap = GetStockObject(kDefaultBitmap);
    dc->st.brush = GetStockObject(WHITE_BRUSH);
    dc->st.pen = GetStockObject(BLACK_PEN);
    dc->st.font = GetStockObject(SYSTEM_FONT);
    std::lock_guard lk(Mutex());
    return AddLocked(dc);
}

// Only memory contexts are deleted here; surface contexts go through DeleteSurfaceDC.
BOOL DeleteDC(HDC hdc) {
    std::lock_guard lk(Mutex());
    DC* dc = DcLocked(hdc);
    if (!dc || dc->kind != DCKind::Memory) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    ReleaseSelectionsLocked(*dc);
    Dcs().erase(dc);
    delete dc;
    return TRUE;
}

// ---- State ----

BOOL SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT old) {
    return SetStatePoint(hdc, &DCState::viewport, x, y, old);
}

BOOL OffsetViewportOrgEx(HDC hdc, int dx, int dy, LPPOINT old) {
    std::lock_guard lk(Mutex());
    DC* dc = DcLocked(hdc);
    if (!dc) {
        return FALSE;
    }
    // The value reported is the origin before the offset is added.
    if (old) {
        *old = dc->st.viewport;
    }
    dc->st.viewport.x += dx;
    dc->st.viewport.y += dy;
    return TRUE;
}

BOOL SetBrushOrgEx(HDC hdc, int x, int y, LPPOINT old) {
    return SetStatePoint(hdc, &DCState::brushOrg, x, y, old);
}

BOOL GetBrushOrgEx(HDC hdc, LPPOINT origin) {
    return GetStatePoint(hdc, &DCState::brushOrg, origin);
}

COLORREF SetTextColor(HDC hdc, COLORREF color) {
    return SetStateValue(hdc, &DCState::textColor, color, CLR_INVALID);
}

COLORREF GetTextColor(HDC hdc) {
    std::lock_guard lk(Mutex());
    DC* dc = DcLocked(hdc);
    return dc ? dc->st.textColor : CLR_INVALID;
}

COLORREF SetBkColor(HDC hdc, COLORREF color) {
    return SetStateValue(hdc, &DCState::bkColor, color, CLR_INVALID);
}

int SetBkMode(HDC hdc, int mode) {
    return SetStateValue(hdc, &DCState::bkMode, mode, 0);
}

int SetStretchBltMode(HDC hdc, int mode) {
    return SetStateValue(hdc, &DCState::stretchMode, mode, 0);
}

// ---- Clipping ----

int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
    std::lock_guard lk(Mutex());
    DC* dc = DcLocked(hdc);
    if (!dc) {
        return RGN_ERROR;
    }
    POINT o = DeviceOffset(*dc);
    // The rectangle is converted to device coordinates with the current offset, so a later
    // viewport change does not move the clip.
    cairo_region_t* r = RectRegion(left + o.x, top + o.y, right + o.x, bottom + o.y);
    cairo_region_intersect(EnsureClipLocked(*dc), r);
    cairo_region_destroy(r);
    return ClipResultLocked(*dc);
}

int ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom) {
    std::lock_guard lk(Mutex());
    DC* dc = DcLocked(hdc);
    if (!dc) {
        return RGN_ERROR;
    }
    POINT o = DeviceOffset(*dc);
    cairo_region_t* r = RectRegion(left + o.x, top + o.y, right + o.x, bottom + o.y);
    // The first exclusion cuts the rectangle out of the "no limit" region, leaving everything else
    // drawable.
    cairo_region_subtract(EnsureClipLocked(*dc), r);
    cairo_region_destroy(r);
    return ClipResultLocked(*dc);
}

int GetClipBox(HDC hdc, LPRECT rect) {
    std::lock_guard lk(Mutex());
    DC* dc = DcLocked(hdc);
    if (!dc || !rect) {
        return RGN_ERROR;
    }
    cairo_region_t* eff = EffectiveClip(*dc);
    int type = RegionType(eff);
    cairo_rectangle_int_t ext;
    cairo_region_get_extents(eff, &ext);
    cairo_region_destroy(eff);
    POINT o = DeviceOffset(*dc);
    // An empty clip reports a zero rectangle; otherwise the extents are converted back to logical
    // coordinates with the current offset.
    if (type == NULLREGION) {
        *rect = {0, 0, 0, 0};
    } else {
        *rect = {ext.x - o.x, ext.y - o.y, ext.x + ext.width - o.x, ext.y + ext.height - o.y};
    }
    return type;
}

int SelectClipRgn(HDC hdc, HRGN region) {
    std::lock_guard lk(Mutex());
    DC* dc = DcLocked(hdc);
    if (!dc) {
        return RGN_ERROR;
    }
    if (dc->st.clip) {
        cairo_region_destroy(dc->st.clip);
        dc->st.clip = nullptr;
    }
    // A null region resets the context to having no application clip.
    if (region) {
        return RGN_ERROR;  // no region objects are made: only "no clip" is valid
    }
    return ClipResultLocked(*dc);
}

// ---- Selected objects ----

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object) {
    std::lock_guard lk(Mutex());
    DC* dc = DcLocked(hdc);
    GdiObject* o = ObjectLocked(object);
    if (!dc || !o) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    HGDIOBJ* slot = nullptr;
    switch (o->type) {
        case ObjType::Bitmap:
            // Bitmaps can only be selected into memory contexts.
            if (dc->kind != DCKind::Memory) {
                return nullptr;
            }
            // A bitmap lives in one memory context at a time.
            if (o->selected > 0 && dc->st.bitmap != object && !o->permanent) {
                return nullptr;
            }
            slot = &dc->st.bitmap;
            break;
        case ObjType::Brush:
            slot = &dc->st.brush;
            break;
        case ObjType::Pen:
            slot = &dc->st.pen;
            break;
        case ObjType::Font:
            slot = &dc->st.font;
            break;
    }
    // The old object's count goes down and the new one's goes up, so selecting the object already
    // there leaves its count unchanged.
    HGDIOBJ old = *slot;
    if (auto* oo = ObjectLocked(old)) {
        --oo->selected;
    }
    *slot = object;
    ++o->selected;
    return old;
}

HGDIOBJ GetCurrentObject(HDC hdc, UINT type) {
    std::lock_guard lk(Mutex());
    DC* dc = DcLocked(hdc);
    if (!dc) {
        return nullptr;
    }
    // Unknown type values give null, the same as an invalid handle.
    switch (type) {
        case OBJ_BITMAP:
            return dc->st.bitmap;
        case OBJ_BRUSH:
            return dc->st.brush;
        case OBJ_PEN:
            return dc->st.pen;
        case OBJ_FONT:
            return dc->st.font;
        default:
            return nullptr;
    }
}
