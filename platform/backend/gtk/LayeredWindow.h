#pragma once
// Layered windows on X11: what UpdateLayeredWindow shows, drawn straight to
// the X server instead of through GTK's frame cycle, so that one call moves,
// resizes and repaints the window at once.
#include <cairo.h>
#include <gdk/gdk.h>

#include <memory>
#include <string_view>

#include "platform/backend/Backend.h"

namespace platform::backend::gtk {

// An override-redirect window (no frame, no taskbar or pager entry, never
// focused) with an empty input shape, so clicks reach whatever lies below.
// It has an ARGB visual, and shows per-pixel alpha and its opacity, only
// when its screen has a compositing manager as it is made; without one the
// picture is drawn opaque, and only its wholly transparent pixels are left
// out (the window's shape).
class LayeredWindow {
public:
    // Null without an X11 screen. The display must be open.
    static std::unique_ptr<LayeredWindow> Create(const NativeWindowParams& params);
    ~LayeredWindow();
    LayeredWindow(const LayeredWindow&) = delete;
    LayeredWindow& operator=(const LayeredWindow&) = delete;

    void SetRect(const RECT& screenRect);
    // The window is mapped with its first picture, never before.
    void Show(bool show);
    void SetTitle(std::u16string_view title);
    // Shows `image` (ARGB32, stretched to the window) with `opacity`; the
    // image is kept for repainting exposed parts.
    void Present(cairo_surface_t* image, BYTE opacity);

    bool Composited() const { return composited_; }

private:
    LayeredWindow(GdkWindow* window, bool composited, const RECT& rect);
    void Paint();
    static GdkFilterReturn Filter(GdkXEvent* xevent, GdkEvent* event, gpointer data);

    GdkWindow* window_;
    bool composited_;
    RECT rect_;
    cairo_surface_t* target_ = nullptr;  // the window's own pixels on the server
    cairo_surface_t* image_ = nullptr;
    BYTE opacity_ = 255;
    bool wanted_ = false;  // shown by the window manager
    bool mapped_ = false;
    bool shaped_ = false;  // some of it is cut out of the window's shape
};

}  // namespace platform::backend::gtk
