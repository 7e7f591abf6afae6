// Template downloads of the web views and the bar that shows them: a strip
// along the bottom of the browser, below the page, in the skin's colours (title band, dark
// border line), with the file's name and its progress while it runs, "打开"
// and "打开文件夹" once it is complete, and the failure when it fails. A
// download that receives nothing for 30 seconds is given up.
#include "platform/backend/gtk/Downloads.h"

#include <glib/gstdio.h>
#include <pango/pangocairo.h>
#include <unistd.h>

#include <algorithm>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/api/shell.h"
#include "platform/api/user.h"
#include "platform/api/text.h"
#include "platform/backend/gtk/DownloadFiles.h"

namespace platform::backend::gtk {
namespace {

// The Bar pointer is stored under this key on both the web view and its overlay. OnStarted looks
// it up through the view, and DownloadBarClick and DetachDownloadBar through the overlay.
constexpr const char* kBarKey = "tavrel-download-bar";
constexpr int kBarHeight = 30;
// Microseconds, compared with g_get_monotonic_time differences. Because Watch runs every 2
// seconds, a stalled download is cancelled 30 to 32 seconds after its last data.
constexpr gint64 kStallMicros = 30 * G_USEC_PER_SEC;

struct Bar;

// One per download, owned by Items(). It moves from Starting to Running once a destination is
// chosen, then to Done or Failed. `download` holds the reference taken in OnStarted until Forget,
// `bar` becomes null when the bar is detached, and `watchdog` is 0 when no timer runs.
struct Item {
    WebKitDownload* download = nullptr;
    Bar* bar = nullptr;
    std::string folder;
    std::string name;  // the final name, reserved while running
    std::string temporary;
    std::string path;  // once complete
    enum class State { Starting, Running, Done, Failed } state = State::Starting;
    double progress = 0;
    guint64 received = 0;
    gint64 lastData = 0;
    guint watchdog = 0;
};

// Hit areas are recorded while drawing; OnPress tests only x, because the bar is a single row.
struct Link {
    GdkRectangle area;
    enum class Kind { Open, Folder, Close } kind;
};

// Allocated in AttachDownloadBar and deleted in DetachDownloadBar. `links` is rebuilt on each
// draw, so clicks match what was last painted.
struct Bar {
    GtkWidget* area = nullptr;
    Item* item = nullptr;  // the one shown: the newest
    std::vector<Link> links;
};

// Finished and failed items stay here until the user closes them with the × link.
std::list<std::unique_ptr<Item>>& Items() {
    static std::list<std::unique_ptr<Item>> items;
    return items;
}

// Final names of running downloads, so two never pick the same.
std::set<std::string>& Taken() {
    static std::set<std::string> taken;
    return taken;
}

void Redraw(Item* item) {
    if (item->bar && item->bar->item == item) {
        gtk_widget_queue_draw(item->bar->area);
    }
}

// Can be called more than once: erasing an absent name does nothing, and the watchdog id is
// zeroed.
void Release(Item* item) {
    Taken().erase(item->name);
    if (item->watchdog) {
        g_source_remove(item->watchdog);
        item->watchdog = 0;
    }
}

// Handlers are disconnected before the unref so WebKit cannot call back with a freed item.
// remove_if destroys the Item, so callers must not touch `item` afterwards.
void Forget(Item* item) {
    Release(item);
    if (item->bar && item->bar->item == item) {
        item->bar->item = nullptr;
        gtk_widget_hide(item->bar->area);
    }
    if (item->download) {
        g_signal_handlers_disconnect_by_data(item->download, item);
        g_object_unref(item->download);
    }
    Items().remove_if([item](const std::unique_ptr<Item>& i) { return i.get() == item; });
}

void OpenWithDesktop(const std::string& path) {
    // A relative path gives no URI and nothing is opened.
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (uri) {
        std::u16string u = platform::FromUtf8(uri);
        ::ShellExecuteW(nullptr, u"open", u.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
        g_free(uri);
    }
}

// Reserving the name in Taken right away stops a second download from choosing it before this
// one's file exists. Returning TRUE tells WebKit the destination is set. lastData restarts so the
// stall clock counts from this point.
gboolean OnDecideDestination(WebKitDownload* download, gchar* suggested, Item* item) {
    item->folder = DownloadFolder();
    g_mkdir_with_parents(item->folder.c_str(), 0700);
    item->name = UniqueName(item->folder, SafeFileName(suggested ? suggested : ""), Taken());
    Taken().insert(item->name);
    item->temporary = item->folder + "/" + TemporaryName(item->name);
    gchar* uri = g_filename_to_uri(item->temporary.c_str(), nullptr, nullptr);
    webkit_download_set_allow_overwrite(download, FALSE);
    // The plain path is passed only when it cannot be turned into a URI.
    webkit_download_set_destination(download, uri ? uri : item->temporary.c_str());
    g_free(uri);
    item->state = Item::State::Running;
    item->lastData = g_get_monotonic_time();
    Redraw(item);
    return TRUE;
}

void OnReceived(WebKitDownload* download, guint64 length, Item* item) {
    // `received` counts actual bytes, both for the size shown and for the length check in
    // OnFinished.
    item->received += length;
    item->progress = webkit_download_get_estimated_progress(download);
    item->lastData = g_get_monotonic_time();
    Redraw(item);
}

// The GError is not used, and OnFinished calls this with nullptr. Removing the temporary file
// means a failure leaves no partial file behind.
void OnFailed(WebKitDownload*, GError*, Item* item) {
    item->state = Item::State::Failed;
    if (!item->temporary.empty()) {
        g_unlink(item->temporary.c_str());
    }
    Release(item);
    Redraw(item);
}

void OnFinished(WebKitDownload*, Item* item) {
    if (item->state == Item::State::Failed) {
        return;  // "failed" came first
    }
    // A server that closes early can look finished: the size it announced tells.
    WebKitURIResponse* response = webkit_download_get_response(item->download);
    // Example: an announced length of 1000 with 600 received counts as a failure. An unknown or
    // zero length skips the check.
    guint64 expected = response ? webkit_uri_response_get_content_length(response) : 0;
    if (expected > 0 && item->received < expected) {
        OnFailed(item->download, nullptr, item);
        return;
    }
    // FinishDownloadFile may pick another free name, so the path it returns, not `name`, is what
    // is shown and opened.
    item->path = FinishDownloadFile(item->folder, item->temporary, item->name);
    item->state = item->path.empty() ? Item::State::Failed : Item::State::Done;
    item->progress = 1;
    Release(item);
    Redraw(item);
}

// Only Running downloads are judged; one still Starting is not cancelled. The timer continues
// until Release removes it.
gboolean Watch(gpointer data) {
    auto* item = static_cast<Item*>(data);
    if (item->state == Item::State::Running &&
        g_get_monotonic_time() - item->lastData > kStallMicros) {
        webkit_download_cancel(item->download);  // "failed" follows
    }
    return G_SOURCE_CONTINUE;
}

void OnStarted(WebKitWebContext*, WebKitDownload* download, gpointer) {
    WebKitWebView* view = webkit_download_get_web_view(download);
    Bar* bar = view ? static_cast<Bar*>(g_object_get_data(G_OBJECT(view), kBarKey)) : nullptr;
    if (!bar) {
        return;  // not a view of ours
    }
    // Ownership goes to Items() before anything else, so the raw pointer given to the signals
    // stays valid until Forget.
    auto owned = std::make_unique<Item>();
    Item* item = owned.get();
    Items().push_back(std::move(owned));
    item->download = WEBKIT_DOWNLOAD(g_object_ref(download));
    item->bar = bar;
    item->lastData = g_get_monotonic_time();
    g_signal_connect(download, "decide-destination", G_CALLBACK(&OnDecideDestination), item);
    g_signal_connect(download, "received-data", G_CALLBACK(&OnReceived), item);
    g_signal_connect(download, "failed", G_CALLBACK(&OnFailed), item);
    g_signal_connect(download, "finished", G_CALLBACK(&OnFinished), item);
    item->watchdog = g_timeout_add_seconds(2, &Watch, item);
    // The newest download takes over the bar. Older ones keep running in Items() but are no longer
    // drawn.
    bar->item = item;
    gtk_widget_show(bar->area);
    gtk_widget_queue_draw(bar->area);
}

// Draws `text` at x, vertically centred, shortened in the middle to at most
// `limit` pixels when given; its width.
int Text(cairo_t* cr, PangoLayout* layout, const std::string& text, int x, double r, double g,
         double b, bool underline, int limit = -1) {
    // Without a limit the width is -1 and nothing is shortened. The text is then markup-escaped,
    // so characters such as < or & in a file name cannot break the underline markup.
    pango_layout_set_width(layout, limit > 0 ? limit * PANGO_SCALE : -1);
    pango_layout_set_ellipsize(layout, limit > 0 ? PANGO_ELLIPSIZE_MIDDLE : PANGO_ELLIPSIZE_NONE);
    std::string markup = underline ? "<u>" : "";
    gchar* escaped = g_markup_escape_text(text.c_str(), -1);
    markup += escaped;
    g_free(escaped);
    markup += underline ? "</u>" : "";
    pango_layout_set_markup(layout, markup.c_str(), -1);
    int w = 0;
    int h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    cairo_set_source_rgb(cr, r, g, b);
    // Vertical centring: a layout 14 px high starts at y = 8.5.
    cairo_move_to(cr, x, (kBarHeight - h) / 2.0 + 0.5);
    pango_cairo_show_layout(cr, layout);
    return w;
}

std::string Size(guint64 bytes) {
    // g_format_size gives a short size with units for the byte count.
    gchar* s = g_format_size(bytes);
    std::string out = s;
    g_free(s);
    return out;
}

gboolean OnDraw(GtkWidget* w, cairo_t* cr, Bar* bar) {
    int width = gtk_widget_get_allocated_width(w);
    // The skin: the title band's colour with the border's dark line above it.
    cairo_set_source_rgb(cr, 110 / 255.0, 215 / 255.0, 219 / 255.0);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 64 / 255.0, 64 / 255.0, 64 / 255.0);
    cairo_rectangle(cr, 0, 0, width, 1);
    cairo_fill(cr);
    // Links are cleared before the empty-bar return, so an earlier item's areas are never
    // clickable.
    bar->links.clear();
    Item* item = bar->item;
    if (!item) {
        return TRUE;
    }
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_from_string("Sans 10");
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    const double dark = 0.15;
    int x = 12;
    // The hit area reaches 4 px past the text on each side; the next item starts 16 px after the
    // text.
    auto link = [&](const std::string& text, Link::Kind kind) {
        int lw = Text(cr, layout, text, x, 0.0, 0.25, 0.45, true);
        bar->links.push_back({{x - 4, 0, lw + 8, kBarHeight}, kind});
        x += lw + 16;
    };
    switch (item->state) {
        case Item::State::Starting:
        case Item::State::Running: {
            x += Text(cr, layout, "正在下载 " + item->name, x, dark, dark, dark, false,
                      width - 360) +
                 16;
            int pw = 160;
            // The 160-px progress bar sits 120 px from the right edge, which leaves room for the
            // percentage, unless the name extends further. At width 1000, the name is limited to
            // 640 px and px = max(x, 720).
            int px = std::max(x, width - pw - 120);
            cairo_set_source_rgb(cr, 1, 1, 1);
            cairo_rectangle(cr, px, 11, pw, 8);
            cairo_fill(cr);
            cairo_set_source_rgb(cr, 64 / 255.0, 64 / 255.0, 64 / 255.0);
            cairo_rectangle(cr, px, 11, pw * std::min(1.0, std::max(0.0, item->progress)), 8);
            cairo_fill(cr);
            // Rounded: a progress of 0.456 shows as 46.
            int percent = static_cast<int>(item->progress * 100 + 0.5);
            Text(cr, layout, std::to_string(percent) + "%  " + Size(item->received), px + pw + 10,
                 dark, dark, dark, false);
            break;
        }
        case Item::State::Done:
            // Where it went: the file in its folder, the middle shortened to leave room.
            x += Text(cr, layout, "已下载 " + DisplayPath(item->path), x, dark, dark, dark, false,
                      width - 230) +
                 16;
            link("打开", Link::Kind::Open);
            link("打开文件夹", Link::Kind::Folder);
            break;
        case Item::State::Failed:
            x += Text(cr, layout, "下载失败 " + item->name, x, 0.6, 0.05, 0.05, false, width - 60) +
                 16;
            break;
    }
    if (item->state == Item::State::Done || item->state == Item::State::Failed) {
        x = width - 28;
        link("×", Link::Kind::Close);
    }
    g_object_unref(layout);
    return TRUE;
}

// Returns TRUE in every case, so the press is never passed on. After Forget the item is freed,
// which is why the loop returns straight away.
gboolean OnPress(GtkWidget*, GdkEventButton* e, Bar* bar) {
    if (e->type != GDK_BUTTON_PRESS || e->button != 1 || !bar->item) {
        return TRUE;
    }
    for (const Link& l : bar->links) {
        if (e->x < l.area.x || e->x >= l.area.x + l.area.width) {
            continue;
        }
        Item* item = bar->item;
        switch (l.kind) {
            case Link::Kind::Open:
                OpenWithDesktop(item->path);
                break;
            case Link::Kind::Folder:
                OpenWithDesktop(item->folder);
                break;
            case Link::Kind::Close:
                Forget(item);
                break;
        }
        return TRUE;
    }
    return TRUE;
}

}  // namespace

void WatchDownloads(WebKitWebContext* context) {
    g_signal_connect(context, "download-started", G_CALLBACK(&OnStarted), nullptr);
}

// With the event box above its child, the drawing area paints but the box gets the clicks.
// pack_end puts the bar at the bottom of `overlay`, which must be a GtkBox.
void AttachDownloadBar(GtkWidget* overlay, WebKitWebView* view) {
    auto* bar = new Bar();
    // An event box above the picture takes the clicks.
    bar->area = gtk_event_box_new();
    gtk_event_box_set_above_child(GTK_EVENT_BOX(bar->area), TRUE);
    GtkWidget* picture = gtk_drawing_area_new();
    gtk_container_add(GTK_CONTAINER(bar->area), picture);
    gtk_widget_show(picture);
    gtk_widget_set_size_request(bar->area, -1, kBarHeight);
    gtk_widget_add_events(bar->area, GDK_BUTTON_PRESS_MASK);
    g_signal_connect(picture, "draw", G_CALLBACK(&OnDraw), bar);
    g_signal_connect(bar->area, "button-press-event", G_CALLBACK(&OnPress), bar);
    gtk_box_pack_end(GTK_BOX(overlay), bar->area, FALSE, FALSE, 0);
    g_object_set_data(G_OBJECT(view), kBarKey, bar);
    g_object_set_data(G_OBJECT(overlay), kBarKey, bar);
}

// Handles clicks given in overlay coordinates. Only the bottom kBarHeight band counts while the
// bar is visible. With an overlay 600 high, y = 585 becomes y = 15 in the bar; x is used as it is.
bool DownloadBarClick(GtkWidget* overlay, double x, double y) {
    auto* bar = static_cast<Bar*>(g_object_get_data(G_OBJECT(overlay), kBarKey));
    if (!bar || !gtk_widget_get_visible(bar->area) ||
        y < gtk_widget_get_allocated_height(overlay) - kBarHeight) {
        return false;
    }
    GdkEventButton e{};
    e.type = GDK_BUTTON_PRESS;
    e.button = 1;
    e.x = x;
    e.y = y - (gtk_widget_get_allocated_height(overlay) - kBarHeight);
    OnPress(bar->area, &e, bar);
    return true;
}

void DetachDownloadBar(GtkWidget* overlay, WebKitWebView* view) {
    auto* bar = static_cast<Bar*>(g_object_get_data(G_OBJECT(overlay), kBarKey));
    if (!bar) {
        return;
    }
    // The keys are cleared first so no lookup finds the bar once it is freed.
    g_object_set_data(G_OBJECT(view), kBarKey, nullptr);
    g_object_set_data(G_OBJECT(overlay), kBarKey, nullptr);
    // Running downloads go on to their files without a bar.
    for (auto& item : Items()) {
        if (item->bar == bar) {
            item->bar = nullptr;
        }
    }
    // Handlers go from both the event box and its drawing area, since each holds `bar` as data.
    // The widgets themselves are not destroyed here.
    g_signal_handlers_disconnect_by_data(bar->area, bar);
    g_signal_handlers_disconnect_by_data(gtk_bin_get_child(GTK_BIN(bar->area)), bar);
    delete bar;
}

}  // namespace platform::backend::gtk
