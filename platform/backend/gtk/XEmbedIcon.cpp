// The XEmbed tray icon, through GtkStatusIcon (deprecated in GTK, but it is
// the XEmbed tray client GTK 3 carries).
#include "platform/backend/gtk/XEmbedIcon.h"

#include "platform/api/user.h"

namespace platform::backend::gtk {

G_GNUC_BEGIN_IGNORE_DEPRECATIONS

XEmbedIcon::XEmbedIcon(PointerFn pointer) : pointer_(std::move(pointer)) {
    // The icon's signals carry `this` as their data, so the destructor has to disconnect them
    // before this object goes away.
    status_ = gtk_status_icon_new();
    g_signal_connect(status_, "button-press-event", G_CALLBACK(&OnButton), this);
    g_signal_connect(status_, "button-release-event", G_CALLBACK(&OnButton), this);
    g_signal_connect(status_, "size-changed", G_CALLBACK(&OnSizeChanged), this);
    // At construction images_ is still empty, so this shows the themed fallback icon name before
    // the icon is made visible.
    Show(gtk_status_icon_get_size(status_));
    gtk_status_icon_set_visible(status_, TRUE);
}

XEmbedIcon::~XEmbedIcon() {
    // Handlers are disconnected first so that no button or size signal can reach a half-destroyed
    // object while the icon is hidden and released.
    g_signal_handlers_disconnect_by_data(status_, this);
    gtk_status_icon_set_visible(status_, FALSE);
    g_object_unref(status_);
    for (GdkPixbuf* p : images_) {
        g_object_unref(p);
    }
}

void XEmbedIcon::SetImages(const std::vector<GdkPixbuf*>& images) {
    // New references are taken before the old ones are dropped, so passing a list that shares
    // pixbufs with images_ never lets a shared pixbuf reach zero references in between.
    for (GdkPixbuf* p : images) {
        g_object_ref(p);
    }
    for (GdkPixbuf* p : images_) {
        g_object_unref(p);
    }
    images_ = images;
    Show(gtk_status_icon_get_size(status_));
}

void XEmbedIcon::SetTip(const std::string& tip) {
    gtk_status_icon_set_tooltip_text(status_, tip.c_str());
}

// The picture made for the tray's size when there is one, else the smallest
// larger one scaled down (or the largest scaled up).
void XEmbedIcon::Show(int size) {
    if (images_.empty()) {
        gtk_status_icon_set_from_icon_name(status_, "application-x-executable");
        return;
    }
    // With images ordered smallest first, the default is the largest. Example: widths 16, 32, 48
    // and size 24 pick 32, while size 64 falls back to 48 and scales it up.
    GdkPixbuf* best = images_.back();
    for (GdkPixbuf* p : images_) {
        if (gdk_pixbuf_get_width(p) >= size) {
            best = p;
            break;
        }
    }
    // A size of 0 shows the chosen picture unscaled; otherwise scaling always makes a square of
    // size × size.
    if (size > 0 && gdk_pixbuf_get_width(best) != size) {
        GdkPixbuf* scaled = gdk_pixbuf_scale_simple(best, size, size, GDK_INTERP_HYPER);
        gtk_status_icon_set_from_pixbuf(status_, scaled);
        g_object_unref(scaled);
    } else {
        gtk_status_icon_set_from_pixbuf(status_, best);
    }
}

gboolean XEmbedIcon::OnSizeChanged(GtkStatusIcon*, gint size, gpointer data) {
    static_cast<XEmbedIcon*>(data)->Show(size);
    return TRUE;
}

gboolean XEmbedIcon::OnButton(GtkStatusIcon*, GdkEventButton* e, gpointer data) {
    auto* self = static_cast<XEmbedIcon*>(data);
    // GTK buttons 1, 3 and 2 are left, right and middle; any other button returns FALSE and goes
    // to GTK's own handling.
    UINT base = e->button == 1   ? WM_LBUTTONDOWN
                : e->button == 3 ? WM_RBUTTONDOWN
                : e->button == 2 ? WM_MBUTTONDOWN
                                 : 0;
    if (!base) {
        return FALSE;
    }
    // Down, up and double click are one apart within each button's messages.
    UINT msg = e->type == GDK_BUTTON_RELEASE  ? base + 1
               : e->type == GDK_2BUTTON_PRESS ? base + 2
               : e->type == GDK_BUTTON_PRESS  ? base
                                              : 0;
    if (msg && self->pointer_) {
        // Root coordinates arrive as doubles and are truncated to whole pixels.
        self->pointer_(msg, {static_cast<LONG>(e->x_root), static_cast<LONG>(e->y_root)});
    }
    return TRUE;
}

G_GNUC_END_IGNORE_DEPRECATIONS

}  // namespace platform::backend::gtk
