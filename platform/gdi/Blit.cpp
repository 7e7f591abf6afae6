// Blits: copying, stretching and blending pixels between device contexts
// and window surfaces.
#include <algorithm>
#include <cstring>

#include "platform/api/errors.h"
#include "platform/gdi/GdiInternal.h"
#include "platform/gdi/GdiObjects.h"

namespace platform::gdi {

namespace {
// What a blit reads: a surface, the bitmap behind it (if any), and the
// source context's device offset.
struct Source {
    // Borrowed: Blit reads this surface but neither references nor destroys it.
    cairo_surface_t* surface = nullptr;
    // Set only when a memory context's selected bitmap backs the surface; it decides the row order
    // and uses BeginAccess instead of a plain flush.
    Bitmap* bitmap = nullptr;
    // Added to logical source coordinates to give device coordinates on the source surface.
    POINT offset{0, 0};
};

// Fails for an unknown handle or a context without a surface, such as the screen context or a
// memory context whose bitmap has no surface. Every caller shown holds Mutex().
bool SourceOfLocked(HDC hdc, Source* out) {
    DC* dc = DcLocked(hdc);
    if (!dc) {
        return false;
    }
    out->surface = DcSurfaceLocked(*dc, &out->bitmap);
    out->offset = DeviceOffset(*dc);
    return out->surface != nullptr;
}

struct Area {
    int x;
    int y;
    int width;
    int height;
};

// One blit: the `from` rectangle of the source painted over the `to`
// rectangle of the target, both in logical coordinates.
struct BlitParams {
    const Source& source;
    Area to;
    Area from;
    cairo_operator_t op = CAIRO_OPERATOR_SOURCE;
    double alpha = 1.0;
    cairo_filter_t filter = CAIRO_FILTER_NEAREST;
    bool ignoreAlpha = false;  // the source's alpha channel means nothing
};

// Returns false only for a non-positive size on either side; a source rectangle entirely off the
// surface returns true after drawing nothing.
bool Blit(Target& t, const BlitParams& b) {
    const Source& src = b.source;
    const Area& to = b.to;
    // The source rectangle in the source's device coordinates.
    const Area from{b.from.x + src.offset.x, b.from.y + src.offset.y, b.from.width, b.from.height};
    if (to.width <= 0 || to.height <= 0 || from.width <= 0 || from.height <= 0) {
        return false;
    }
    int W = cairo_image_surface_get_width(src.surface);
    int H = cairo_image_surface_get_height(src.surface);
    // The part of the source rectangle that exists; the rest draws nothing.
    int cx0 = std::max(from.x, 0);
    int cy0 = std::max(from.y, 0);
    int cx1 = std::min(from.x + from.width, W);
    int cy1 = std::min(from.y + from.height, H);
    if (cx1 <= cx0 || cy1 <= cy0) {
        return true;
    }
    bool bottomUp = src.bitmap && src.bitmap->bottomUp;
    // In a bottom-up buffer, logical rows are stored in reverse. With H = 100, cy0 = 10 and cy1 =
    // 30, the block starts at memory row 70, and rows 70..89 hold logical rows 29 down to 10.
    int memY = bottomUp ? H - cy1 : cy0;
    int cw = cx1 - cx0;
    int ch = cy1 - cy0;
    // Either call brings the pixel memory up to date before it is read directly.
    if (src.bitmap) {
        src.bitmap->BeginAccess();
    } else {
        cairo_surface_flush(src.surface);
    }
    // The source rectangle on its own: a view of the source's rows, or a
    // private copy of them when source and destination are the same surface.
    const cairo_format_t format = b.ignoreAlpha ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32;
    BYTE* sdata = cairo_image_surface_get_data(src.surface);
    const int sstride = cairo_image_surface_get_stride(src.surface);
    BYTE* first = sdata + static_cast<size_t>(memY) * sstride + static_cast<size_t>(cx0) * 4;
    cairo_surface_t* copy;
    // A view shares the source's stride and pixels with no copy. Painting a surface onto itself
    // from a view would read pixels while they are being overwritten, so that case gets its own
    // copy.
    if (src.surface != cairo_get_target(t.cr)) {
        copy = cairo_image_surface_create_for_data(first, format, cw, ch, sstride);
    } else {
        copy = cairo_image_surface_create(format, cw, ch);
        BYTE* ddata = cairo_image_surface_get_data(copy);
        int dstride = cairo_image_surface_get_stride(copy);
        for (int y = 0; y < ch; ++y) {
            std::memcpy(ddata + static_cast<size_t>(y) * dstride,
                        first + static_cast<size_t>(y) * sstride, static_cast<size_t>(cw) * 4);
        }
        cairo_surface_mark_dirty(copy);
    }
    // Source pixels per destination pixel: a 50-wide source drawn 100 wide gives kx = 0.5.
    double kx = static_cast<double>(from.width) / to.width;
    double ky = static_cast<double>(from.height) / to.height;
    // Destination rectangle of the existing part.
    double ex = to.x + (cx0 - from.x) / kx;
    double ey = to.y + (cy0 - from.y) / ky;
    double ew = cw / kx;
    double eh = ch / ky;
    cairo_pattern_t* pat = cairo_pattern_create_for_surface(copy);
    cairo_matrix_t m;
    if (bottomUp) {
        // user → pattern: px = (ux - ex) * kx; py = ch - (uy - ey) * ky
        cairo_matrix_init(&m, kx, 0, 0, -ky, -ex * kx, ch + ey * ky);
    } else {
        // Maps user space to the pattern: px = (ux - ex) * kx and py = (uy - ey) * ky, so (ex, ey)
        // lands on the block's first pixel.
        cairo_matrix_init(&m, kx, 0, 0, ky, -ex * kx, -ey * ky);
    }
    cairo_pattern_set_matrix(pat, &m);
    cairo_pattern_set_filter(pat, b.filter);
    // PAD repeats edge pixels, so smoothing at the block's border does not fade into transparency.
    cairo_pattern_set_extend(pat, CAIRO_EXTEND_PAD);
    cairo_save(t.cr);
    // The clip limits painting to the existing part; target pixels outside it stay untouched.
    cairo_rectangle(t.cr, ex, ey, ew, eh);
    cairo_clip(t.cr);
    cairo_set_operator(t.cr, b.op);
    cairo_set_source(t.cr, pat);
    if (b.alpha >= 1.0) {
        cairo_paint(t.cr);
    } else {
        cairo_paint_with_alpha(t.cr, b.alpha);
    }
    // Restoring drops the clip and operator, so later drawing on the same target is unaffected.
    cairo_restore(t.cr);
    cairo_pattern_destroy(pat);
    cairo_surface_destroy(copy);
    return true;
}

// BLACKNESS, WHITENESS and PATCOPY fill the destination without looking at the source handle.
// SRCCOPY copies pixels. Any other raster operation fails with ERROR_NOT_SUPPORTED.
BOOL StretchImpl(HDC dest, Area to, HDC src, Area from, DWORD rop, bool stretch) {
    std::lock_guard lk(Mutex());
    DC* dc = DcLocked(dest);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (rop == BLACKNESS || rop == WHITENESS || rop == PATCOPY) {
        COLORREF c = rop == BLACKNESS ? 0 : 0xFFFFFF;
        // PATCOPY uses the selected brush's colour; with a null or unknown brush nothing is drawn
        // and TRUE is still returned.
        if (rop == PATCOPY && !BrushColorLocked(static_cast<HBRUSH>(dc->st.brush), &c)) {
            return TRUE;
        }
        Target t = BeginDraw(*dc);
        if (t) {
            // A negative width or height makes an empty rectangle, which FillLogical ignores.
            FillLogical(t, {to.x, to.y, to.x + to.width, to.y + to.height}, c);
            EndDraw(t);
        }
        return TRUE;
    }
    if (rop != SRCCOPY) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    Source source;
    if (!SourceOfLocked(src, &source)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    Target t = BeginDraw(*dc);
    // No target means there is no surface or the clip is empty, so there is nothing to draw; that
    // still counts as success.
    if (!t) {
        return TRUE;
    }
    // Smoothing is used only for a real stretch in HALFTONE mode; BitBlt always passes stretch =
    // false.
    cairo_filter_t filter =
        stretch && dc->st.stretchMode == HALFTONE ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST;
    // BlitParams holds a reference to source, which stays alive until Blit returns.
    BOOL ok = Blit(t, {.source = source, .to = to, .from = from, .filter = filter});
    EndDraw(t);
    return ok;
}
}  // namespace

// The caller owns the returned ARGB32 surface. The answer is null for a size ImageSizeAllowed
// refuses, a failed allocation or an invalid handle. The surface is made before the lock is taken.
cairo_surface_t* CopyFromDC(HDC hdc, int x, int y, int width, int height) {
    if (!ImageSizeAllowed(width, height)) {
        return nullptr;
    }
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(out) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(out);
        return nullptr;
    }
    std::lock_guard lk(Mutex());
    Source src;
    if (!SourceOfLocked(hdc, &src)) {
        cairo_surface_destroy(out);
        return nullptr;
    }
    // Rows copied as they lie in memory: a layered window's every frame
    // comes through here from a bottom-up buffer, and cairo's flipped copy
    // of one costs several times as much. What lies outside the source
    // stays transparent.
    if (src.bitmap) {
        src.bitmap->BeginAccess();
    } else {
        cairo_surface_flush(src.surface);
    }
    const int W = cairo_image_surface_get_width(src.surface);
    const int H = cairo_image_surface_get_height(src.surface);
    // 64-bit sums keep x + offset + width from overflowing int.
    const long long sx = static_cast<long long>(x) + src.offset.x;
    const long long sy = static_cast<long long>(y) + src.offset.y;
    const long long x0 = std::max(sx, 0LL);
    const long long x1 = std::min(sx + width, static_cast<long long>(W));
    const bool bottomUp = src.bitmap && src.bitmap->bottomUp;
    const BYTE* sdata = cairo_image_surface_get_data(src.surface);
    const int sstride = cairo_image_surface_get_stride(src.surface);
    BYTE* ddata = cairo_image_surface_get_data(out);
    const int dstride = cairo_image_surface_get_stride(out);
    // With no horizontal overlap (x1 <= x0), no row is copied and the result stays fully
    // transparent. For example, sx = -5, width 20 and W = 10 copy source columns 0..9 into output
    // columns 5..14.
    for (int row = 0; row < height && x1 > x0; ++row) {
        const long long devY = sy + row;
        if (devY < 0 || devY >= H) {
            continue;
        }
        // Bottom-up rows are flipped one at a time: device row 0 of a 100-row buffer is memory row
        // 99.
        const long long memY = bottomUp ? H - 1 - devY : devY;
        std::memcpy(ddata + static_cast<size_t>(row) * dstride + static_cast<size_t>(x0 - sx) * 4,
                    sdata + static_cast<size_t>(memY) * sstride + static_cast<size_t>(x0) * 4,
                    static_cast<size_t>(x1 - x0) * 4);
    }
    // Tells cairo that the pixels were written directly.
    cairo_surface_mark_dirty(out);
    return out;
}

// Paints the area of a plain top-down surface at the context's logical (0, 0), at its own size.
// The result is true even when Blit draws nothing, for example for an empty area.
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
    Area from{area.left, area.top, area.right - area.left, area.bottom - area.top};
    Blit(t, {.source = src, .to = {0, 0, from.width, from.height}, .from = from});
    EndDraw(t);
    return true;
}

}  // namespace platform::gdi

using namespace platform::gdi;

// Both sides have the same size, and nearest sampling is always used.
BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop) {
    return StretchImpl(dest, {x, y, width, height}, src, {srcX, srcY, width, height}, rop, false);
}

BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY,
                int srcWidth, int srcHeight, DWORD rop) {
    return StretchImpl(dest, {x, y, width, height}, src, {srcX, srcY, srcWidth, srcHeight}, rop,
                       true);
}

BOOL AlphaBlend(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY,
                int srcWidth, int srcHeight, BLENDFUNCTION blend) {
    // Negative sizes are refused here; zero sizes pass, and then Blit's size check makes the call
    // return FALSE.
    if (blend.BlendOp != AC_SRC_OVER || width < 0 || height < 0 || srcWidth < 0 || srcHeight < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard lk(Mutex());
    DC* dc = DcLocked(dest);
    Source source;
    // Either handle being invalid gives ERROR_INVALID_HANDLE.
    if (!dc || !SourceOfLocked(src, &source)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    Target t = BeginDraw(*dc);
    if (!t) {
        return TRUE;
    }
    // A stretch keeps or drops whole pixels, as the platform's AlphaBlend
    // does whatever the stretch mode (it takes every mode as COLORONCOLOR).
    BOOL ok = Blit(t, {.source = source,
                       .to = {x, y, width, height},
                       .from = {srcX, srcY, srcWidth, srcHeight},
                       .op = CAIRO_OPERATOR_OVER,
                       .alpha = blend.SourceConstantAlpha / 255.0,
                       .filter = CAIRO_FILTER_NEAREST,
                       .ignoreAlpha = !(blend.AlphaFormat & AC_SRC_ALPHA)});
    EndDraw(t);
    return ok;
}

// Same behaviour as AlphaBlend under another name.
BOOL GdiAlphaBlend(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY,
                   int srcWidth, int srcHeight, BLENDFUNCTION blend) {
    return AlphaBlend(dest, x, y, width, height, src, srcX, srcY, srcWidth, srcHeight, blend);
}
