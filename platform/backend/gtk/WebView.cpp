// WebKitGTK's web view in a native child box: loading and its events, the
// window.external bridge, settings, input held for the program's loop, and
// drawing what it shows.
#include "platform/backend/gtk/WebView.h"

#include <webkit2/webkit2.h>

#include <cmath>
#include <memory>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/api/text.h"
#include "platform/api/user.h"
#include "platform/api/webbrowser.h"
#include "platform/backend/gtk/Downloads.h"
#include "platform/backend/gtk/GtkBackend.h"
#include "platform/backend/gtk/Keys.h"
#include "platform/backend/gtk/RenderingPolicy.h"
#include "platform/backend/gtk/ScriptBridge.h"

namespace platform::backend::gtk {
namespace {

// Name of the script world that kFrameScript runs in, and of the message handler it posts to; the
// page's own scripts run elsewhere and cannot reach either.
constexpr const char* kWorld = "tavrel";
// Object-data key that ties both the view widget and the box to their GtkWebView; DrawNativeChild
// looks it up on the box and InterceptKey on the focused widget.
constexpr const char* kViewKey = "tavrel-webview";

// In a world of its own, out of the page's reach: when a frame's document has
// loaded, and when the top document can be used.
const char kFrameScript[] = R"JS((function () {
    function post(m) { window.webkit.messageHandlers.tavrel.postMessage(m); }
    if (window === window.top) {
        document.addEventListener("DOMContentLoaded", function () { post("i"); });
    } else {
        window.addEventListener("load", function () { post("f" + location.href); });
    }
})();
)JS";

// Added as a user style sheet on the top frame only while the settings turn scroll bars off.
const char kNoScrollBars[] = ":root { overflow: hidden !important; }";

// Built once per process from a random UUID, so every view shares it and a page cannot know it in
// advance. The bridge script gets it, and OnScriptDialog only treats a prompt as an external call
// when ParseExternalCall finds it there.
std::string Secret() {
    static const std::string secret = [] {
        gchar* uuid = g_uuid_string_random();
        std::string s = std::string("\x01tavrel:") + uuid + ":";
        g_free(uuid);
        return s;
    }();
    return secret;
}

// A page's file:// scripts are typed through the shared MIME database; an
// environment whose XDG_DATA_DIRS misses it would have the engine refuse
// them. The engine's processes start after this and inherit the fix.
void EnsureMimeDatabase() {
    const char* dirs = g_getenv("XDG_DATA_DIRS");
    // An unset or empty variable means the XDG default directories, which the list starts from so
    // they are not lost when the variable is written back.
    std::string list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
    gchar** parts = g_strsplit(list.c_str(), ":", -1);
    bool found = false;
    for (gchar** p = parts; *p && !found; ++p) {
        std::string cache = std::string(*p) + "/mime/mime.cache";
        // Empty entries, as from "a::b", are skipped rather than tested as "/mime/mime.cache".
        found = **p && g_file_test(cache.c_str(), G_FILE_TEST_EXISTS);
    }
    g_strfreev(parts);
    if (found) {
        return;
    }
    // Only system directories that really hold a cache are appended; for example "/opt/app/share"
    // becomes "/opt/app/share:/usr/share" when only /usr/share has one.
    for (const char* system : {"/usr/local/share", "/usr/share"}) {
        std::string cache = std::string(system) + "/mime/mime.cache";
        if (g_file_test(cache.c_str(), G_FILE_TEST_EXISTS)) {
            list += std::string(":") + system;
        }
    }
    g_setenv("XDG_DATA_DIRS", list.c_str(), TRUE);
}

// Created on the first view and shared by all later ones, so they share one cache, one store and
// one download watcher. EnsureMimeDatabase runs first because the engine's processes take the
// environment as it is when they start.
WebKitWebContext* SharedContext() {
    static WebKitWebContext* context = [] {
        EnsureMimeDatabase();
        // The page is local, but its lists and pictures come from the service: the engine
        // keeps them in the user's cache folder as a browser does, so that the next start
        // shows them without fetching them again.
        const std::string name = ExecutableName();
        // For example the cache ends up under the user cache directory as <executable>/webkit, and
        // the data store likewise under the user data directory.
        gchar* cache = g_build_filename(g_get_user_cache_dir(), name.c_str(), "webkit", nullptr);
        gchar* data = g_build_filename(g_get_user_data_dir(), name.c_str(), "webkit", nullptr);
        WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
            "base-cache-directory", cache, "base-data-directory", data, nullptr);
        g_free(cache);
        g_free(data);
        WebKitWebContext* c = webkit_web_context_new_with_website_data_manager(manager);
        g_object_unref(manager);
        webkit_web_context_set_cache_model(c, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
        WatchDownloads(c);
        return c;
    }();
    return context;
}

// Maps an engine or GIO error to the INET_E status the client expects. A null error matches none
// of the tests and ends up as INET_E_DOWNLOAD_FAILURE, as does any error not listed.
LONG StatusOf(GError* error) {
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST)) {
        return INET_E_RESOURCE_NOT_FOUND;
    }
    // Any resolver error, whatever its code, means the host name did not resolve, reported the
    // same as a missing file.
    if (error && error->domain == G_RESOLVER_ERROR) {
        return INET_E_RESOURCE_NOT_FOUND;
    }
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED) ||
        g_error_matches(error, G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE) ||
        g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE)) {
        return INET_E_CANNOT_CONNECT;
    }
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) {
        return INET_E_CONNECTION_TIMEOUT;
    }
    return INET_E_DOWNLOAD_FAILURE;
}

// Turns a value into script source for evaluation in the page. Objects and any other kind become
// undefined, so only null, booleans, numbers and strings cross as themselves.
std::string JsLiteral(const ScriptValue& v) {
    switch (v.kind) {
        case ScriptValue::Kind::Null:
            return "null";
        case ScriptValue::Kind::Boolean:
            return v.boolean ? "true" : "false";
        case ScriptValue::Kind::Number: {
            char buf[G_ASCII_DTOSTR_BUF_SIZE];
            // g_ascii_dtostr writes with a period whatever the locale; the values with no numeric
            // literal get the script's own names.
            return std::isfinite(v.number) ? g_ascii_dtostr(buf, sizeof buf, v.number)
                   : std::isnan(v.number)  ? "NaN"
                   : v.number > 0          ? "Infinity"
                                           : "-Infinity";
        }
        case ScriptValue::Kind::String: {
            std::string out = "\"";
            for (char16_t c : v.string) {
                char buf[8];
                g_snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
                out += buf;
            }
            return out + "\"";
        }
        default:
            return "undefined";
    }
}

// The reverse of JsLiteral for a result. A null value gives a default ScriptValue; undefined
// matches no test and gives the same; arrays and functions are objects and come back only as the
// Object kind, without content.
ScriptValue FromJs(JSCValue* value) {
    ScriptValue v;
    if (!value) {
        return v;
    }
    if (jsc_value_is_string(value)) {
        gchar* s = jsc_value_to_string(value);
        v.kind = ScriptValue::Kind::String;
        v.string = platform::FromUtf8(s ? s : "");
        g_free(s);
    } else if (jsc_value_is_number(value)) {
        v.kind = ScriptValue::Kind::Number;
        v.number = jsc_value_to_double(value);
    } else if (jsc_value_is_boolean(value)) {
        v.kind = ScriptValue::Kind::Boolean;
        v.boolean = jsc_value_to_boolean(value);
    } else if (jsc_value_is_null(value)) {
        v.kind = ScriptValue::Kind::Null;
    } else if (jsc_value_is_object(value)) {
        v.kind = ScriptValue::Kind::Object;
    }
    return v;
}

// The failed address goes into the error page as text, with its markup characters escaped.
std::string Escaped(const std::string& text) {
    gchar* e = g_markup_escape_text(text.c_str(), -1);
    std::string out = e;
    g_free(e);
    return out;
}

// Input the view took: the event and the message it was reported as.
struct HeldInput {
    GdkEvent* event;
    UINT message;
    WPARAM wParam;
};

// A key event the view was given, to know it when the engine hands it back.
struct GivenKey {
    GdkEventType type;
    guint32 time;
    guint keyval;
    guint16 keycode;
};

class GtkWebView final : public WebView {
public:
    // Builds the engine view inside an overlay box in `box`, with the bridge script in the page's
    // world and the frame script in its own world, then connects the load, window, title, menu,
    // dialog, pointer and process signals to this object.
    GtkWebView(GtkWidget* box, WebViewClient* client) : box_(box), client_(client) {
        WebKitWebContext* context = SharedContext();
        content_ = webkit_user_content_manager_new();
        WebKitUserScript* bridge = webkit_user_script_new(
            ExternalBridgeScript(Secret()).c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content_, bridge);
        webkit_user_script_unref(bridge);
        // Runs in the kWorld world, where the page cannot see or replace the handler it posts to.
        WebKitUserScript* frames = webkit_user_script_new_for_world(
            kFrameScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorld, nullptr, nullptr);
        webkit_user_content_manager_add_script(content_, frames);
        webkit_user_script_unref(frames);
        // Registering the handler in a world has no undeprecated form in this engine interface,
        // hence the warning is silenced around it.
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        webkit_user_content_manager_register_script_message_handler_in_world(content_, "tavrel",
                                                                             kWorld);
        G_GNUC_END_IGNORE_DEPRECATIONS
        g_signal_connect(content_, "script-message-received::tavrel", G_CALLBACK(&OnFrameMessage),
                         this);

        WebKitSettings* settings = webkit_settings_new();
        webkit_settings_set_hardware_acceleration_policy(settings, AccelerationPolicy());
        webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
        webkit_settings_set_enable_developer_extras(settings, FALSE);
        webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);

        // The view takes its context, content manager and settings at construction, since the
        // context cannot change afterwards.
        view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                             "user-content-manager", content_, "settings", settings,
                                             nullptr));
        g_object_unref(settings);
        // Takes ownership of the view's floating reference, so it lives on until the destructor's
        // unref even after the overlay is destroyed.
        g_object_ref_sink(view_);
        g_object_set_data(G_OBJECT(view_), kViewKey, this);
        gtk_widget_set_hexpand(GTK_WIDGET(view_), TRUE);
        gtk_widget_set_vexpand(GTK_WIDGET(view_), TRUE);
        gtk_widget_set_can_focus(GTK_WIDGET(view_), TRUE);
        overlay_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_widget_set_hexpand(overlay_, TRUE);
        gtk_widget_set_vexpand(overlay_, TRUE);
        gtk_container_add(GTK_CONTAINER(overlay_), GTK_WIDGET(view_));
        gtk_container_add(GTK_CONTAINER(box_), overlay_);
        gtk_widget_show(GTK_WIDGET(view_));
        gtk_widget_show(overlay_);
        AttachDownloadBar(overlay_, view_);
        // Set on the box as well as on the view, so DrawNativeChild can find this object from the
        // box.
        g_object_set_data(G_OBJECT(box_), kViewKey, this);

        g_signal_connect(view_, "load-changed", G_CALLBACK(&OnLoadChanged), this);
        g_signal_connect(view_, "load-failed", G_CALLBACK(&OnLoadFailed), this);
        g_signal_connect(view_, "create", G_CALLBACK(&OnCreate), this);
        g_signal_connect(view_, "notify::title", G_CALLBACK(&OnTitle), this);
        g_signal_connect(view_, "context-menu", G_CALLBACK(&OnContextMenu), this);
        g_signal_connect(view_, "script-dialog", G_CALLBACK(&OnScriptDialog), this);
        g_signal_connect(view_, "button-press-event", G_CALLBACK(&OnPointer), this);
        g_signal_connect(view_, "button-release-event", G_CALLBACK(&OnPointer), this);
        g_signal_connect(view_, "motion-notify-event", G_CALLBACK(&OnPointer), this);
        g_signal_connect(view_, "scroll-event", G_CALLBACK(&OnPointer), this);
        g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&OnProcessGone), this);
    }

    ~GtkWebView() override {
        // Cancels script evaluations still in flight, so their callbacks finish as failures.
        g_cancellable_cancel(cancel_);
        g_object_unref(cancel_);
        // Handlers go before loading is stopped, so no signal raised while stopping or tearing
        // down reaches this object.
        g_signal_handlers_disconnect_by_data(view_, this);
        g_signal_handlers_disconnect_by_data(content_, this);
        g_object_set_data(G_OBJECT(view_), kViewKey, nullptr);
        for (auto& h : held_) {
            gdk_event_free(h.event);
        }
        DetachDownloadBar(overlay_, view_);
        g_object_set_data(G_OBJECT(box_), kViewKey, nullptr);
        webkit_web_view_stop_loading(view_);
        // Only destroyed while still in the box; the box may already have dropped it.
        if (gtk_widget_get_parent(overlay_)) {
            gtk_widget_destroy(overlay_);
        }
        g_object_unref(view_);
        g_object_unref(content_);
    }

    // The page as the view last rendered it, into `cr` at the view's place
    // in the box. GTK draws nothing of an unmapped window, such as a hidden
    // one being captured, but the view keeps its picture and draws it itself.
    void DrawPage(cairo_t* cr) {
        // Translates to the view's position within the box, so the picture lands where the view
        // sits.
        int x = 0;
        int y = 0;
        gtk_widget_translate_coordinates(GTK_WIDGET(view_), box_, 0, 0, &x, &y);
        cairo_save(cr);
        cairo_translate(cr, x, y);
        DrawKept(cr);
        cairo_restore(cr);
    }

    void Navigate(const std::u16string& url) override {
        webkit_web_view_load_uri(view_, platform::ToUtf8(url).c_str());
    }
    void Reload() override { webkit_web_view_reload(view_); }
    std::u16string Url() override {
        const gchar* u = webkit_web_view_get_uri(view_);
        return platform::FromUtf8(u ? u : "");
    }
    ReadyState State() override { return state_; }

    void Apply(const WebViewSettings& s) override {
        settings_ = s;
        // The style sheet is added once and removed once; repeated Apply calls with the same
        // setting leave it as it is.
        if (!s.scrollbars && !noScroll_) {
            noScroll_ =
                webkit_user_style_sheet_new(kNoScrollBars, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                            WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
            webkit_user_content_manager_add_style_sheet(content_, noScroll_);
        } else if (s.scrollbars && noScroll_) {
            webkit_user_content_manager_remove_style_sheet(content_, noScroll_);
            webkit_user_style_sheet_unref(noScroll_);
            noScroll_ = nullptr;
        }
    }

    void ShowError(const std::u16string& url, LONG status) override {
        std::string u = platform::ToUtf8(url);
        char code[32];
        // Statuses from 100 to 999 are shown as HTTP codes, anything else as its low 32 bits in
        // hex: 404 gives "HTTP 404", and a negative INET_E status gives its eight-digit form
        // rather than a sign-extended one.
        g_snprintf(code, sizeof code, status >= 100 && status < 1000 ? "HTTP %ld" : "0x%08lX",
                   static_cast<long>(status) & 0xFFFFFFFFL);
        std::string html =
            "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>"
            "body{margin:0;font-family:sans-serif;background:#f6f6f6;color:#404040}"
            "div{margin:120px auto;width:520px;text-align:center}"
            "h1{font-size:20px;color:#2b8f93}p{font-size:13px;word-break:break-all}"
            "</style></head><body><div><h1>无法显示该网页</h1><p>" +
            Escaped(u) + "</p><p>" + code + "</p></div></body></html>";
        // Marks the coming load as the error page, so its commit and finish are not reported as a
        // new failure or a finished document.
        errorPage_ = true;
        // Loading with the failed address as base keeps Url() reporting that address.
        webkit_web_view_load_alternate_html(view_, html.c_str(), u.c_str(), nullptr);
    }

    // Reports true only when the evaluation succeeded and gave a boolean true; a missing name or a
    // script error gives false.
    void FindFunction(const std::u16string& name, std::function<void(bool)> done) override {
        Evaluate("typeof window[" + JsLiteral(StringValue(name)) + "] === \"function\"",
                 [done](bool ok, const ScriptValue& v) {
                     done(ok && v.kind == ScriptValue::Kind::Boolean && v.boolean);
                 });
    }

    void CallFunction(const std::u16string& name, const std::vector<ScriptValue>& args,
                      std::function<void(bool, const ScriptValue&)> done) override {
        std::string call = "window[" + JsLiteral(StringValue(name)) + "](";
        for (size_t i = 0; i < args.size(); ++i) {
            call += (i ? "," : "") + JsLiteral(args[i]);
        }
        Evaluate(call + ")", std::move(done));
    }

    // The program's loop hands back each message it got from Hold. Held input is matched in order:
    // entries ahead of the match lost their message and are freed unplayed, and with no match the
    // whole queue is emptied and false comes back.
    bool DeliverInput(UINT message, WPARAM wParam) override {
        while (!held_.empty()) {
            HeldInput h = held_.front();
            held_.pop_front();
            if (h.message == message && h.wParam == wParam) {
                Replay(h.event);
                gdk_event_free(h.event);
                return true;
            }
            gdk_event_free(h.event);  // its message was lost on the way
        }
        return false;
    }

    // Unrealized gives false so the caller can draw something else; a hidden but realized view
    // still draws its kept picture.
    bool Draw(cairo_t* cr) override {
        GtkWidget* w = GTK_WIDGET(view_);
        if (!gtk_widget_get_realized(w)) {
            return false;
        }
        if (gtk_widget_is_drawable(w)) {
            gtk_widget_draw(w, cr);
        } else {
            DrawKept(cr);  // hidden: the page as it was last shown
        }
        return true;
    }

    // The page as the view last rendered it, at (0, 0) of `cr`.
    void DrawKept(cairo_t* cr) {
        GtkWidget* view = GTK_WIDGET(view_);
        cairo_save(cr);
        cairo_rectangle(cr, 0, 0, gtk_widget_get_allocated_width(view),
                        gtk_widget_get_allocated_height(view));
        cairo_clip(cr);
        GTK_WIDGET_GET_CLASS(view)->draw(view, cr);
        cairo_restore(cr);
    }

    // A key for the focused view: held for the program's loop, or handed back.
    KeyRoute Key(GdkEventKey* e) {
        for (auto it = given_.begin(); it != given_.end(); ++it) {
            if (it->type == e->type && it->time == e->time && it->keyval == e->keyval &&
                it->keycode == e->hardware_keycode) {
                given_.erase(it);
                return KeyRoute::Gtk;  // the page did not want it
            }
        }
        bool alt = (e->state & GDK_MOD1_MASK) != 0;
        bool down = e->type == GDK_KEY_PRESS;
        UINT message = alt ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
        WPARAM vk = VirtualKey(e->keyval);
        // The lParam follows the key message layout: repeat count 1, the hardware code in bits 16
        // to 23, bit 29 with Alt, bits 30 and 31 on release. A release of code 38 without Alt
        // gives 1 | 38 << 16 | 3 << 30.
        LPARAM data = 1 | (static_cast<LPARAM>(e->hardware_keycode & 0xFF) << 16) |
                      (alt ? (1 << 29) : 0) | (down ? 0 : (3u << 30));
        Hold(reinterpret_cast<GdkEvent*>(e), message, vk, data);
        return KeyRoute::View;
    }

private:
    static ScriptValue StringValue(const std::u16string& s) {
        ScriptValue v;
        v.kind = ScriptValue::Kind::String;
        v.string = s;
        return v;
    }

    // Runs a script in the page; its value comes to `done`. Cancelled with the view.
    void Evaluate(const std::string& script, std::function<void(bool, const ScriptValue&)> done) {
        using Done = std::function<void(bool, const ScriptValue&)>;
        webkit_web_view_evaluate_javascript(
            view_, script.c_str(), -1, nullptr, nullptr, cancel_,
            +[](GObject* source, GAsyncResult* res, gpointer data) {
                std::unique_ptr<Done> d(static_cast<Done*>(data));
                GError* error = nullptr;
                JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source),
                                                                         res, &error);
                (*d)(v != nullptr, FromJs(v));
                if (v) {
                    g_object_unref(v);
                }
                g_clear_error(&error);
            },
            new Done(std::move(done)));
    }

    // GTK owns the event it passed, so a copy is queued; the client then gets the message and
    // answers later through DeliverInput.
    void Hold(GdkEvent* event, UINT message, WPARAM wParam, LPARAM lParam) {
        held_.push_back({gdk_event_copy(event), message, wParam});
        client_->OnInput(message, wParam, lParam);
    }

    void Replay(GdkEvent* event) {
        if (event->type == GDK_KEY_PRESS || event->type == GDK_KEY_RELEASE) {
            const GdkEventKey& k = event->key;
            // Remembered so that Key can tell this event when the engine passes it back unhandled;
            // at most 32 are kept, the oldest dropped first.
            given_.push_back({k.type, k.time, k.keyval, k.hardware_keycode});
            if (given_.size() > 32) {
                given_.pop_front();
            }
        }
        // A counter rather than a flag, so a replay inside another replay still leaves OnPointer
        // passing events on until the outer one ends.
        ++replaying_;
        gtk_widget_event(GTK_WIDGET(view_), event);
        --replaying_;
    }

    // Returns TRUE to keep a pointer event from the engine until the program's loop hands it back;
    // FALSE lets it through untouched.
    static gboolean OnPointer(GtkWidget*, GdkEvent* event, GtkWebView* self) {
        if (self->replaying_) {
            return FALSE;  // the engine's own handling
        }
        UINT message = 0;
        WPARAM wParam = 0;
        LPARAM lParam = 0;
        auto keys = [](guint state) {
            WPARAM k = 0;
            k |= (state & GDK_BUTTON1_MASK) ? MK_LBUTTON : 0;
            k |= (state & GDK_BUTTON3_MASK) ? MK_RBUTTON : 0;
            k |= (state & GDK_BUTTON2_MASK) ? MK_MBUTTON : 0;
            k |= (state & GDK_SHIFT_MASK) ? MK_SHIFT : 0;
            k |= (state & GDK_CONTROL_MASK) ? MK_CONTROL : 0;
            return k;
        };
        auto at = [](double x, double y) {
            return MAKELPARAM(static_cast<WORD>(static_cast<int>(x)),
                              static_cast<WORD>(static_cast<int>(y)));
        };
        switch (event->type) {
            case GDK_BUTTON_PRESS:
            case GDK_2BUTTON_PRESS:
            case GDK_3BUTTON_PRESS:
            case GDK_BUTTON_RELEASE: {
                const GdkEventButton& b = event->button;
                // Clicks on the download bar over the page are the bar's.
                if (event->type == GDK_BUTTON_PRESS && b.button == 1 &&
                    DownloadBarClick(self->overlay_, b.x, b.y)) {
                    return TRUE;
                }
                // Buttons other than the first three are not translated and go to the engine
                // directly.
                UINT base = b.button == 1   ? WM_LBUTTONDOWN
                            : b.button == 3 ? WM_RBUTTONDOWN
                            : b.button == 2 ? WM_MBUTTONDOWN
                                            : 0;
                if (!base) {
                    return FALSE;
                }
                // Relies on the message order down, up, double click: the up message is base + 1
                // and the double-click base + 2; a triple press counts as a plain down.
                message = event->type == GDK_BUTTON_RELEASE  ? base + 1
                          : event->type == GDK_2BUTTON_PRESS ? base + 2
                                                             : base;
                WPARAM bit = b.button == 1 ? MK_LBUTTON : b.button == 3 ? MK_RBUTTON : MK_MBUTTON;
                wParam = keys(b.state);
                // GDK's state is from before the event, so the button's own bit is added on press
                // and cleared on release.
                wParam = event->type == GDK_BUTTON_RELEASE ? (wParam & ~bit) : (wParam | bit);
                lParam = at(b.x, b.y);
                break;
            }
            case GDK_MOTION_NOTIFY:
                message = WM_MOUSEMOVE;
                wParam = keys(event->motion.state);
                lParam = at(event->motion.x, event->motion.y);
                break;
            case GDK_SCROLL: {
                const GdkEventScroll& s = event->scroll;
                // One notch is 120 either way; a smooth delta_y of 1.0 gives -120, and sideways
                // scrolling gives 0.
                int delta = s.direction == GDK_SCROLL_UP       ? 120
                            : s.direction == GDK_SCROLL_DOWN   ? -120
                            : s.direction == GDK_SCROLL_SMOOTH ? static_cast<int>(-s.delta_y * 120)
                                                               : 0;
                message = WM_MOUSEWHEEL;
                wParam = MAKEWPARAM(static_cast<WORD>(keys(s.state)), static_cast<WORD>(delta));
                // The wheel message carries screen coordinates, hence the root position rather
                // than the view's.
                lParam = at(s.x_root, s.y_root);
                break;
            }
            default:
                return FALSE;
        }
        self->Hold(event, message, wParam, lParam);
        return TRUE;
    }

    // Drives state_ through Loading to Complete, and turns an HTTP error answer and a finished
    // load into client events; errorPage_ and failed_ keep the error page and failed loads from
    // also reporting a finished document.
    static void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, GtkWebView* self) {
        switch (event) {
            case WEBKIT_LOAD_STARTED:
                self->failed_ = false;
                self->state_ = ReadyState::Loading;
                break;
            case WEBKIT_LOAD_REDIRECTED:
                break;
            case WEBKIT_LOAD_COMMITTED: {
                self->state_ = ReadyState::Loading;
                // An HTTP error answer is a failed navigation too.
                WebKitWebResource* main = webkit_web_view_get_main_resource(view);
                WebKitURIResponse* response =
                    main ? webkit_web_resource_get_response(main) : nullptr;
                guint status = response ? webkit_uri_response_get_status_code(response) : 0;
                // An answer such as 404 is reported with its HTTP status, except while the error
                // page itself loads.
                if (status >= 400 && !self->errorPage_) {
                    self->failed_ = true;
                    self->client_->OnLoadFailed(self->Url(), static_cast<LONG>(status));
                }
                break;
            }
            case WEBKIT_LOAD_FINISHED:
                self->state_ = ReadyState::Complete;
                if (self->errorPage_) {
                    self->errorPage_ = false;  // our own page for a failure: not a document
                } else if (!self->failed_) {
                    // Frame number 0 stands for the top document; frames get 1, 2 and so on from
                    // OnFrameMessage.
                    self->client_->OnDocumentComplete(0, self->Url());
                }
                break;
        }
    }

    // Returning TRUE keeps the engine's own error page from showing in every case.
    static gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                 GtkWebView* self) {
        // Stopped, or turned into a download: nothing failed.
        if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
            g_error_matches(error, WEBKIT_POLICY_ERROR,
                            WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
            return TRUE;
        }
        // A failure of the error page itself is not reported again.
        if (self->errorPage_) {
            return TRUE;
        }
        self->failed_ = true;
        self->client_->OnLoadFailed(platform::FromUtf8(uri ? uri : ""), StatusOf(error));
        return TRUE;  // the owner decides whether an error page shows
    }

    // Asks the client about the new window with the target, the current address and whether a user
    // gesture caused it.
    static GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction* action, GtkWebView* self) {
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        const gchar* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
        self->client_->OnNewWindow(platform::FromUtf8(uri ? uri : ""), self->Url(),
                                   webkit_navigation_action_is_user_gesture(action) != FALSE);
        return nullptr;  // never a second view of ours
    }

    static void OnTitle(WebKitWebView* view, GParamSpec*, GtkWebView* self) {
        const gchar* t = webkit_web_view_get_title(view);
        self->client_->OnTitleChanged(platform::FromUtf8(t ? t : ""));
    }

    static gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                  WebKitHitTestResult*, GtkWebView* self) {
        // TRUE tells the engine the menu was handled, so none shows.
        return self->settings_.contextMenu ? FALSE : TRUE;
    }

    static gboolean OnScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, GtkWebView* self) {
        WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
        if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
            const gchar* text = webkit_script_dialog_get_message(dialog);
            // A prompt that carries the secret is a bridge call; a prompt without it is treated as
            // any other dialog.
            if (auto call = ParseExternalCall(Secret(), text ? text : "")) {
                self->Answer(dialog, std::move(*call));
                return TRUE;
            }
        }
        if (!self->settings_.silent) {
            return FALSE;
        }
        // Silent: nothing shows, and the page gets what a dismissed dialog gives.
        if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM) {
            webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
        } else if (type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
            webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
        }
        return TRUE;
    }

    // The page waits for the answer, which the program gives from its loop.
    void Answer(WebKitScriptDialog* dialog, ExternalCall call) {
        struct Pending {
            WebKitScriptDialog* dialog;
            std::string answer = "E";
            ~Pending() {
                webkit_script_dialog_prompt_set_text(dialog, answer.c_str());
                webkit_script_dialog_close(dialog);
                webkit_script_dialog_unref(dialog);
            }
        };
        auto pending = std::make_shared<Pending>();
        pending->dialog = webkit_script_dialog_ref(dialog);
        // A copy is kept because `call` moves to the client while the encoder still needs it.
        ExternalCall copy = call;
        client_->OnExternalCall(std::move(call), [pending, copy](const ExternalAnswer& a) mutable {
            pending->answer = EncodeExternalAnswer(copy, a);
        });
    }

    // Handles the frame script's messages: "i" moves Loading to Interactive, and "f" with an
    // address reports a frame's finished load with the next frame number, except while the error
    // page shows.
    static void OnFrameMessage(WebKitUserContentManager*, WebKitJavascriptResult* result,
                               GtkWebView* self) {
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        G_GNUC_END_IGNORE_DEPRECATIONS
        if (!jsc_value_is_string(value)) {
            return;
        }
        gchar* text = jsc_value_to_string(value);
        std::string m = text ? text : "";
        g_free(text);
        if (m == "i") {
            if (self->state_ == ReadyState::Loading) {
                self->state_ = ReadyState::Interactive;
            }
        } else if (!m.empty() && m[0] == 'f' && !self->errorPage_) {
            // frames_ is never reset, so frame numbers keep rising across navigations.
            self->client_->OnDocumentComplete(++self->frames_, platform::FromUtf8(m.substr(1)));
        }
    }

    // restarted_ is never cleared, so at most one reload happens in a view's lifetime.
    static void OnProcessGone(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                              GtkWebView* self) {
        // A crashed page comes back once; a page that ran out of memory stays down.
        if (reason == WEBKIT_WEB_PROCESS_CRASHED && !self->restarted_) {
            self->restarted_ = true;
            webkit_web_view_reload(self->view_);
        }
    }

    GtkWidget* box_;
    GtkWidget* overlay_ = nullptr;  // the view, and the download bar below it
    WebViewClient* client_;
    WebKitWebView* view_ = nullptr;
    WebKitUserContentManager* content_ = nullptr;
    WebKitUserStyleSheet* noScroll_ = nullptr;
    // Created with the object and shared by every Evaluate call; cancelling it in the destructor
    // ends them all.
    GCancellable* cancel_ = g_cancellable_new();
    WebViewSettings settings_;
    ReadyState state_ = ReadyState::Uninitialized;
    bool failed_ = false;
    bool errorPage_ = false;
    bool restarted_ = false;
    int frames_ = 0;
    int replaying_ = 0;
    // Oldest first, matching the order in which DeliverInput expects the messages back.
    std::deque<HeldInput> held_;
    std::deque<GivenKey> given_;
};

}  // namespace

std::unique_ptr<WebView> CreateWebView(GtkWidget* box, WebViewClient* client) {
    // Without a box or a client no view is made and the caller gets null.
    if (!box || !client) {
        return nullptr;
    }
    return std::make_unique<GtkWebView>(box, client);
}

void DrawNativeChild(GtkWidget* box, cairo_t* cr) {
    auto* view = static_cast<GtkWebView*>(g_object_get_data(G_OBJECT(box), kViewKey));
    if (!view || !gtk_widget_get_realized(box)) {
        return;
    }
    // When GTK can draw the box, it draws it as shown; otherwise only the kept page is drawn,
    // without the download bar.
    if (gtk_widget_is_drawable(box)) {
        gtk_widget_draw(box, cr);  // as shown: the page with the download bar over it
    } else {
        view->DrawPage(cr);
    }
}

KeyRoute InterceptKey(GtkWidget* toplevel, GdkEventKey* event) {
    if (!GTK_IS_WINDOW(toplevel)) {
        return KeyRoute::Window;
    }
    // The key only goes to the view when the view widget itself has focus; any other focused
    // widget, or none, leaves it to the window.
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(toplevel));
    auto* view =
        focus ? static_cast<GtkWebView*>(g_object_get_data(G_OBJECT(focus), kViewKey)) : nullptr;
    if (!view) {
        return KeyRoute::Window;
    }
    return view->Key(event);
}

}  // namespace platform::backend::gtk
