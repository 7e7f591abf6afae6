#pragma once
// A web view whose engine starts once its window is on the screen.
#include <gtk/gtk.h>

#include <memory>

#include "platform/backend/Backend.h"

namespace platform::backend::gtk {

// The web view of `box` (see CreateWebView), made when the top-level window
// holding `box` is first mapped, at the first idle moment while that window
// stays hidden, or at once when a call needs it. Starting the engine takes a
// few hundred milliseconds; the window need not wait for it to appear.
// Navigations and settings given meanwhile are handed on.
std::unique_ptr<WebView> CreateDeferredWebView(GtkWidget* box, WebViewClient* client);

}  // namespace platform::backend::gtk
