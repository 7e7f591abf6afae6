#include "platform/backend/gtk/LayeredWindow.h"

#include <X11/Xlib.h>
#include <cairo-xlib.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/api/text.h"

namespace platform::backend::gtk {
namespace {

// X positions are 16-bit signed, sizes 16-bit unsigned: keep within them
// rather than let a far-off position wrap onto the screen.
constexpr int kMinPos = -32768;
constexpr int kMaxPos = 32767;
constexpr int kMaxSize = 32767;

struct Geometry {
    int x, y, width, height;
};

// The part of an ARGB32 image that is not wholly transparent; null when that
// is all of it.
cairo_region_t* OpaqueRegion(cairo_surface_t* image) {
    cairo_surface_flush(image);
    const int w = cairo_image_surface_get_width(image);
    const int h = cairo_image_surface_get_height(image);
    const int stride = cairo_image_surface_get_stride(image);
    const unsigned char* data = cairo_image_surface_get_data(image);
    cairo_region_t* region = nullptr;
    for (int y = 0; y < h; ++y) {
        const auto* row =
            reinterpret_cast<const std::uint32_t*>(data + static_cast<size_t>(y) * stride);
        int x = 0;
        while (x < w) {
            const int start = x;
            while (x < w && (row[x] >> 24) != 0) {
                ++x;
            }
            if (x == w && start == 0 && !region) {
                break;  // a whole row shows, as every one before it
            }
            if (!region) {
                // The first gap: everything above it shows.
                cairo_rectangle_int_t above{0, 0, w, y};
                region = cairo_region_create_rectangle(&above);
            }
            if (x > start) {
                cairo_rectangle_int_t span{start, y, x - start, 1};
                cairo_region_union_rectangle(region, &span);
            }
            while (x < w && (row[x] >> 24) == 0) {
                ++x;
            }
        }
    }
    return region;
}

Geometry Clamp(const RECT& r) {
    return {std::clamp(static_cast<int>(r.left), kMinPos, kMaxPos),
            std::clamp(static_cast<int>(r.top), kMinPos, kMaxPos),
            std::clamp(static_cast<int>(r.right - r.left), 1, kMaxSize),
            std::clamp(static_cast<int>(r.bottom - r.top), 1, kMaxSize)};
}

}  // namespace

std::unique_ptr<LayeredWindow> LayeredWindow::Create(const NativeWindowParams& p) {
    GdkScreen* screen = gdk_screen_get_default();
    if (!screen || !GDK_IS_X11_SCREEN(screen)) {
        return nullptr;
    }
    // GDK follows the owner of the screen's _NET_WM_CM_S<n> selection, the
    // compositing manager's announcement, as the X server reports it.
    bool composited = gdk_screen_is_composited(screen);
    GdkVisual* visual = composited ? gdk_screen_get_rgba_visual(screen) : nullptr;
    if (!visual) {
        composited = false;
        visual = gdk_screen_get_system_visual(screen);
    }
    const Geometry g = Clamp(p.rect);
    const std::string title = platform::ToUtf8(p.title);
    GdkWindowAttr attr{};
    attr.title = const_cast<gchar*>(title.c_str());
    attr.event_mask = GDK_EXPOSURE_MASK;
    attr.x = g.x;
    attr.y = g.y;
    attr.width = g.width;
    attr.height = g.height;
    attr.wclass = GDK_INPUT_OUTPUT;
    attr.visual = visual;
    attr.window_type = GDK_WINDOW_TEMP;  // override-redirect
    GdkWindow* w = gdk_window_new(gdk_screen_get_root_window(screen), &attr,
                                  GDK_WA_X | GDK_WA_Y | GDK_WA_VISUAL | GDK_WA_TITLE);
    if (!w) {
        return nullptr;
    }
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    // No background: the server never clears what the picture covers.
    gdk_window_set_background_pattern(w, nullptr);
    G_GNUC_END_IGNORE_DEPRECATIONS
    cairo_region_t* empty = cairo_region_create();
    gdk_window_input_shape_combine_region(w, empty, 0, 0);
    cairo_region_destroy(empty);
    gdk_window_set_accept_focus(w, FALSE);
    gdk_window_set_focus_on_map(w, FALSE);
    gdk_window_set_skip_taskbar_hint(w, TRUE);
    gdk_window_set_skip_pager_hint(w, TRUE);
    auto layered = std::unique_ptr<LayeredWindow>(new LayeredWindow(w, composited, p.rect));
    gdk_window_add_filter(w, &LayeredWindow::Filter, layered.get());
    return layered;
}

LayeredWindow::LayeredWindow(GdkWindow* window, bool composited, const RECT& rect)
    : window_(window), composited_(composited), rect_(rect) {
    const Geometry g = Clamp(rect);
    target_ = cairo_xlib_surface_create(GDK_WINDOW_XDISPLAY(window), GDK_WINDOW_XID(window),
                                        gdk_x11_visual_get_xvisual(gdk_window_get_visual(window)),
                                        g.width, g.height);
}

LayeredWindow::~LayeredWindow() {
    gdk_window_remove_filter(window_, &LayeredWindow::Filter, this);
    cairo_surface_finish(target_);
    cairo_surface_destroy(target_);
    if (image_) {
        cairo_surface_destroy(image_);
    }
    GdkDisplay* display = gdk_window_get_display(window_);
    gdk_window_destroy(window_);
    gdk_display_flush(display);  // gone from the screen now, not at the next event
}

void LayeredWindow::SetRect(const RECT& r) {
    rect_ = r;
    const Geometry g = Clamp(r);
    gdk_window_move_resize(window_, g.x, g.y, g.width, g.height);
    cairo_xlib_surface_set_size(target_, g.width, g.height);
}

void LayeredWindow::Show(bool show) {
    wanted_ = show;
    if (!show) {
        if (mapped_) {
            gdk_window_hide(window_);
            mapped_ = false;
            gdk_display_flush(gdk_window_get_display(window_));
        }
        return;
    }
    if (image_) {
        Paint();
    }
}

void LayeredWindow::SetTitle(std::u16string_view title) {
    gdk_window_set_title(window_, platform::ToUtf8(title).c_str());
}

void LayeredWindow::Present(cairo_surface_t* image, BYTE opacity) {
    if (image != image_) {
        if (image) {
            cairo_surface_reference(image);
        }
        if (image_) {
            cairo_surface_destroy(image_);
        }
        image_ = image;
    }
    opacity_ = opacity;
    if (wanted_) {
        Paint();
    }
}

void LayeredWindow::Paint() {
    const Geometry g = Clamp(rect_);
    const int iw = image_ ? cairo_image_surface_get_width(image_) : 0;
    const int ih = image_ ? cairo_image_surface_get_height(image_) : 0;
    if (iw <= 0 || ih <= 0) {
        return;
    }
    if (!composited_) {
        // Without a compositor the alpha means nothing on screen: the picture
        // shows opaque, but for its wholly transparent pixels, which the
        // window's shape leaves out (set first, so they never show black).
        cairo_region_t* shape = iw == g.width && ih == g.height ? OpaqueRegion(image_) : nullptr;
        if (shape || shaped_) {
            gdk_window_shape_combine_region(window_, shape, 0, 0);
            shaped_ = shape != nullptr;
        }
        if (shape) {
            cairo_region_destroy(shape);
        }
    }
    if (!mapped_) {
        gdk_window_show(window_);  // on top of the stack
        mapped_ = true;
    } else {
        gdk_window_raise(window_);  // above whatever came up meanwhile
    }
    // The picture is put together here, in memory the X server shares when
    // it can, and goes to the window in one copy.
    cairo_surface_t* upload = cairo_surface_create_similar_image(
        target_, composited_ ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, g.width, g.height);
    cairo_t* up = cairo_create(upload);
    if (iw != g.width || ih != g.height) {
        cairo_scale(up, static_cast<double>(g.width) / iw, static_cast<double>(g.height) / ih);
    }
    cairo_set_source_surface(up, image_, 0, 0);
    cairo_set_operator(up, CAIRO_OPERATOR_SOURCE);
    cairo_paint(up);
    if (composited_ && opacity_ < 255) {
        // The opacity scales every premultiplied channel: the copy above
        // kept by a constant alpha (DEST_IN) is the same picture as a clear
        // and a blend with a constant mask, at a fraction of the time.
        cairo_identity_matrix(up);
        cairo_set_source_rgba(up, 0, 0, 0, opacity_ / 255.0);
        cairo_set_operator(up, CAIRO_OPERATOR_DEST_IN);
        cairo_paint(up);
    }
    cairo_destroy(up);
    cairo_t* cr = cairo_create(target_);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, upload, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(upload);
    cairo_surface_flush(target_);
    gdk_display_flush(gdk_window_get_display(window_));
}

GdkFilterReturn LayeredWindow::Filter(GdkXEvent* xevent, GdkEvent*, gpointer data) {
    auto* self = static_cast<LayeredWindow*>(data);
    auto* ev = static_cast<XEvent*>(xevent);
    if (ev->type != Expose || ev->xexpose.window != GDK_WINDOW_XID(self->window_)) {
        return GDK_FILTER_CONTINUE;
    }
    // Without a compositor, parts uncovered by other windows come back here.
    if (ev->xexpose.count == 0 && self->mapped_) {
        self->Paint();
    }
    return GDK_FILTER_REMOVE;  // ours alone: GDK has nothing to draw there
}

}  // namespace platform::backend::gtk
