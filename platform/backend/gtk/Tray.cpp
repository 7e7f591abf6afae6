// Tray icons of the GTK backend: a StatusNotifierItem where a host shows one,
// the XEmbed system tray elsewhere.
#include "platform/backend/gtk/Tray.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/api/text.h"
#include "platform/backend/gtk/GtkBackend.h"
#include "platform/backend/gtk/StatusNotifierItem.h"
#include "platform/backend/gtk/XEmbedIcon.h"

namespace platform::backend::gtk {
namespace {

// How long the session bus may take to say whether a host shows the item
// before the XEmbed tray is tried meanwhile.
constexpr guint kBusAnswerMs = 1000;

Pixmap ToPixmap(GdkPixbuf* p) {
    Pixmap out;
    out.width = gdk_pixbuf_get_width(p);
    out.height = gdk_pixbuf_get_height(p);
    const int channels = gdk_pixbuf_get_n_channels(p);
    const int stride = gdk_pixbuf_get_rowstride(p);
    const bool alpha = gdk_pixbuf_get_has_alpha(p);
    const guint8* pixels = gdk_pixbuf_read_pixels(p);
    out.argb.reserve(static_cast<size_t>(out.width) * out.height * 4);
    for (int y = 0; y < out.height; ++y) {
        const guint8* row = pixels + static_cast<size_t>(y) * stride;
        for (int x = 0; x < out.width; ++x) {
            const guint8* px = row + static_cast<size_t>(x) * channels;
            out.argb.push_back(alpha ? px[3] : 0xFF);
            out.argb.push_back(px[0]);
            out.argb.push_back(px[1]);
            out.argb.push_back(px[2]);
        }
    }
    return out;
}

}  // namespace

class Tray::Entry {
public:
    explicit Entry(const TrayIcon& icon) : owner_(icon.owner), id_(icon.id) {
        Take(icon);
        std::string address = StatusNotifierItem::SessionBusAddress();
        if (address.empty()) {
            // Docked when the loop is next idle: a window being shown need not
            // wait for the tray.
            xembedLater_ = g_idle_add(&UseXEmbedLater, this);
            return;
        }
        StatusNotifierItem::Events events;
        events.shown = [this](bool shown) { Shown(shown); };
        events.pointer = [this](UINT message, POINT at) { Pointer(message, at); };
        sni_ = std::make_unique<StatusNotifierItem>(address, ExecutableName(), std::move(events));
        sni_->SetIcon(Pixmaps());
        sni_->SetTitle(tip_);
        xembedLater_ = g_timeout_add(kBusAnswerMs, &UseXEmbedLater, this);
    }

    ~Entry() {
        if (xembedLater_) {
            g_source_remove(xembedLater_);
        }
        sni_.reset();
        xembed_.reset();
        Release();
    }

    void Update(const TrayIcon& icon) {
        Take(icon);
        if (sni_) {
            sni_->SetIcon(Pixmaps());
            sni_->SetTitle(tip_);
        }
        if (xembed_) {
            xembed_->SetImages(images_);
            xembed_->SetTip(tip_);
        }
    }

private:
    void Take(const TrayIcon& icon) {
        callback_ = icon.callbackMessage;
        tip_ = platform::ToUtf8(icon.tip);
        Release();
        std::vector<cairo_surface_t*> all;
        if (icon.image) {
            all.push_back(icon.image);
            all.insert(all.end(), icon.otherSizes.begin(), icon.otherSizes.end());
        }
        for (cairo_surface_t* s : all) {
            if (GdkPixbuf* p = gdk_pixbuf_get_from_surface(
                    s, 0, 0, cairo_image_surface_get_width(s), cairo_image_surface_get_height(s))) {
                images_.push_back(p);
            }
        }
        std::sort(images_.begin(), images_.end(), [](GdkPixbuf* a, GdkPixbuf* b) {
            return gdk_pixbuf_get_width(a) < gdk_pixbuf_get_width(b);
        });
    }

    void Release() {
        for (GdkPixbuf* p : images_) {
            g_object_unref(p);
        }
        images_.clear();
    }

    std::vector<Pixmap> Pixmaps() const {
        std::vector<Pixmap> out;
        for (GdkPixbuf* p : images_) {
            out.push_back(ToPixmap(p));
        }
        return out;
    }

    // One tray at a time: a host that shows the item takes it from the
    // XEmbed tray, and gives it back when it goes.
    void Shown(bool bySni) {
        if (xembedLater_) {
            g_source_remove(xembedLater_);
            xembedLater_ = 0;
        }
        if (bySni) {
            xembed_.reset();
        } else {
            UseXEmbed();
        }
    }

    static gboolean UseXEmbedLater(gpointer self) {
        auto* e = static_cast<Entry*>(self);
        e->xembedLater_ = 0;
        e->UseXEmbed();
        return G_SOURCE_REMOVE;
    }

    void UseXEmbed() {
        if (xembed_) {
            return;
        }
        xembed_ =
            std::make_unique<XEmbedIcon>([this](UINT message, POINT at) { Pointer(message, at); });
        xembed_->SetImages(images_);
        xembed_->SetTip(tip_);
    }

    void Pointer(UINT message, POINT at) {
        if (auto* sink = GetEventSink()) {
            sink->OnTrayEvent(owner_, id_, callback_, message, at);
        }
    }

    HWND owner_;
    UINT id_;
    UINT callback_ = 0;
    std::string tip_;
    std::vector<GdkPixbuf*> images_;  // smallest first
    std::unique_ptr<StatusNotifierItem> sni_;
    std::unique_ptr<XEmbedIcon> xembed_;
    guint xembedLater_ = 0;  // the XEmbed icon, unless a host shows the item first
};

Tray::Tray() = default;
Tray::~Tray() = default;

bool Tray::Add(const TrayIcon& icon) {
    auto key = std::make_pair(icon.owner, icon.id);
    if (entries_.count(key)) {
        return false;
    }
    entries_[key] = std::make_unique<Entry>(icon);
    return true;
}

bool Tray::Modify(const TrayIcon& icon) {
    auto it = entries_.find({icon.owner, icon.id});
    if (it == entries_.end()) {
        return false;
    }
    it->second->Update(icon);
    return true;
}

bool Tray::Remove(HWND owner, UINT id) {
    return entries_.erase({owner, id}) > 0;
}

}  // namespace platform::backend::gtk
