// The object table; bitmaps and brushes; deleting and describing objects.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_set>

#include "platform/api/errors.h"
#include "platform/gdi/GdiInternal.h"
#include "platform/gdi/GdiObjects.h"

namespace platform::gdi {

namespace {
// Holds the address of every live object. It is allocated once and never deleted, so it stays
// usable during static destruction. Callers must hold Mutex().
std::unordered_set<GdiObject*>& Objects() {
    static auto* set = new std::unordered_set<GdiObject*>();
    return *set;
}
}  // namespace

// Never destroyed, like the table. Every lookup, registration and removal in the object and
// device-context tables must happen while holding it.
std::mutex& Mutex() {
    static auto* mu = new std::mutex();
    return *mu;
}

// Casts the handle back to an object pointer and accepts it only while the set still contains it.
// A deleted or foreign handle therefore gives null, never a dangling object.
GdiObject* ObjectLocked(HGDIOBJ h) {
    auto* o = static_cast<GdiObject*>(h);
    return Objects().count(o) ? o : nullptr;
}

// The table takes ownership of the object. Only DeleteObject frees it again. Caller must hold
// Mutex().
HGDIOBJ Register(std::unique_ptr<GdiObject> obj) {
    GdiObject* o = obj.release();
    Objects().insert(o);
    return o;
}

// Only the surface needs explicit release, and it is destroyed here, before the storage vectors it
// wraps are destroyed as members.
Bitmap::~Bitmap() {
    if (surface) {
        cairo_surface_destroy(surface);
    }
}

// For 24-bit bitmaps, each packed pixel becomes an opaque ARGB32 value. For example, the bytes
// B=0x10, G=0x20, R=0x30 become 0xFF302010.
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
    // Applies at every depth: callers may have written through `bits` directly, so cairo must
    // discard anything it cached about the pixels.
    cairo_surface_mark_dirty(surface);
}

// The flush pushes pending cairo drawing into memory. Only a 24-bit bitmap that was drawn into
// copies the low three bytes of each pixel back as B, G, R; alpha is dropped. A 32-bit bitmap
// shares one buffer between `bits` and the surface.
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

namespace {
// Accepts 1..32767 pixels per side and 24 or 32 bpp; ImageSizeAllowed can still refuse the total
// size. A 32-bit bitmap's `bits` and surface share storage. A 24-bit bitmap gets packed rows plus
// a separate ARGB32 shadow.
HBITMAP MakeBitmap(int width, int height, int bpp, bool bottomUp, bool dib, void** bits) {
    if (width <= 0 || height <= 0 || width > 32767 || height > 32767 || (bpp != 32 && bpp != 24)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!ImageSizeAllowed(width, height)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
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
        // Rounds each row up to a multiple of 4 bytes. For example, width 5 needs 15 bytes, and
        // (15 + 3) & ~3 = 16.
        b->bitsStride = (width * 3 + 3) & ~3;
        b->storage.assign(static_cast<size_t>(b->bitsStride) * height, 0);
        b->bits = b->storage.data();
        b->shadowStorage.assign(static_cast<size_t>(stride32) * height, 0);
        b->surface = cairo_image_surface_create_for_data(
            b->shadowStorage.data(), CAIRO_FORMAT_ARGB32, width, height, stride32);
    }
    // On failure the unique_ptr frees the bitmap, so nothing is registered.
    if (cairo_surface_status(b->surface) != CAIRO_STATUS_SUCCESS) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (bits) {
        *bits = b->bits;
    }
    // The lock is taken only for registration, because the object is invisible to other threads
    // until it is in the table.
    std::lock_guard lk(Mutex());
    return static_cast<HBITMAP>(Register(std::move(b)));
}
}  // namespace

}  // namespace platform::gdi

using namespace platform::gdi;

// The device context is ignored. The result is always 32-bit, top-down and not a DIB, so
// GetObjectW reports no bits pointer for it.
HBITMAP CreateCompatibleBitmap(HDC, int width, int height) {
    return MakeBitmap(width, height, 32, false, false, nullptr);
}

// `*bits` is cleared first, so it stays null on every failure path, including MakeBitmap's.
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
    // A positive biHeight means bottom-up. For example, -100 gives a top-down 100-row bitmap and
    // +100 a bottom-up one. Bit counts other than 24 and 32 are refused by MakeBitmap.
    return MakeBitmap(h.biWidth, h.biHeight < 0 ? -h.biHeight : h.biHeight, h.biBitCount,
                      h.biHeight > 0, true, bits);
}

HBRUSH CreateSolidBrush(COLORREF color) {
    auto b = std::make_unique<Brush>();
    // The high byte is dropped, e.g. 0x01FF0000 becomes 0x00FF0000.
    b->color = color & 0xFFFFFF;
    std::lock_guard lk(Mutex());
    return static_cast<HBRUSH>(Register(std::move(b)));
}

// Permanent objects report success but stay alive. Objects still selected into a context fail and
// stay valid. Only an unselected object is removed from the table and freed.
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

// Returns the bytes written, or the size needed when `out` is null. Returns 0 for an unknown
// handle, for a bitmap buffer that is too small, and for pens.
int GetObjectW(HGDIOBJ object, int size, LPVOID out) {
    std::lock_guard lk(Mutex());
    GdiObject* o = ObjectLocked(object);
    if (!o) {
        return 0;
    }
    switch (o->type) {
        case ObjType::Bitmap: {
            auto* b = static_cast<Bitmap*>(o);
            // For 24-bit bitmaps the width in bytes is the padded stride; for 32-bit it is width ×
            // 4. The bits pointer is exposed only for DIB sections.
            BITMAP bm{0,
                      b->width,
                      b->height,
                      b->bpp == 24 ? b->bitsStride : b->width * (b->bpp / 8 ? b->bpp / 8 : 1),
                      1,
                      static_cast<WORD>(b->bpp),
                      b->dib ? b->bits : nullptr};
            // A DIB section whose buffer has room for DIBSECTION gets the full structure. Its
            // header height is signed as at creation: positive for bottom-up.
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
            // The copy is cut at `size`, so a short buffer receives only the leading part of the
            // LOGFONTW.
            int n = std::min<int>(size, sizeof(LOGFONTW));
            std::memcpy(out, &f->lf, static_cast<size_t>(n));
            return n;
        }
        case ObjType::Brush: {
            // Laid out as style, colour, hatch. The style is 1 for a null brush, otherwise 0, and
            // the hatch is always 0.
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
