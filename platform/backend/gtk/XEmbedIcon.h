#pragma once
// A tray icon in the XEmbed system tray (_NET_SYSTEM_TRAY_S<screen>), for
// desktops without a StatusNotifierItem host. GTK's tray icon watches the
// tray's MANAGER announcements itself: it docks when a tray manager is there,
// and again whenever one starts or restarts.
#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/api/types.h"

namespace platform::backend::gtk {

class XEmbedIcon {
public:
    // Mouse messages (WM_LBUTTONDOWN...) with the pointer's screen position.
    using PointerFn = std::function<void(UINT mouseMessage, POINT screen)>;

    explicit XEmbedIcon(PointerFn pointer);
    ~XEmbedIcon();
    XEmbedIcon(const XEmbedIcon&) = delete;
    XEmbedIcon& operator=(const XEmbedIcon&) = delete;

    // The picture at every size there is, smallest first; references are taken.
    void SetImages(const std::vector<GdkPixbuf*>& images);
    void SetTip(const std::string& tip);

private:
    static gboolean OnButton(GtkStatusIcon*, GdkEventButton* event, gpointer self);
    static gboolean OnSizeChanged(GtkStatusIcon*, gint size, gpointer self);
    void Show(int size);

    PointerFn pointer_;
    GtkStatusIcon* status_;
    std::vector<GdkPixbuf*> images_;
};

}  // namespace platform::backend::gtk
