// The tray icon as a StatusNotifierItem (org.kde.StatusNotifierItem), offered
// to the org.kde.StatusNotifierWatcher of the session bus.
#include "platform/backend/gtk/StatusNotifierItem.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "platform/api/user.h"

namespace platform::backend::gtk {
namespace {

constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kWatcherInterface = "org.kde.StatusNotifierWatcher";
// Each call to the watcher gives up after 5 seconds; its callback then sees an error that is not a
// cancellation.
constexpr int kCallTimeoutMs = 5000;

// The interface served at kItemPath; every property named here has a branch in OnGetProperty, and
// none can be written.
constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="Activate">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="SecondaryActivate">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="Scroll">
      <arg name="delta" type="i" direction="in"/>
      <arg name="orientation" type="s" direction="in"/>
    </method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus">
      <arg name="status" type="s"/>
    </signal>
  </interface>
</node>)xml";

// Parsed on the first call and kept for the life of the process; null when the XML does not parse.
GDBusInterfaceInfo* ItemInterface() {
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    return node ? g_dbus_node_info_lookup_interface(node, kItemInterface) : nullptr;
}

// An empty array of (width, height, bytes) images, for the pixmap properties that have no picture.
GVariant* NoPixmaps() {
    return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
}

// Cancellation comes only from the destructor, so a callback that sees it must return without
// touching its `data`, which points at a destroyed item.
bool Cancelled(GError* error) {
    return error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

}  // namespace

// Example: with DBUS_SESSION_BUS_ADDRESS unset and XDG_RUNTIME_DIR set to R, the result is
// "unix:path=" followed by R/bus escaped as an address value, provided R/bus is a socket;
// otherwise it is empty.
std::string StatusNotifierItem::SessionBusAddress() {
    const char* env = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    if (env && *env) {
        return env;
    }
    // Where a systemd user session keeps its bus; GLib would otherwise try to
    // start a bus of its own for us, on which no tray host could ever be.
    const char* runtime = g_getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) {
        return {};
    }
    std::string path = std::string(runtime) + "/bus";
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) {
        return {};
    }
    // Escaping keeps characters such as ',', ';' or '=' in the path from breaking the address's
    // key-value syntax.
    gchar* escaped = g_dbus_address_escape_value(path.c_str());
    std::string address = std::string("unix:path=") + escaped;
    g_free(escaped);
    return address;
}

StatusNotifierItem::StatusNotifierItem(const std::string& address, std::string id, Events events)
    : id_(std::move(id)), events_(std::move(events)) {
    // Counted across every item in the process, so together with the process id each item owns a
    // name of its own, such as "-4242-2" for a second item.
    static std::atomic<unsigned> serial{0};
    busName_ =
        "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
    cancel_ = g_cancellable_new();
    // Connects asynchronously: nothing is on the bus until OnConnected runs from the main loop.
    // The flags authenticate as a client and say hello to the message bus, which gives the
    // connection the unique name it needs to own names.
    g_dbus_connection_new_for_address(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, cancel_, &OnConnected, this);
}

StatusNotifierItem::~StatusNotifierItem() {
    // Cancelled before anything is torn down, so every pending connect or call finishes as
    // cancelled and its callback leaves the item alone.
    g_cancellable_cancel(cancel_);
    Disconnect();
    g_object_unref(cancel_);
}

void StatusNotifierItem::Disconnect() {
    // Without a bus there is nothing to undo; this also makes a second call, from OnClosed and
    // then the destructor, do nothing.
    if (!bus_) {
        return;
    }
    if (watchWatcher_) {
        g_bus_unwatch_name(watchWatcher_);
        watchWatcher_ = 0;
    }
    if (hostSignals_) {
        g_dbus_connection_signal_unsubscribe(bus_, hostSignals_);
        hostSignals_ = 0;
    }
    if (ownName_) {
        g_bus_unown_name(ownName_);
        ownName_ = 0;
    }
    if (object_) {
        g_dbus_connection_unregister_object(bus_, object_);
        object_ = 0;
    }
    // The closed handler goes before the close below, so closing our own connection never runs
    // OnClosed.
    g_signal_handlers_disconnect_by_data(bus_, this);
    // Closed now, so that hosts drop the item at once.
    g_dbus_connection_close(bus_, nullptr, nullptr, nullptr);
    g_object_unref(bus_);
    bus_ = nullptr;
    // With no watcher recorded, replies still in flight (OnRegistered, OnHostProperty) report
    // nothing.
    watcher_.clear();
}

void StatusNotifierItem::OnConnected(GObject*, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_finish(result, &error);
    if (Cancelled(error)) {
        g_error_free(error);
        return;  // the item is gone
    }
    auto* self = static_cast<StatusNotifierItem*>(data);
    // A connection that fails tells the program the icon is not shown.
    if (!bus) {
        g_error_free(error);
        self->Report(false);
        return;
    }
    self->bus_ = bus;
    // A closed bus must not end the process; OnClosed handles it instead.
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    g_signal_connect(bus, "closed", G_CALLBACK(&OnClosed), self);
    // No set-property handler: every property is read-only.
    static const GDBusInterfaceVTable vtable = {&OnMethodCall, &OnGetProperty, nullptr, {}};
    self->object_ = g_dbus_connection_register_object(bus, kItemPath, ItemInterface(), &vtable,
                                                      self, nullptr, nullptr);
    // Without the object no host could read the item, so the connection is dropped and the icon
    // reported hidden.
    if (!self->object_) {
        self->Disconnect();
        self->Report(false);
        return;
    }
    // DO_NOT_QUEUE makes a name already owned go straight to OnNameLost instead of waiting for it.
    self->ownName_ = g_bus_own_name_on_connection(bus, self->busName_.c_str(),
                                                  G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                                  &OnNameAcquired, &OnNameLost, self, nullptr);
}

void StatusNotifierItem::OnClosed(GDBusConnection*, gboolean, GError*, gpointer data) {
    // The session bus went away: no host can show the item any more.
    auto* self = static_cast<StatusNotifierItem*>(data);
    self->Disconnect();
    self->Report(false);
}

void StatusNotifierItem::OnNameAcquired(GDBusConnection* bus, const gchar*, gpointer data) {
    auto* self = static_cast<StatusNotifierItem*>(data);
    // The watch is started once, however often the name is acquired; GDBus calls OnWatcherVanished
    // at once when no watcher is running, so that case reports hidden too.
    if (!self->watchWatcher_) {
        self->watchWatcher_ =
            g_bus_watch_name_on_connection(bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                           &OnWatcherAppeared, &OnWatcherVanished, self, nullptr);
    }
}

void StatusNotifierItem::OnNameLost(GDBusConnection*, const gchar*, gpointer data) {
    auto* self = static_cast<StatusNotifierItem*>(data);
    if (!self->watchWatcher_) {
        // The name was never ours: hosts could not find the item under it.
        self->Report(false);
    }
}

void StatusNotifierItem::OnWatcherAppeared(GDBusConnection* bus, const gchar*, const gchar* owner,
                                           gpointer data) {
    auto* self = static_cast<StatusNotifierItem*>(data);
    // The owner's unique name, so signals and calls go to this watcher process and not to whoever
    // takes the name later.
    self->watcher_ = owner;
    if (self->hostSignals_) {
        g_dbus_connection_signal_unsubscribe(bus, self->hostSignals_);
    }
    // Every signal of the watcher's interface on its path, from this owner only; any earlier
    // subscription was dropped above.
    self->hostSignals_ = g_dbus_connection_signal_subscribe(
        bus, owner, kWatcherInterface, nullptr, kWatcherPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        &OnWatcherSignal, self, nullptr);
    self->Register();
}

void StatusNotifierItem::OnWatcherVanished(GDBusConnection* bus, const gchar*, gpointer data) {
    auto* self = static_cast<StatusNotifierItem*>(data);
    self->watcher_.clear();
    if (self->hostSignals_) {
        g_dbus_connection_signal_unsubscribe(bus, self->hostSignals_);
        self->hostSignals_ = 0;
    }
    self->Report(false);
}

// Every new watcher (a panel started, or restarted) learns of the item again.
void StatusNotifierItem::Register() {
    g_dbus_connection_call(bus_, watcher_.c_str(), kWatcherPath, kWatcherInterface,
                           "RegisterStatusNotifierItem", g_variant_new("(s)", busName_.c_str()),
                           nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, cancel_, &OnRegistered,
                           this);
}

// A failed registration reports hidden only while a watcher is still known; one that vanished
// meanwhile has already reported.
void StatusNotifierItem::OnRegistered(GObject* source, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GVariant* reply =
        g_dbus_connection_call_finish(reinterpret_cast<GDBusConnection*>(source), result, &error);
    if (Cancelled(error)) {
        g_error_free(error);
        return;
    }
    auto* self = static_cast<StatusNotifierItem*>(data);
    if (!reply) {
        g_error_free(error);
        if (!self->watcher_.empty()) {
            self->Report(false);
        }
        return;
    }
    g_variant_unref(reply);
    // Registered is not yet shown: the watcher may have no host to draw the item.
    if (!self->watcher_.empty()) {
        self->AskForHost();
    }
}

// Reads the watcher's IsStatusNotifierHostRegistered property through
// org.freedesktop.DBus.Properties.Get; the reply must be one variant.
void StatusNotifierItem::AskForHost() {
    g_dbus_connection_call(
        bus_, watcher_.c_str(), kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", kWatcherInterface, "IsStatusNotifierHostRegistered"),
        G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, cancel_, &OnHostProperty,
        this);
}

void StatusNotifierItem::OnHostProperty(GObject* source, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GVariant* reply =
        g_dbus_connection_call_finish(reinterpret_cast<GDBusConnection*>(source), result, &error);
    if (Cancelled(error)) {
        g_error_free(error);
        return;
    }
    auto* self = static_cast<StatusNotifierItem*>(data);
    // A watcher that cannot say is taken to have its host with it.
    bool host = true;
    if (reply) {
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        // A value of another type keeps the default.
        if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) {
            host = g_variant_get_boolean(value);
        }
        g_variant_unref(value);
        g_variant_unref(reply);
    } else {
        g_error_free(error);
    }
    // The watcher may have vanished while the question was out; its vanishing has been reported
    // already.
    if (!self->watcher_.empty()) {
        self->Report(host);
    }
}

void StatusNotifierItem::OnWatcherSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                         const gchar* signal, GVariant*, gpointer data) {
    auto* self = static_cast<StatusNotifierItem*>(data);
    // Signals other than these two are ignored.
    if (g_str_equal(signal, "StatusNotifierHostRegistered")) {
        self->Report(true);
    } else if (g_str_equal(signal, "StatusNotifierHostUnregistered")) {
        self->AskForHost();  // another host may still be there
    }
}

void StatusNotifierItem::Report(bool shown) {
    // Only a change reaches events_.shown: Report(false) twice in a row calls it once.
    if (reported_ == static_cast<int>(shown)) {
        return;
    }
    reported_ = shown;
    if (events_.shown) {
        events_.shown(shown);
    }
}

void StatusNotifierItem::OnMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                      const gchar* method, GVariant* parameters,
                                      GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<StatusNotifierItem*>(data);
    // Activate, ContextMenu and SecondaryActivate become button-up messages with the pointer's
    // position; Scroll, and any other method, only gets its empty reply. Example: ContextMenu(300,
    // 20) gives pointer(WM_RBUTTONUP, {300, 20}).
    UINT message = g_str_equal(method, "Activate")            ? WM_LBUTTONUP
                   : g_str_equal(method, "ContextMenu")       ? WM_RBUTTONUP
                   : g_str_equal(method, "SecondaryActivate") ? WM_MBUTTONUP
                                                              : 0;
    // Answered first: the host does not wait for what the program does.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (message && self->events_.pointer) {
        gint32 x = 0;
        gint32 y = 0;
        // Every method that gets here takes (ii) by the introspection; Scroll's (is) never does,
        // as its message is 0.
        g_variant_get(parameters, "(ii)", &x, &y);
        self->events_.pointer(message, {x, y});
    }
}

// One (width, height, bytes) entry per pixmap, in the order given; no pixmaps gives an empty
// array, as NoPixmaps does.
GVariant* StatusNotifierItem::IconPixmap() const {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a(iiay)"));
    for (const Pixmap& p : pixmaps_) {
        g_variant_builder_add(
            &b, "(ii@ay)", p.width, p.height,
            g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, p.argb.data(), p.argb.size(), 1));
    }
    return g_variant_builder_end(&b);
}

GVariant* StatusNotifierItem::OnGetProperty(GDBusConnection*, const gchar*, const gchar*,
                                            const gchar*, const gchar* property, GError** error,
                                            gpointer data) {
    auto* self = static_cast<StatusNotifierItem*>(data);
    auto is = [&](const char* name) { return g_str_equal(property, name); };
    if (is("Category")) {
        return g_variant_new_string("ApplicationStatus");
    }
    if (is("Id")) {
        return g_variant_new_string(self->id_.c_str());
    }
    if (is("Title")) {
        return g_variant_new_string(self->title_.c_str());
    }
    if (is("Status")) {
        // The item always reads as active: Status never changes, and NewStatus is never emitted
        // here.
        return g_variant_new_string("Active");
    }
    if (is("WindowId")) {
        return g_variant_new_int32(0);
    }
    if (is("IconThemePath") || is("IconName") || is("OverlayIconName") || is("AttentionIconName") ||
        is("AttentionMovieName")) {
        // The icon goes only by pixmap, so every name property is empty.
        return g_variant_new_string("");
    }
    if (is("IconPixmap")) {
        return self->IconPixmap();
    }
    if (is("OverlayIconPixmap") || is("AttentionIconPixmap")) {
        return NoPixmaps();
    }
    if (is("ToolTip")) {
        // The tooltip is (icon name, icon pixmaps, title, text), with the item's title as its
        // title.
        return g_variant_new("(s@a(iiay)ss)", "", NoPixmaps(), self->title_.c_str(), "");
    }
    if (is("ItemIsMenu")) {
        return g_variant_new_boolean(FALSE);
    }
    if (is("Menu")) {
        // No exported menu: the host asks for ours with ContextMenu.
        return g_variant_new_object_path("/NO_DBUSMENU");
    }
    // Any name not matched above is an unknown-property error to the caller.
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", property);
    return nullptr;
}

void StatusNotifierItem::Emit(const char* signal, GVariant* parameters) {
    // The signal goes from kItemPath to every listener, not to one destination.
    if (bus_ && object_) {
        g_dbus_connection_emit_signal(bus_, nullptr, kItemPath, kItemInterface, signal, parameters,
                                      nullptr);
    } else if (parameters) {
        // Not connected: a floating `parameters` is sunk and released here, so it is not leaked.
        g_variant_unref(g_variant_ref_sink(parameters));
    }
}

void StatusNotifierItem::SetIcon(std::vector<Pixmap> pixmaps) {
    pixmaps_ = std::move(pixmaps);
    // Sent even when the pixmaps are the same.
    Emit("NewIcon");
}

void StatusNotifierItem::SetTitle(const std::string& title) {
    if (title == title_) {
        return;
    }
    title_ = title;
    // The tooltip carries the title, so both change together; an unchanged title sends neither.
    Emit("NewTitle");
    Emit("NewToolTip");
}

}  // namespace platform::backend::gtk
