// Icons: loaded from the program's icon resources, scaled to the size asked,
// and shown by the desktop for windows and tray icons.
#include "platform/user/Icon.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>

#include "platform/api/errors.h"
#include "platform/api/resource.h"
#include "platform/user/WindowManager.h"

namespace platform::user {
namespace {

// Each HICON handed out is the address of one of these; image is the picture at the size
// LoadImageW was asked for.
struct Icon {
    Surface image;
    // The icon file of the resource the icon came from; it lives in the
    // program image, so other sizes can be decoded when the desktop asks.
    std::span<const BYTE> file;
};

// Guards g_icons; Valid is called only while this lock is held.
std::mutex g_mu;
// Icons belong to the process until DestroyIcon, as the system keeps them: the table
// is never torn down, so an icon still open at exit (a window's, handed over by
// WM_SETICON, or the tray's) stays valid and reachable to the end.
std::set<Icon*>& g_icons = *new std::set<Icon*>;

// Little-endian reads with no bounds check; the caller must first make sure the bytes exist.
WORD U16(const BYTE* p) {
    return static_cast<WORD>(p[0] | p[1] << 8);
}
DWORD U32(const BYTE* p) {
    return static_cast<DWORD>(U16(p)) | static_cast<DWORD>(U16(p + 2)) << 16;
}

struct PngReader {
    std::span<const BYTE> data;
    size_t at = 0;
};

// cairo read callback. It copies exactly length bytes from the span and advances; when fewer bytes
// remain, it fails with CAIRO_STATUS_READ_ERROR instead of doing a short read.
cairo_status_t ReadPng(void* closure, unsigned char* out, unsigned int length) {
    auto* r = static_cast<PngReader*>(closure);
    if (r->data.size() - r->at < length) {
        return CAIRO_STATUS_READ_ERROR;
    }
    std::memcpy(out, r->data.data() + r->at, length);
    r->at += length;
    return CAIRO_STATUS_SUCCESS;
}

// `source` drawn into a new ARGB32 surface of width × height.
Surface Scaled(cairo_surface_t* source, int width, int height) {
    Surface out(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    // Returns null when the new surface cannot be created; callers treat that as failure.
    if (cairo_surface_status(out.get()) != CAIRO_STATUS_SUCCESS) {
        return nullptr;
    }
    int sw = cairo_image_surface_get_width(source);
    int sh = cairo_image_surface_get_height(source);
    cairo_t* cr = cairo_create(out.get());
    // The scale factors map the whole source onto the target, so 32×32 drawn into 16×16 is scaled
    // by 0.5 each way. The SOURCE operator replaces the new surface's pixels, alpha included,
    // instead of blending with them.
    cairo_scale(cr, static_cast<double>(width) / sw, static_cast<double>(height) / sh);
    cairo_set_source_surface(cr, source, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BEST);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(out.get());
    return out;
}

// Looks up the handle in the table, so a destroyed or unknown pointer gives null instead of being
// dereferenced; the caller must hold g_mu.
Icon* Valid(HICON h) {
    auto* icon = reinterpret_cast<Icon*>(h);
    return g_icons.count(icon) ? icon : nullptr;
}

}  // namespace

namespace icon {

// The header words must be 0 and 1, and count entries follow at offset 6 + 16 × i, so two entries
// need at least 38 bytes. Each entry's size (byte 8) and offset (byte 12) must fall inside the
// file, and the size must be nonzero; any failure rejects the whole file.
std::optional<std::vector<FileEntry>> ParseFile(std::span<const BYTE> bytes) {
    constexpr size_t kHeader = 6;
    constexpr size_t kEntry = 16;
    if (bytes.size() < kHeader || U16(&bytes[0]) != 0 || U16(&bytes[2]) != 1) {
        return std::nullopt;
    }
    size_t count = U16(&bytes[4]);
    if (count == 0 || bytes.size() < kHeader + count * kEntry) {
        return std::nullopt;
    }
    std::vector<FileEntry> out;
    for (size_t i = 0; i < count; ++i) {
        const BYTE* e = &bytes[kHeader + i * kEntry];
        size_t size = U32(e + 8);
        size_t offset = U32(e + 12);
        if (size == 0 || offset > bytes.size() || bytes.size() - offset < size) {
            return std::nullopt;
        }
        // A stated size of 0 means 256.
        out.push_back({e[0] ? e[0] : 256, e[1] ? e[1] : 256, bytes.subspan(offset, size)});
    }
    return out;
}

// An exact size match returns at once. Otherwise it picks the smallest entry, by area, that is at
// least as large in both directions, and failing that the largest. Asking for 24×24 from 16, 32
// and 48 gives the 32 entry; asking for 64×64 gives 48. Ties keep the earlier entry.
size_t Nearest(const std::vector<FileEntry>& entries, int width, int height) {
    std::optional<size_t> larger;
    size_t largest = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const FileEntry& e = entries[i];
        if (e.width == width && e.height == height) {
            return i;
        }
        if (e.width >= width && e.height >= height &&
            (!larger || e.width * e.height < entries[*larger].width * entries[*larger].height)) {
            larger = i;
        }
        if (e.width * e.height > entries[largest].width * entries[largest].height) {
            largest = i;
        }
    }
    return larger.value_or(largest);
}

// Only data with the PNG signature is accepted. A PNG that cairo loads in a format other than
// ARGB32 is redrawn at its own size into ARGB32, so every picture returned has that format.
Surface Decode(const FileEntry& entry) {
    static const BYTE kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (entry.data.size() < sizeof kSignature ||
        std::memcmp(entry.data.data(), kSignature, sizeof kSignature) != 0) {
        return nullptr;
    }
    PngReader reader{entry.data};
    Surface png(cairo_image_surface_create_from_png_stream(&ReadPng, &reader));
    if (cairo_surface_status(png.get()) != CAIRO_STATUS_SUCCESS) {
        return nullptr;
    }
    if (cairo_image_surface_get_format(png.get()) == CAIRO_FORMAT_ARGB32) {
        return png;
    }
    return Scaled(png.get(), cairo_image_surface_get_width(png.get()),
                  cairo_image_surface_get_height(png.get()));
}

}  // namespace icon

// The icon's own picture comes first, with an added reference. The other sizes come from parsing
// the stored file again, skipping any entry whose stated size matches a picture already collected
// and dropping entries that fail to decode.
std::vector<Surface> IconImages(HICON h) {
    std::vector<Surface> out;
    std::lock_guard lk(g_mu);
    Icon* icon = Valid(h);
    if (!icon) {
        return out;
    }
    // The Surface in out releases one reference when destroyed, so taking one here keeps
    // icon->image alive.
    cairo_surface_reference(icon->image.get());
    out.emplace_back(icon->image.get());
    auto entries = icon::ParseFile(icon->file);
    if (!entries) {
        return out;
    }
    for (const auto& e : *entries) {
        bool known = std::any_of(out.begin(), out.end(), [&](const Surface& s) {
            return cairo_image_surface_get_width(s.get()) == e.width &&
                   cairo_image_surface_get_height(s.get()) == e.height;
        });
        if (!known) {
            if (Surface s = icon::Decode(e)) {
                out.push_back(std::move(s));
            }
        }
    }
    return out;
}

// Collects the big icon's pictures and then the small icon's, keeping the first picture of each
// size. The backend gets raw pointers while the Surfaces in all still hold their references. A
// window with no native counterpart is skipped.
void ApplyWindowIconsLocked(const Window& win) {
    if (!win.native) {
        return;
    }
    // Each picture once per size: the icons' own first, the big one's first.
    std::vector<Surface> all;
    for (HICON h : {win.bigIcon, win.smallIcon}) {
        for (Surface& s : IconImages(h)) {
            bool known = std::any_of(all.begin(), all.end(), [&](const Surface& o) {
                return cairo_image_surface_get_width(o.get()) ==
                           cairo_image_surface_get_width(s.get()) &&
                       cairo_image_surface_get_height(o.get()) ==
                           cairo_image_surface_get_height(s.get());
            });
            if (!known) {
                all.push_back(std::move(s));
            }
        }
    }
    std::vector<cairo_surface_t*> images;
    for (const Surface& s : all) {
        images.push_back(s.get());
    }
    backend::Get().SetWindowIcon(win.hwnd, images);
}

}  // namespace platform::user

using namespace platform::user;

// Accepts only IMAGE_ICON with non-negative sizes. It parses the group icon resource, decodes the
// nearest entry, scales it to cx × cy unless it is already that size, and wraps it in a new Icon
// registered in g_icons; the handle returned is that Icon's address.
HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int cx, int cy, UINT flags) {
    if (type != IMAGE_ICON || cx < 0 || cy < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HRSRC res = FindResourceW(instance, name, RT_GROUP_ICON);
    HGLOBAL data = res ? LoadResource(instance, res) : nullptr;
    const auto* bytes = data ? static_cast<const BYTE*>(LockResource(data)) : nullptr;
    if (!bytes) {
        return nullptr;
    }
    std::span<const BYTE> file(bytes, SizeofResource(instance, res));
    auto entries = icon::ParseFile(file);
    if (!entries) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    // No size given: the system's icon size, or the resource's first image.
    if (cx == 0) {
        // With cx = 0, no LR_DEFAULTSIZE and a first entry of 48×48, the icon is built 48 pixels
        // wide.
        cx = (flags & LR_DEFAULTSIZE) ? GetSystemMetrics(SM_CXICON) : entries->front().width;
    }
    if (cy == 0) {
        cy = (flags & LR_DEFAULTSIZE) ? GetSystemMetrics(SM_CYICON) : entries->front().height;
    }
    Surface source = icon::Decode((*entries)[icon::Nearest(*entries, cx, cy)]);
    if (!source) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    Surface image;
    if (cairo_image_surface_get_width(source.get()) == cx &&
        cairo_image_surface_get_height(source.get()) == cy) {
        image = std::move(source);
    } else {
        image = Scaled(source.get(), cx, cy);
    }
    if (!image) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // The Icon keeps a view into the resource bytes rather than a copy; IconImages parses it again
    // later.
    auto* icon = new Icon{std::move(image), file};
    std::lock_guard lk(g_mu);
    g_icons.insert(icon);
    return icon;
}

// Removes the handle from the table under the lock, then deletes the Icon outside it. A second
// call with the same handle fails with ERROR_INVALID_HANDLE.
BOOL DestroyIcon(HICON h) {
    Icon* icon;
    {
        std::lock_guard lk(g_mu);
        icon = Valid(h);
        if (!icon) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        g_icons.erase(icon);
    }
    delete icon;
    return TRUE;
}
