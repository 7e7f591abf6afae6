#pragma once
// A tray icon as a StatusNotifierItem on the session bus: what KDE Plasma,
// GNOME with the AppIndicator extension, XFCE, Cinnamon, MATE and most panels
// show. The item registers with the StatusNotifierWatcher whenever one comes
// onto the bus, so a panel that starts or restarts later finds it again.
#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/api/types.h"

namespace platform::backend::gtk {

// One picture as the protocol carries it: ARGB32 in network byte order
// (A, R, G, B per pixel), not premultiplied.
struct Pixmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> argb;
};

class StatusNotifierItem {
public:
    struct Events {
        // Whether a tray host shows the item: a watcher is on the bus and a
        // host has registered with it. Called first once the bus has said
        // (never from the constructor), then on every change.
        std::function<void(bool shown)> shown;
        // Activate, ContextMenu and SecondaryActivate as the mouse messages
        // WM_LBUTTONUP, WM_RBUTTONUP and WM_MBUTTONUP, where the host saw the
        // pointer.
        std::function<void(UINT mouseMessage, POINT screen)> pointer;
    };

    // The session bus's address without starting one (no autolaunch): the
    // environment's, else the user's bus socket; empty when there is none.
    static std::string SessionBusAddress();

    // Connects to the bus at `address` and offers the item; `id` names the
    // program to the host.
    StatusNotifierItem(const std::string& address, std::string id, Events events);
    ~StatusNotifierItem();
    StatusNotifierItem(const StatusNotifierItem&) = delete;
    StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

    void SetIcon(std::vector<Pixmap> pixmaps);
    void SetTitle(const std::string& title);

private:
    static void OnConnected(GObject* source, GAsyncResult* result, gpointer self);
    static void OnClosed(GDBusConnection*, gboolean, GError*, gpointer self);
    static void OnNameAcquired(GDBusConnection*, const gchar*, gpointer self);
    static void OnNameLost(GDBusConnection*, const gchar*, gpointer self);
    static void OnWatcherAppeared(GDBusConnection*, const gchar*, const gchar* owner,
                                  gpointer self);
    static void OnWatcherVanished(GDBusConnection*, const gchar*, gpointer self);
    static void OnRegistered(GObject* source, GAsyncResult* result, gpointer self);
    static void OnHostProperty(GObject* source, GAsyncResult* result, gpointer self);
    static void OnWatcherSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                const gchar* signal, GVariant*, gpointer self);
    static void OnMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                             const gchar* method, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer self);
    static GVariant* OnGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                   const gchar* property, GError** error, gpointer self);

    void Register();
    void AskForHost();
    void Report(bool shown);
    void Emit(const char* signal, GVariant* parameters = nullptr);
    GVariant* IconPixmap() const;
    void Disconnect();

    std::string id_;
    std::string busName_;
    Events events_;
    std::vector<Pixmap> pixmaps_;
    std::string title_;
    GCancellable* cancel_ = nullptr;
    GDBusConnection* bus_ = nullptr;
    guint object_ = 0;
    guint ownName_ = 0;
    guint watchWatcher_ = 0;
    std::string watcher_;  // the watcher's unique name while it is there
    guint hostSignals_ = 0;
    int reported_ = -1;  // -1: nothing said yet
};

}  // namespace platform::backend::gtk
