#pragma once
// Template downloads of the web views: into the user's download folder, under
// a temporary name until complete, never over an existing file; a bar over
// the view shows each one.
#include <webkit2/webkit2.h>

namespace platform::backend::gtk {

// Handles the downloads of every view of `context`.
void WatchDownloads(WebKitWebContext* context);
// The download bar of a view, below it in `box` (vertical).
void AttachDownloadBar(GtkWidget* overlay, WebKitWebView* view);
void DetachDownloadBar(GtkWidget* overlay, WebKitWebView* view);
// A click at (x, y) of the overlay that falls on its shown bar: the bar's.
bool DownloadBarClick(GtkWidget* overlay, double x, double y);

}  // namespace platform::backend::gtk
