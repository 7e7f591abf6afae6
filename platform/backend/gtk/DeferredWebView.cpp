/*
 * Wraps the engine-backed view from CreateWebView so that making it waits. It is made by whichever
 * comes first: a handler run after the top-level window's "map" signal, an idle callback, or a
 * call that needs a live engine. Until then, Navigate and Apply only remember the latest URL and
 * settings, which Create hands on. Create always calls Cancel first, so the idle source and the
 * map handler are gone after the first attempt; if that attempt yields no view, only calls made
 * through View try again.
 */
#include "platform/backend/gtk/DeferredWebView.h"

#include <optional>
#include <string>

#include "platform/backend/gtk/WebView.h"

namespace platform::backend::gtk {
namespace {

class DeferredWebView final : public WebView {
public:
    // The reference keeps box_ alive until the engine is built in it. gtk_widget_get_toplevel
    // returns the widget itself when it is not yet in a window, so the GTK_IS_WINDOW test leaves
    // only the idle callback and explicit calls to create the view.
    DeferredWebView(GtkWidget* box, WebViewClient* client) : box_(box), client_(client) {
        g_object_ref(box_);
        GtkWidget* top = gtk_widget_get_toplevel(box_);
        if (GTK_IS_WINDOW(top)) {
            top_ = top;
            g_object_ref(top_);
            // After GTK's own handler: the window is shown by then.
            mapped_ = g_signal_connect_after(top_, "map", G_CALLBACK(&OnMap), this);
        }
        // This fires at the next idle moment whether or not the window has been mapped; if the map
        // handler ran first, Cancel has already removed the source.
        idle_ = g_idle_add(&OnIdle, this);
    }

    // Cancel comes first so neither callback reaches this object during destruction; the view is
    // released before box_, which it was built in.
    ~DeferredWebView() override {
        Cancel();
        view_.reset();
        g_object_unref(box_);
    }

    // Before the engine exists, each URL replaces the previous one, and nothing is started for it.
    void Navigate(const std::u16string& url) override {
        if (view_) {
            view_->Navigate(url);
            return;
        }
        url_ = url;
    }
    void Reload() override {
        if (WebView* v = View()) {
            v->Reload();
        }
    }
    std::u16string Url() override { return view_ ? view_->Url() : url_.value_or(u""); }
    ReadyState State() override { return view_ ? view_->State() : ReadyState::Uninitialized; }
    void Apply(const WebViewSettings& settings) override {
        if (view_) {
            view_->Apply(settings);
            return;
        }
        settings_ = settings;
    }
    void ShowError(const std::u16string& url, LONG status) override {
        if (WebView* v = View()) {
            v->ShowError(url, status);
        }
    }
    void FindFunction(const std::u16string& name, std::function<void(bool)> done) override {
        if (WebView* v = View()) {
            v->FindFunction(name, std::move(done));
        }
    }
    void CallFunction(const std::u16string& name, const std::vector<ScriptValue>& args,
                      std::function<void(bool, const ScriptValue&)> done) override {
        if (WebView* v = View()) {
            v->CallFunction(name, args, std::move(done));
        }
    }
    // Input and pictures come only from an engine that runs.
    bool DeliverInput(UINT message, WPARAM wParam) override {
        return view_ && view_->DeliverInput(message, wParam);
    }
    bool Draw(cairo_t* cr) override { return view_ && view_->Draw(cr); }

private:
    // Reload, ShowError, FindFunction and CallFunction come here and start the engine at once; if
    // CreateWebView returns nothing the call is dropped, and the next such call tries again.
    WebView* View() {
        if (!view_) {
            Create();
        }
        return view_.get();
    }

    void Create() {
        Cancel();
        view_ = CreateWebView(box_, client_);
        if (!view_) {
            return;
        }
        // Settings go before the URL so the first page loads under them.
        if (settings_) {
            view_->Apply(*settings_);
        }
        if (url_) {
            view_->Navigate(*url_);
        }
    }

    void Cancel() {
        if (idle_) {
            g_source_remove(idle_);
            idle_ = 0;
        }
        if (top_) {
            g_signal_handler_disconnect(top_, mapped_);
            g_object_unref(top_);
            top_ = nullptr;
        }
    }

    static void OnMap(GtkWidget* top, DeferredWebView* self) {
        // The map request reaches the X server before the engine starts.
        gdk_display_flush(gtk_widget_get_display(top));
        self->Create();
    }

    // A window that stays hidden (a start in the tray), or that was shown
    // already: its page is made ready now.
    static gboolean OnIdle(gpointer data) {
        auto* self = static_cast<DeferredWebView*>(data);
        // Cleared before Create so that its Cancel does not remove this source, which returning
        // G_SOURCE_REMOVE ends anyway.
        self->idle_ = 0;
        self->Create();
        return G_SOURCE_REMOVE;
    }

    GtkWidget* box_;
    WebViewClient* client_;
    GtkWidget* top_ = nullptr;
    gulong mapped_ = 0;
    guint idle_ = 0;
    std::unique_ptr<WebView> view_;
    std::optional<std::u16string> url_;
    std::optional<WebViewSettings> settings_;
};

}  // namespace

std::unique_ptr<WebView> CreateDeferredWebView(GtkWidget* box, WebViewClient* client) {
    if (!box || !client) {
        return nullptr;
    }
    return std::make_unique<DeferredWebView>(box, client);
}

}  // namespace platform::backend::gtk
