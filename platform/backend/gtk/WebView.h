#pragma once
// WebKitGTK's web view as the backend's WebView, inside a native child box.
#include <gtk/gtk.h>

#include <memory>

#include "platform/backend/Backend.h"

namespace platform::backend::gtk {

std::unique_ptr<WebView> CreateWebView(GtkWidget* box, WebViewClient* client);
// Paints a native child box's content (its web view) at (0, 0) of `cr`.
void DrawNativeChild(GtkWidget* box, cairo_t* cr);

// Where a key event of a top-level window goes.
enum class KeyRoute {
    Window,  // to the program's window that has the focus
    View,    // taken by the focused web view, through the program's loop
    Gtk,     // handed back by the web view unhandled: GTK's own handling
};
KeyRoute InterceptKey(GtkWidget* toplevel, GdkEventKey* event);

}  // namespace platform::backend::gtk
