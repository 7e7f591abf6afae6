// Device contexts, bitmaps, brushes, clipping and blits on cairo.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>

#include "platform/api/errors.h"
#include "platform/api/user.h"
#include "platform/gdi/GdiInternal.h"
#include "platform/gdi/GdiObjects.h"

namespace platform::gdi {

namespace {
// Implements a GDI-style drawing layer on cairo image surfaces. Handles are raw pointers that
// count only while they sit in one of two registries, one for objects and one for device contexts,
// and one process-wide mutex guards them; functions ending in Locked expect that mutex to be held.
// Drawing goes through BeginDraw, which picks the context's surface, clips it to the surface, the
// window clip and the application clip, flips bottom-up bitmaps and moves to logical coordinates;
// EndDraw then flushes the surface. 24-bit bitmaps keep packed rows plus a 32-bit shadow that
// BeginAccess and EndAccess keep in step. Blits draw from a private copy of the source through a
// scaled cairo pattern.
std::unordered_set<GdiObject*>& Objects() {
    // The sets are allocated once and never freed, so lookups still work during static destruction
    // at exit.
    static auto* set = new std::unordered_set<GdiObject*>();
    return *set;
}
std::unordered_set<DC*>& Dcs() {
    static auto* set = new std::unordered_set<DC*>();
    return *set;
}

// Takes edges rather than a size, and clamps an inverted rectangle to zero size: (10, 10, 5, 20)
// gives an empty region, not a negative width.
cairo_region_t* RectRegion(int l, int t, int r, int b) {
    cairo_rectangle_int_t rc{l, t, std::max(0, r - l), std::max(0, b - t)};
    return cairo_region_create_rectangle(&rc);
}

// Classifies a region the way the clip functions report it: null or empty is NULLREGION, one
// rectangle is SIMPLEREGION, more than one is COMPLEXREGION.
int RegionType(const cairo_region_t* r) {
    if (!r || cairo_region_is_empty(r)) {
        return NULLREGION;
    }
    return cairo_region_num_rectangles(r) == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// Resolves the pixels a context draws on. A surface context gives its own surface, and a memory
// context gives its selected bitmap's surface, also returned through bmp so callers can sync and
// flip it. Screen contexts and the surfaceless stock 1 × 1 bitmap give null.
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
}  // namespace

// The one lock for both registries and all object and context state. It is a plain non-recursive
// mutex, so Locked functions must run with it held and must not take it again.
std::mutex& Mutex() {
    static auto* mu = new std::mutex();
    return *mu;
}

// A handle is the object pointer itself, but it is accepted only while it is in the registry, so
// deleted or foreign handles give null instead of being dereferenced.
GdiObject* ObjectLocked(HGDIOBJ h) {
    auto* o = static_cast<GdiObject*>(h);
    return Objects().count(o) ? o : nullptr;
}

DC* DcLocked(HDC h) {
    auto* d = reinterpret_cast<DC*>(h);
    return Dcs().count(d) ? d : nullptr;
}

// Ownership moves from the unique_ptr to the registry, and only DeleteObject frees the object. The
// caller must hold the lock.
HGDIOBJ Register(std::unique_ptr<GdiObject> obj) {
    GdiObject* o = obj.release();
    Objects().insert(o);
    return o;
}

// Only the cairo surface is destroyed here; the storage vectors it points into are members,
// destroyed after this body runs.
Bitmap::~Bitmap() {
    if (surface) {
        cairo_surface_destroy(surface);
    }
}

// Makes the cairo surface current before drawing or reading. For 24-bit bitmaps the packed rows
// are expanded into the shadow with opaque alpha, so bytes 10 20 30 become 0xFF302010. A 32-bit
// bitmap's surface wraps its storage directly, so only the dirty mark is needed.
void Bitmap::BeginAccess() {
    if (bpp == 24 && bits) {
        // Packed BGR rows → the 32-bit shadow, same row order.
        BYTE* dst = cairo_image_surface_get_data(surface);
        int dstStride = cairo_image_surface_get_stride(surface);
        for (int y = 0; y < height; ++y) {
            const BYTE* s = bits + static_cast<size_t>(y) * bitsStride;
            auto* d = reinterpret_cast<std::uint32_t*>(dst + static_cast<size_t>(y) * dstStride);
            for (int x = 0; x < width; ++x) {
                d[x] = 0xFF000000u | (static_cast<std::uint32_t>(s[3 * x + 2]) << 16) |
                       (static_cast<std::uint32_t>(s[3 * x + 1]) << 8) | s[3 * x];
            }
        }
    }
    // Tells cairo the pixels changed outside it, so it does not reuse cached data.
    cairo_surface_mark_dirty(surface);
}

// Flushes cairo's pending work. When the caller wrote and the bitmap is 24-bit, the low three
// bytes of each shadow pixel are packed back into BGR rows, dropping alpha; readers pass false and
// skip the copy.
void Bitmap::EndAccess(bool wrote) {
    cairo_surface_flush(surface);
    if (wrote && bpp == 24 && bits) {
        const BYTE* src = cairo_image_surface_get_data(surface);
        int srcStride = cairo_image_surface_get_stride(surface);
        for (int y = 0; y < height; ++y) {
            auto* s =
                reinterpret_cast<const std::uint32_t*>(src + static_cast<size_t>(y) * srcStride);
            BYTE* d = bits + static_cast<size_t>(y) * bitsStride;
            for (int x = 0; x < width; ++x) {
                d[3 * x] = static_cast<BYTE>(s[x]);
                d[3 * x + 1] = static_cast<BYTE>(s[x] >> 8);
                d[3 * x + 2] = static_cast<BYTE>(s[x] >> 16);
            }
        }
    }
}

Font::~Font() {
    if (desc) {
        pango_font_description_free(desc);
    }
}

// Adding this offset to a logical point gives surface coordinates. With origin (5, 8) and viewport
// (-2, 0), logical (0, 0) lands at (3, 8).
POINT DeviceOffset(const DC& dc) {
    return {dc.origin.x + dc.st.viewport.x, dc.origin.y + dc.st.viewport.y};
}

// Returns a new region in device coordinates that the caller must destroy: the surface bounds,
// intersected with the window manager's clip and then the application clip. With no surface the
// region is empty, so clip queries report NULLREGION.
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

// COLORREF keeps red in the low byte; each channel is scaled to cairo's 0–1 range.
void SetSourceColor(cairo_t* cr, COLORREF c) {
    cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
}

// Returns a Target drawing in logical coordinates. A Target with no cr means nothing can be drawn,
// because there is no surface or the clip is empty; EndDraw accepts such a Target and does
// nothing.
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
    // Syncs the shadow before cairo touches it, so a 24-bit bitmap starts from its current bytes.
    if (t.bitmap) {
        t.bitmap->BeginAccess();
    } else {
        cairo_surface_mark_dirty(s);
    }
    t.surfaceHeight = cairo_image_surface_get_height(s);
    t.cr = cairo_create(s);
    // The flip comes before the clip, so clip rectangles given top-down in device rows hit the
    // right rows of a bottom-up bitmap. With height 10, device row 0 is memory row 9.
    if (t.bitmap && t.bitmap->bottomUp) {
        cairo_translate(t.cr, 0, t.surfaceHeight);
        cairo_scale(t.cr, 1, -1);
    }
    // The clip is applied in device space, before the offset translation, so it stays put while
    // logical coordinates follow the viewport.
    for (int i = 0; i < cairo_region_num_rectangles(clip); ++i) {
        cairo_rectangle_int_t rc;
        cairo_region_get_rectangle(clip, i, &rc);
        cairo_rectangle(t.cr, rc.x, rc.y, rc.width, rc.height);
    }
    cairo_clip(t.cr);
    cairo_region_destroy(clip);
    POINT off = DeviceOffset(dc);
    cairo_translate(t.cr, off.x, off.y);
    // Antialiasing is off so rectangle fills cover whole pixels only.
    cairo_set_antialias(t.cr, CAIRO_ANTIALIAS_NONE);
    return t;
}

// Finishes a BeginDraw. The target surface is read before the context is destroyed; surface
// contexts are flushed, and bitmap targets are written back, which repacks 24-bit rows.
void EndDraw(Target& t) {
    if (!t.cr) {
        return;
    }
    cairo_surface_t* s = cairo_get_target(t.cr);
    cairo_destroy(t.cr);
    t.cr = nullptr;
    if (t.bitmap) {
        t.bitmap->EndAccess(true);
    } else {
        cairo_surface_flush(s);
    }
}

// The surface gains a reference that DeleteSurfaceDC drops. The clip is owned from here on, and a
// null clip means no system clip. Stock objects are fetched before locking, because making them
// takes the same mutex.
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
    Dcs().insert(dc);
    return reinterpret_cast<HDC>(dc);
}

bool IsSurfaceDC(HDC hdc) {
    std::lock_guard lk(Mutex());
    DC* dc = DcLocked(hdc);
    return dc && dc->kind == DCKind::Surface;
}

namespace {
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

// area is computed before the selections are released, because releasing destroys the application
// clip it depends on; an empty effective clip gives a zero-size rectangle. Only surface contexts
// are accepted here.
bool DeleteSurfaceDC(HDC hdc, RECT* area) {
    std::lock_guard lk(Mutex());
    DC* dc = DcLocked(hdc);
    if (!dc || dc->kind != DCKind::Surface) {
        return false;
    }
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

// Made once on first call. DeleteDC and DeleteSurfaceDC both reject Screen contexts, so it is
// never deleted. It has no surface, so drawing into it does nothing and its clip box is empty.
HDC ScreenDC() {
    static HDC screen = [] {
        auto* dc = new DC();
        dc->kind = DCKind::Screen;
        std::lock_guard lk(Mutex());
        Dcs().insert(dc);
        return reinterpret_cast<HDC>(dc);
    }();
    return screen;
}

// A permanent brush survives DeleteObject, which reports success without freeing it.
HBRUSH MakePermanentBrush(COLORREF color) {
    auto b = std::make_unique<Brush>();
    b->color = color;
    b->permanent = true;
    std::lock_guard lk(Mutex());
    return static_cast<HBRUSH>(Register(std::move(b)));
}

namespace {
// What a blit reads from: a surface, the bitmap behind it if any (for shadow sync and row
// flipping), and the source context's device offset.
struct Source {
    cairo_surface_t* surface = nullptr;
    Bitmap* bitmap = nullptr;
    POINT offset{0, 0};
};

// out is filled even on failure. The result is false for an unknown handle or a context with no
// surface.
bool SourceOfLocked(HDC hdc, Source* out) {
    DC* dc = DcLocked(hdc);
    if (!dc) {
        return false;
    }
    out->surface = DcSurfaceLocked(*dc, &out->bitmap);
    out->offset = DeviceOffset(*dc);
    return out->surface != nullptr;
}

// Paints the source rectangle (sx, sy, sw, sh; source device coordinates)
// over the destination rectangle (logical) of the target.
bool Blit(Target& t, const Source& src, int dx, int dy, int dw, int dh, int sx, int sy, int sw,
          int sh, cairo_operator_t op, double alpha, cairo_filter_t filter, bool ignoreAlpha) {
    // Non-positive sizes are refused, so negative extents never mirror the image.
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) {
        return false;
    }
    int W = cairo_image_surface_get_width(src.surface);
    int H = cairo_image_surface_get_height(src.surface);
    // The part of the source rectangle that exists; the rest draws nothing.
    int cx0 = std::max(sx, 0);
    int cy0 = std::max(sy, 0);
    int cx1 = std::min(sx + sw, W);
    int cy1 = std::min(sy + sh, H);
    if (cx1 <= cx0 || cy1 <= cy0) {
        return true;
    }
    bool bottomUp = src.bitmap && src.bitmap->bottomUp;
    // In a bottom-up bitmap, device row y is memory row H - 1 - y, so the clipped rows start at H
    // - cy1 in memory and are stored in reverse. For H = 50, device rows 10–19 are memory rows
    // 30–39.
    int memY = bottomUp ? H - cy1 : cy0;
    int cw = cx1 - cx0;
    int ch = cy1 - cy0;
    // Always draw from a private copy of the source rectangle: safe when
    // source and destination are the same surface.
    if (src.bitmap) {
        src.bitmap->BeginAccess();
    } else {
        cairo_surface_flush(src.surface);
    }
    // Rows are copied as 4-byte pixels. With ignoreAlpha the copy is RGB24, so cairo ignores its
    // alpha byte and treats every pixel as opaque.
    cairo_surface_t* copy =
        cairo_image_surface_create(ignoreAlpha ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32, cw, ch);
    {
        const BYTE* sdata = cairo_image_surface_get_data(src.surface);
        int sstride = cairo_image_surface_get_stride(src.surface);
        BYTE* ddata = cairo_image_surface_get_data(copy);
        int dstride = cairo_image_surface_get_stride(copy);
        for (int y = 0; y < ch; ++y) {
            std::memcpy(
                ddata + static_cast<size_t>(y) * dstride,
                sdata + static_cast<size_t>(memY + y) * sstride + static_cast<size_t>(cx0) * 4,
                static_cast<size_t>(cw) * 4);
        }
        cairo_surface_mark_dirty(copy);
    }
    // Source pixels per destination pixel: sw 40 drawn over dw 80 gives kx 0.5.
    double kx = static_cast<double>(sw) / dw;
    double ky = static_cast<double>(sh) / dh;
    // Destination rectangle of the existing part.
    double ex = dx + (cx0 - sx) / kx;
    double ey = dy + (cy0 - sy) / ky;
    double ew = cw / kx;
    double eh = ch / ky;
    cairo_pattern_t* pat = cairo_pattern_create_for_surface(copy);
    cairo_matrix_t m;
    // The matrix maps user space to pattern space. For bottom-up sources the y axis is flipped, so
    // copy row ch - 1 is painted at ey.
    if (bottomUp) {
        // user → pattern: px = (ux - ex) * kx; py = ch - (uy - ey) * ky
        cairo_matrix_init(&m, kx, 0, 0, -ky, -ex * kx, ch + ey * ky);
    } else {
        cairo_matrix_init(&m, kx, 0, 0, ky, -ex * kx, -ey * ky);
    }
    cairo_pattern_set_matrix(pat, &m);
    cairo_pattern_set_filter(pat, filter);
    // PAD repeats the edge pixels, so the smoothing filter does not blend transparency in at the
    // copy's borders.
    cairo_pattern_set_extend(pat, CAIRO_EXTEND_PAD);
    // save and restore keep this blit's clip, operator and source from lasting on the target,
    // leaving the BeginDraw clip in place.
    cairo_save(t.cr);
    cairo_rectangle(t.cr, ex, ey, ew, eh);
    cairo_clip(t.cr);
    cairo_set_operator(t.cr, op);
    cairo_set_source(t.cr, pat);
    // Full alpha uses a plain paint; otherwise the whole pattern is faded evenly, so 0.5 halves
    // every pixel's coverage.
    if (alpha >= 1.0) {
        cairo_paint(t.cr);
    } else {
        cairo_paint_with_alpha(t.cr, alpha);
    }
    cairo_restore(t.cr);
    cairo_pattern_destroy(pat);
    cairo_surface_destroy(copy);
    return true;
}

// Fills in logical coordinates with SOURCE, which replaces pixels including alpha rather than
// blending. An empty or inverted rectangle draws nothing and still succeeds.
bool FillLogical(Target& t, const RECT& r, COLORREF color) {
    if (r.right <= r.left || r.bottom <= r.top) {
        return true;
    }
    cairo_set_operator(t.cr, CAIRO_OPERATOR_SOURCE);
    SetSourceColor(t.cr, color);
    cairo_rectangle(t.cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
    cairo_fill(t.cr);
    return true;
}

// Handle values 1 to 31 are read as system color indexes plus one, so handle 6 gives
// GetSysColor(5). Non-brushes and null brushes give false, so callers draw nothing.
bool BrushColorLocked(HBRUSH brush, COLORREF* color) {
    auto index = reinterpret_cast<std::uintptr_t>(brush);
    if (index > 0 && index <= 31) {
        *color = GetSysColor(static_cast<int>(index - 1));
        return true;
    }
    auto* b = static_cast<Brush*>(ObjectLocked(brush));
    if (!b || b->type != ObjType::Brush || b->null) {
        return false;
    }
    *color = b->color;
    return true;
}

// Builds a stock object for GetStockObject, and gives null for indexes with no case. Every object
// made here is marked permanent, so DeleteObject never frees it.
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
        // CreateFontIndirectW makes and registers the font before this lock is taken. The font is
        // then marked permanent and returned directly, skipping the common tail.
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
            // No surface is created, so a context holding this bitmap gets null from
            // DcSurfaceLocked and draws or reads nothing.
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

// The output is allocated before locking and freed on failure. A new cairo image starts fully
// transparent, so parts of the area outside the source stay transparent. The whole source surface
// is readable; the context's clip does not limit the copy.
cairo_surface_t* CopyFromDC(HDC hdc, int x, int y, int width, int height) {
    if (width <= 0 || height <= 0) {
        return nullptr;
    }
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    std::lock_guard lk(Mutex());
    DC* dc = DcLocked(hdc);
    Source src;
    if (!dc || !SourceOfLocked(hdc, &src)) {
        cairo_surface_destroy(out);
        return nullptr;
    }
    Target t;
    t.cr = cairo_create(out);
    // Logical source coordinates become device coordinates by adding the context's offset; the
    // output is the destination, at scale 1.
    Blit(t, src, 0, 0, width, height, x + src.offset.x, y + src.offset.y, width, height,
         CAIRO_OPERATOR_SOURCE, 1.0, CAIRO_FILTER_NEAREST, false);
    cairo_destroy(t.cr);
    cairo_surface_flush(out);
    return out;
}

// Surface point (area.left, area.top) lands at logical (0, 0) of the context, clipped by the
// context's effective clip. Returns false when the context is unknown or has nothing drawable.
bool CopySurfaceToDC(cairo_surface_t* surface, const RECT& area, HDC hdc) {
    std::lock_guard lk(Mutex());
    DC* dc = DcLocked(hdc);
    if (!dc) {
        return false;
    }
    Target t = BeginDraw(*dc);
    if (!t) {
        return false;
    }
    Source src;
    src.surface = surface;
    Blit(t, src, 0, 0, area.right - area.left, area.bottom - area.top, area.left, area.top,
         area.right - area.left, area.bottom - area.top, CAIRO_OPERATOR_SOURCE, 1.0,
         CAIRO_FILTER_NEAREST, false);
    EndDraw(t);
    return true;
}

}  // namespace platform::gdi

using namespace platform::gdi;

// The 18 slots are filled once, on first use. call_once runs MakeStock without the mutex held, and
// MakeStock takes the mutex itself. Indexes outside 0–17, and indexes with no stock object, give
// null.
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

// The argument is ignored. The context starts with the surfaceless stock bitmap, so it draws
// nothing until a real bitmap is selected. Stock objects are fetched before locking.
HDC CreateCompatibleDC(HDC) {
    auto* dc = new DC();
    dc->kind = DCKind::Memory;
    dc->st.bitmap = GetStockObject(16);
    dc->st.brush = GetStockObject(WHITE_BRUSH);
    dc->st.pen = GetStockObject(BLACK_PEN);
    dc->st.font = GetStockObject(SYSTEM_FONT);
    std::lock_guard lk(Mutex());
    Dcs().insert(dc);
    return reinterpret_cast<HDC>(dc);
}

// Only memory contexts are accepted; surface contexts go through DeleteSurfaceDC. Releasing the
// selections lowers the counts that DeleteObject checks before freeing.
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

namespace {
// Sets one point of a device context's state, answering the old one.
BOOL SetStatePoint(HDC hdc, POINT DCState::*field, int x, int y, LPPOINT old) {
    std::lock_guard lk(Mutex());
    DC* dc = DcLocked(hdc);
    if (!dc) {
        return FALSE;
    }
    // old gets the previous point before the new one is stored; a null old is allowed.
    if (old) {
        *old = dc->st.*field;
    }
    dc->st.*field = {x, y};
    return TRUE;
}

// Fails for a null output pointer as well as for an unknown context.
BOOL GetStatePoint(HDC hdc, POINT DCState::*field, LPPOINT value) {
    std::lock_guard lk(Mutex());
    DC* dc = DcLocked(hdc);
    if (!dc || !value) {
        return FALSE;
    }
    *value = dc->st.*field;
    return TRUE;
}
}  // namespace

BOOL SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT old) {
    return SetStatePoint(hdc, &DCState::viewport, x, y, old);
}

// old gets the viewport from before the offset. Viewport (10, 0) offset by (-3, 4) becomes (7, 4),
// and old gets (10, 0).
BOOL OffsetViewportOrgEx(HDC hdc, int dx, int dy, LPPOINT old) {
    std::lock_guard lk(Mutex());
    DC* dc = DcLocked(hdc);
    if (!dc) {
        return FALSE;
    }
    if (old) {
        *old = dc->st.viewport;
    }
    dc->st.viewport.x += dx;
    dc->st.viewport.y += dy;
    return TRUE;
}

namespace {
// The application clip starts as "everything": the surface's bounds.
cairo_region_t* EnsureClipLocked(DC& dc) {
    if (!dc.st.clip) {
        // The bounds cover any surface, so the first intersect or exclude acts as if no clip had
        // been set; EffectiveClip still limits the result to the surface.
        dc.st.clip = RectRegion(-0x3FFFFFFF, -0x3FFFFFFF, 0x3FFFFFFF, 0x3FFFFFFF);
    }
    return dc.st.clip;
}

// Reports the type of the effective clip, not just the application clip, so a clip lying outside
// the surface gives NULLREGION.
int ClipResultLocked(DC& dc) {
    cairo_region_t* eff = EffectiveClip(dc);
    int t = RegionType(eff);
    cairo_region_destroy(eff);
    return t;
}
}  // namespace

// The rectangle is converted to device coordinates with the offset in force at the call, so a
// later viewport change does not move the clip.
int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
    std::lock_guard lk(Mutex());
    DC* dc = DcLocked(hdc);
    if (!dc) {
        return RGN_ERROR;
    }
    POINT o = DeviceOffset(*dc);
    cairo_region_t* r = RectRegion(left + o.x, top + o.y, right + o.x, bottom + o.y);
    cairo_region_intersect(EnsureClipLocked(*dc), r);
    cairo_region_destroy(r);
    return ClipResultLocked(*dc);
}

// Subtracting can split the clip: excluding (25, 25, 75, 75) from a 100 × 100 surface leaves four
// rectangles, which is COMPLEXREGION.
int ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom) {
    std::lock_guard lk(Mutex());
    DC* dc = DcLocked(hdc);
    if (!dc) {
        return RGN_ERROR;
    }
    POINT o = DeviceOffset(*dc);
    cairo_region_t* r = RectRegion(left + o.x, top + o.y, right + o.x, bottom + o.y);
    cairo_region_subtract(EnsureClipLocked(*dc), r);
    cairo_region_destroy(r);
    return ClipResultLocked(*dc);
}

// The extents go back to logical coordinates by subtracting the device offset. Offset (3, 8) and
// device extents (3, 8, 103, 58) give (0, 0, 100, 50).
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
    if (type == NULLREGION) {
        *rect = {0, 0, 0, 0};
    } else {
        *rect = {ext.x - o.x, ext.y - o.y, ext.x + ext.width - o.x, ext.y + ext.height - o.y};
    }
    return type;
}

// The application clip is dropped before the region is checked, so every call resets it; only a
// null region then succeeds.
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
    if (region) {
        return RGN_ERROR;  // no region objects are made: only "no clip" is valid
    }
    return ClipResultLocked(*dc);
}

// Each object type has one slot. The old object's selected count drops, the new object's count
// rises, and the old handle is returned so the caller can restore it.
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
            // Bitmaps can be selected only into memory contexts.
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
    HGDIOBJ old = *slot;
    // The old handle is looked up first, so only a registered object's count is changed.
    if (auto* oo = ObjectLocked(old)) {
        --oo->selected;
    }
    *slot = object;
    ++o->selected;
    return old;
}

// Returns the stored handle without checking that it is still registered; unknown type codes give
// null.
HGDIOBJ GetCurrentObject(HDC hdc, UINT type) {
    std::lock_guard lk(Mutex());
    DC* dc = DcLocked(hdc);
    if (!dc) {
        return nullptr;
    }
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

namespace {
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
}  // namespace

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

// SetBkMode and SetStretchBltMode return 0 for an unknown context.
int SetBkMode(HDC hdc, int mode) {
    return SetStateValue(hdc, &DCState::bkMode, mode, 0);
}

int SetStretchBltMode(HDC hdc, int mode) {
    return SetStateValue(hdc, &DCState::stretchMode, mode, 0);
}

BOOL SetBrushOrgEx(HDC hdc, int x, int y, LPPOINT old) {
    return SetStatePoint(hdc, &DCState::brushOrg, x, y, old);
}

BOOL GetBrushOrgEx(HDC hdc, LPPOINT origin) {
    return GetStatePoint(hdc, &DCState::brushOrg, origin);
}

// Permanent objects report success but stay registered. Objects still selected into a context are
// refused and must be deselected first.
BOOL DeleteObject(HGDIOBJ object) {
    std::lock_guard lk(Mutex());
    GdiObject* o = ObjectLocked(object);
    if (!o) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (o->permanent) {
        return TRUE;
    }
    if (o->selected > 0) {
        return FALSE;  // still selected into a device context
    }
    Objects().erase(o);
    delete o;
    return TRUE;
}

int GetObjectW(HGDIOBJ object, int size, LPVOID out) {
    std::lock_guard lk(Mutex());
    GdiObject* o = ObjectLocked(object);
    if (!o) {
        return 0;
    }
    switch (o->type) {
        case ObjType::Bitmap: {
            auto* b = static_cast<Bitmap*>(o);
            // widthBytes uses the padded stride for 24-bit bitmaps, and otherwise width times
            // bytes per pixel, with at least 1 byte per pixel. The 1 × 1 stock bitmap at bpp 1
            // gives 1; a 32-bit bitmap of width 10 gives 40.
            BITMAP bm{0,
                      b->width,
                      b->height,
                      b->bpp == 24 ? b->bitsStride : b->width * (b->bpp / 8 ? b->bpp / 8 : 1),
                      1,
                      static_cast<WORD>(b->bpp),
                      b->dib ? b->bits : nullptr};
            // A DIB section gets a full DIBSECTION when the buffer can hold one. biHeight is
            // positive for bottom-up and negative for top-down, mirroring what CreateDIBSection
            // accepts.
            if (b->dib && size >= static_cast<int>(sizeof(DIBSECTION))) {
                DIBSECTION ds{};
                ds.dsBm = bm;
                ds.dsBmih.biSize = sizeof(BITMAPINFOHEADER);
                ds.dsBmih.biWidth = b->width;
                ds.dsBmih.biHeight = b->bottomUp ? b->height : -b->height;
                ds.dsBmih.biPlanes = 1;
                ds.dsBmih.biBitCount = static_cast<WORD>(b->bpp);
                ds.dsBmih.biSizeImage = static_cast<DWORD>(b->bitsStride * b->height);
                std::memcpy(out, &ds, sizeof ds);
                return sizeof ds;
            }
            // A null out asks only for the size a BITMAP needs.
            if (!out) {
                return sizeof(BITMAP);
            }
            if (size < static_cast<int>(sizeof(BITMAP))) {
                return 0;
            }
            std::memcpy(out, &bm, sizeof bm);
            return sizeof bm;
        }
        case ObjType::Font: {
            auto* f = static_cast<Font*>(o);
            if (!out) {
                return sizeof(LOGFONTW);
            }
            // At most size bytes are copied, so a short buffer gets a truncated LOGFONTW.
            int n = std::min<int>(size, sizeof(LOGFONTW));
            std::memcpy(out, &f->lf, static_cast<size_t>(n));
            return n;
        }
        case ObjType::Brush: {
            // Fields follow the order of a LOGBRUSH: style 1 for null brushes and 0 otherwise,
            // color, and no hatch.
            struct {
                UINT style;
                COLORREF color;
                ULONG_PTR hatch;
            } lb{static_cast<Brush*>(o)->null ? 1u : 0u, static_cast<Brush*>(o)->color, 0};
            if (!out) {
                return sizeof lb;
            }
            int n = std::min<int>(size, sizeof lb);
            std::memcpy(out, &lb, static_cast<size_t>(n));
            return n;
        }
        default:
            return 0;
    }
}

// The high byte is masked off, so only red, green and blue are kept.
HBRUSH CreateSolidBrush(COLORREF color) {
    auto b = std::make_unique<Brush>();
    b->color = color & 0xFFFFFF;
    std::lock_guard lk(Mutex());
    return static_cast<HBRUSH>(Register(std::move(b)));
}

namespace {
// Width and height must be 1–32767, and only 32 and 24 bits are accepted. A 32-bit bitmap lets
// cairo draw straight into storage; a 24-bit bitmap keeps packed rows in storage and a separate
// 32-bit shadow that BeginAccess and EndAccess keep in step.
HBITMAP MakeBitmap(int width, int height, int bpp, bool bottomUp, bool dib, void** bits) {
    if (width <= 0 || height <= 0 || width > 32767 || height > 32767 || (bpp != 32 && bpp != 24)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto b = std::make_unique<Bitmap>();
    b->width = width;
    b->height = height;
    b->bpp = bpp;
    b->dib = dib;
    b->bottomUp = bottomUp;
    int stride32 = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
    if (bpp == 32) {
        b->storage.assign(static_cast<size_t>(stride32) * height, 0);
        b->bits = b->storage.data();
        b->bitsStride = stride32;
        b->surface = cairo_image_surface_create_for_data(b->storage.data(), CAIRO_FORMAT_ARGB32,
                                                         width, height, stride32);
    } else {
        // Packed rows are padded to 4 bytes: width 5 needs 15 bytes and gets a stride of 16.
        b->bitsStride = (width * 3 + 3) & ~3;
        b->storage.assign(static_cast<size_t>(b->bitsStride) * height, 0);
        b->bits = b->storage.data();
        b->shadowStorage.assign(static_cast<size_t>(stride32) * height, 0);
        b->surface = cairo_image_surface_create_for_data(
            b->shadowStorage.data(), CAIRO_FORMAT_ARGB32, width, height, stride32);
    }
    // On failure the unique_ptr frees the bitmap and its surface, and bits is set only for a
    // bitmap that was made.
    if (cairo_surface_status(b->surface) != CAIRO_STATUS_SUCCESS) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (bits) {
        *bits = b->bits;
    }
    std::lock_guard lk(Mutex());
    return static_cast<HBITMAP>(Register(std::move(b)));
}
}  // namespace

// The context is ignored; this always makes a 32-bit top-down bitmap that is not a DIB.
HBITMAP CreateCompatibleBitmap(HDC, int width, int height) {
    return MakeBitmap(width, height, 32, false, false, nullptr);
}

// bits is cleared first, so it is null on every failure. Only uncompressed RGB data without a
// section handle is accepted.
HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                         DWORD) {
    if (bits) {
        *bits = nullptr;
    }
    if (!info || usage != DIB_RGB_COLORS || section || info->bmiHeader.biCompression != BI_RGB) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const auto& h = info->bmiHeader;
    // A negative height means top-down: biHeight -100 gives height 100 and bottomUp false, while
    // +100 gives bottom-up rows.
    return MakeBitmap(h.biWidth, h.biHeight < 0 ? -h.biHeight : h.biHeight, h.biBitCount,
                      h.biHeight > 0, true, bits);
}

// Returns 1 even when the clip leaves nothing to draw. Returns 0 for a null rectangle, an unknown
// context, or a brush with no color such as the null brush.
int FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
    if (!rect) {
        return 0;
    }
    std::lock_guard lk(Mutex());
    DC* dc = DcLocked(hdc);
    COLORREF color;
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

// Reads one pixel at a logical point. Points outside the effective clip, which includes points
// outside the surface, give CLR_INVALID, and that check keeps the read below inside the image.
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
    bool inside = cairo_region_contains_point(eff, dx, dy);
    cairo_region_destroy(eff);
    if (!inside) {
        return CLR_INVALID;
    }
    // The shadow is refreshed first, so a 24-bit bitmap reports its current bytes.
    if (bmp) {
        bmp->BeginAccess();
    }
    cairo_surface_flush(s);
    int h = cairo_image_surface_get_height(s);
    // Bottom-up rows are flipped: with height 10, device row 0 is memory row 9.
    int row = bmp && bmp->bottomUp ? h - 1 - dy : dy;
    const BYTE* p = cairo_image_surface_get_data(s) +
                    static_cast<size_t>(row) * cairo_image_surface_get_stride(s) +
                    static_cast<size_t>(dx) * 4;
    // The pixel's first three bytes are taken as blue, green and red and repacked into a COLORREF.
    return RGB(p[2], p[1], p[0]);
}

namespace {
// Shared by BitBlt and StretchBlt; stretch only decides whether HALFTONE smoothing may apply.
// Fills are handled first because they need no source.
BOOL StretchImpl(HDC dest, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh,
                 DWORD rop, bool stretch) {
    std::lock_guard lk(Mutex());
    DC* dc = DcLocked(dest);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (rop == BLACKNESS || rop == WHITENESS || rop == PATCOPY) {
        // BLACKNESS and WHITENESS use fixed colors. PATCOPY uses the selected brush, and a brush
        // with no color succeeds without drawing.
        COLORREF c = rop == BLACKNESS ? 0 : 0xFFFFFF;
        if (rop == PATCOPY && !BrushColorLocked(static_cast<HBRUSH>(dc->st.brush), &c)) {
            return TRUE;
        }
        Target t = BeginDraw(*dc);
        if (t) {
            FillLogical(t, {x, y, x + w, y + h}, c);
            EndDraw(t);
        }
        return TRUE;
    }
    // Every other raster operation is reported as unsupported.
    if (rop != SRCCOPY) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    Source source;
    DC* sdc = DcLocked(src);
    if (!sdc || !SourceOfLocked(src, &source)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    Target t = BeginDraw(*dc);
    // A destination with nothing drawable counts as success.
    if (!t) {
        return TRUE;
    }
    // Smoothing applies only to StretchBlt in HALFTONE mode; BitBlt always samples the nearest
    // pixel, so 1:1 copies stay exact.
    cairo_filter_t filter =
        stretch && dc->st.stretchMode == HALFTONE ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST;
    // Source coordinates are logical in the source context and get its offset added; destination
    // coordinates stay logical because the target is already translated.
    BOOL ok = Blit(t, source, x, y, w, h, sx + source.offset.x, sy + source.offset.y, sw, sh,
                   CAIRO_OPERATOR_SOURCE, 1.0, filter, false);
    EndDraw(t);
    return ok;
}
}  // namespace

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop) {
    return StretchImpl(dest, x, y, width, height, src, srcX, srcY, width, height, rop, false);
}

BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY,
                int srcWidth, int srcHeight, DWORD rop) {
    return StretchImpl(dest, x, y, width, height, src, srcX, srcY, srcWidth, srcHeight, rop, true);
}

BOOL AlphaBlend(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY,
                int srcWidth, int srcHeight, BLENDFUNCTION blend) {
    // Only source-over blending is accepted, and negative sizes are refused. Zero sizes pass this
    // check and make Blit return FALSE.
    if (blend.BlendOp != AC_SRC_OVER || width < 0 || height < 0 || srcWidth < 0 || srcHeight < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard lk(Mutex());
    DC* dc = DcLocked(dest);
    Source source;
    if (!dc || !DcLocked(src) || !SourceOfLocked(src, &source)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    Target t = BeginDraw(*dc);
    if (!t) {
        return TRUE;
    }
    // Equal sizes copy pixels unsmoothed; any scaling uses the smoothing filter.
    bool stretched = width != srcWidth || height != srcHeight;
    // Constant alpha is scaled to 0–1, so 128 gives about 0.502. Without AC_SRC_ALPHA the copy is
    // opaque RGB24 and only the constant alpha fades it; with it, source pixels are used as
    // cairo's premultiplied ARGB32.
    BOOL ok = Blit(t, source, x, y, width, height, srcX + source.offset.x, srcY + source.offset.y,
                   srcWidth, srcHeight, CAIRO_OPERATOR_OVER, blend.SourceConstantAlpha / 255.0,
                   stretched ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST,
                   !(blend.AlphaFormat & AC_SRC_ALPHA));
    EndDraw(t);
    return ok;
}

BOOL GdiAlphaBlend(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY,
                   int srcWidth, int srcHeight, BLENDFUNCTION blend) {
    // The same operation under its other exported name.
    return AlphaBlend(dest, x, y, width, height, src, srcX, srcY, srcWidth, srcHeight, blend);
}
