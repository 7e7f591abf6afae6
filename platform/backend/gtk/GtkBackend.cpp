// The GTK3 display backend: undecorated GtkWindows that show the window
// manager's backing surfaces, pointer and key events in, monitors, cursor,
// grabs, desktop-driven caption drags, popup menus; tray icons in Tray.cpp.
#include "platform/backend/gtk/GtkBackend.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/api/text.h"
#include "platform/api/user.h"
#include "platform/backend/gtk/DeferredWebView.h"
#include "platform/backend/gtk/Keys.h"
#include "platform/backend/gtk/WebView.h"
#include "platform/backend/gtk/Tray.h"
#include "platform/backend/gtk/LayeredWindow.h"
#include "platform/backend/gtk/X11.h"

namespace platform::backend::gtk {
namespace {

// Record of one plain top-level window, kept by value in natives_ under its HWND. The drawing area
// paints `surface` and receives pointer events, and native children sit in `fixed` above it.
struct Native {
    HWND hwnd = nullptr;
    GtkWidget* window = nullptr;
    // Receives pointer and scroll events, paints `surface`, takes the first focus, and is the
    // window that GrabPointer grabs on.
    GtkWidget* area = nullptr;
    GtkWidget* fixed = nullptr;  // native children sit here, above the surface
    // This record holds one reference to the surface. Present takes it, and replacing the surface
    // or DestroyWindow drops it.
    cairo_surface_t* surface = nullptr;
    // The rect last asked for by the program. OnServerMove shifts it when the desktop moves a
    // visible window.
    RECT rect{};
    // Positions asked of the X server and not yet confirmed by a configure
    // event, oldest first: their echoes are ours, not the desktop's.
    std::deque<POINT> pendingMoves;
    // INT32_MIN cannot match any real position, so the first configure after realizing always
    // counts as a move.
    POINT serverPos{INT32_MIN, INT32_MIN};  // as the X server last said
    // Shown while wholly off the X screen: kept unmapped until it comes back.
    bool parked = false;
    // The mode ShowWindow replays once SetWindowRect brings the rect back onto the screen.
    ShowMode parkedMode = ShowMode::ShowNoActivate;
};

// Maps X button numbers 1, 2 and 3 to left, middle and right. Any other number gives None, which
// OnButton drops.
Button ButtonOf(guint b) {
    return b == 1 ? Button::Left : b == 3 ? Button::Right : b == 2 ? Button::Middle : Button::None;
}

// GTK is started lazily by Open on the first call that needs the display; until then Wait blocks
// on a condition variable. Plain windows live in natives_, layered ones in layered_, and child
// boxes in children_. Several methods look in layered_ first and fall back to natives_.
class GtkBackend : public Backend {
public:
    const char* Name() const override { return "gtk"; }

    // Converts GDK's x, y, width, height into left, top, right, bottom: geometry {0, 0, 1920,
    // 1080} gives {0, 0, 1920, 1080}. A lone monitor counts as primary even when GDK names none.
    // The result is empty when the display cannot open.
    std::vector<Monitor> Monitors() override {
        std::vector<Monitor> out;
        if (!Open()) {
            return out;
        }
        GdkDisplay* d = gdk_display_get_default();
        int n = gdk_display_get_n_monitors(d);
        for (int i = 0; i < n; ++i) {
            GdkMonitor* m = gdk_display_get_monitor(d, i);
            GdkRectangle g;
            GdkRectangle w;
            gdk_monitor_get_geometry(m, &g);
            gdk_monitor_get_workarea(m, &w);
            out.push_back({{g.x, g.y, g.x + g.width, g.y + g.height},
                           {w.x, w.y, w.x + w.width, w.y + w.height},
                           gdk_monitor_is_primary(m) != FALSE || (i == 0 && n == 1)});
        }
        return out;
    }

    // Screen coordinates of the default seat's pointer, or {0, 0} when GTK cannot start.
    POINT PointerPosition() override {
        if (!Open()) {
            return {0, 0};
        }
        int x = 0;
        int y = 0;
        gdk_device_get_position(Pointer(), nullptr, &x, &y);
        return {x, y};
    }

    void SetPointerPosition(POINT p) override {
        if (Open()) {
            gdk_device_warp(Pointer(), gdk_screen_get_default(), p.x, p.y);
        }
    }

    void SetCursorShape(CursorShape shape) override {
        // Remembered until there is a window to show it: setting the cursor
        // alone does not open the display.
        cursor_ = shape;
        if (!opened_) {
            return;
        }
        // A new cursor object is set on every realized window and then our reference is released.
        // Windows realized later get cursor_ in OnRealize.
        GdkCursor* c = NewCursor(shape);
        for (auto& [h, n] : natives_) {
            if (GdkWindow* gw = gtk_widget_get_window(n.window)) {
                gdk_window_set_cursor(gw, c);
            }
        }
        if (c) {
            g_object_unref(c);
        }
    }

    void GrabPointer(HWND topLevel) override {
        // The area must be realized, since the grab needs its GdkWindow; otherwise nothing is
        // grabbed.
        Native* n = Get(topLevel);
        if (!n || !gtk_widget_get_window(n->area)) {
            return;
        }
        // On the surface's own window: events outside our windows then come
        // to the handlers that report them, not to the bare GtkWindow.
        gdk_seat_grab(gdk_display_get_default_seat(gdk_display_get_default()),
                      gtk_widget_get_window(n->area), GDK_SEAT_CAPABILITY_ALL_POINTING, TRUE,
                      nullptr, nullptr, nullptr, nullptr);
    }

    void UngrabPointer() override {
        if (opened_) {
            gdk_seat_ungrab(gdk_display_get_default_seat(gdk_display_get_default()));
        }
    }

    bool BeginMoveDrag(HWND topLevel, POINT screen) override {
        // leftDown_ is true only between a left press on one of our areas and its release, so a
        // drag starts only from a press that is still held.
        Native* n = Get(topLevel);
        if (!n || !leftDown_ || !WindowManagerMoves(n->window)) {
            // Without a window manager that moves windows (a bare X server),
            // the window manager of ours drags it from the pointer events.
            return false;
        }
        leftDown_ = false;  // the desktop takes the rest of this press
        // The press's own time: we are no longer inside its event handler.
        gtk_window_begin_move_drag(GTK_WINDOW(n->window), 1, screen.x, screen.y, pressTime_);
        return true;
    }

    // Layered windows are built and owned by LayeredWindow. Every other window becomes an
    // undecorated, fixed-size GtkWindow that stays hidden until ShowWindow.
    bool CreateWindow(const NativeWindowParams& p) override {
        if (!Open()) {
            return false;
        }
        if (p.layered) {
            auto layered = LayeredWindow::Create(p);
            if (!layered) {
                return false;
            }
            layered_[p.hwnd] = std::move(layered);
            return true;
        }
        Native n;
        n.hwnd = p.hwnd;
        n.rect = p.rect;
        n.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        GtkWindow* w = GTK_WINDOW(n.window);
        gtk_window_set_decorated(w, FALSE);
        gtk_window_set_title(w, platform::ToUtf8(p.title).c_str());
        gtk_window_set_skip_taskbar_hint(w, p.toolWindow);
        gtk_window_set_keep_above(w, p.topmost);
        if (p.owner) {
            if (Native* o = Get(p.owner)) {
                gtk_window_set_transient_for(w, GTK_WINDOW(o->window));
            }
        }
        // A zero or negative extent is clamped to 1: a rect {10, 20, 10, 20} gives a 1×1 window.
        int width = std::max(1, static_cast<int>(p.rect.right - p.rect.left));
        int height = std::max(1, static_cast<int>(p.rect.bottom - p.rect.top));
        gtk_window_set_default_size(w, width, height);
        gtk_window_move(w, p.rect.left, p.rect.top);
        // Non-resizable with a size request of exactly the rect pins the window to that size.
        // SetWindowRect changes the request together with the size.
        gtk_window_set_resizable(w, FALSE);
        gtk_widget_set_size_request(n.window, width, height);

        // The overlay stacks the fixed container over the drawing area. With pass-through, clicks
        // that miss a child widget reach the area.
        GtkWidget* overlay = gtk_overlay_new();
        n.area = gtk_drawing_area_new();
        gtk_widget_add_events(n.area, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK |
                                          GDK_BUTTON_RELEASE_MASK | GDK_SCROLL_MASK |
                                          GDK_SMOOTH_SCROLL_MASK);
        gtk_container_add(GTK_CONTAINER(overlay), n.area);
        // The window's own surface takes the first focus, not a web view in it:
        // keys go to the program's window until the user clicks into the page.
        gtk_widget_set_can_focus(n.area, TRUE);
        n.fixed = gtk_fixed_new();
        gtk_overlay_add_overlay(GTK_OVERLAY(overlay), n.fixed);
        gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay), n.fixed, TRUE);
        gtk_container_add(GTK_CONTAINER(n.window), overlay);

        // Stored on both widgets because handlers connected to either one find the HWND through
        // HwndOf.
        g_object_set_data(G_OBJECT(n.window), "tavrel-hwnd", p.hwnd);
        g_object_set_data(G_OBJECT(n.area), "tavrel-hwnd", p.hwnd);
        g_signal_connect(n.area, "draw", G_CALLBACK(&OnDraw), this);
        g_signal_connect(n.area, "button-press-event", G_CALLBACK(&OnButton), this);
        g_signal_connect(n.area, "button-release-event", G_CALLBACK(&OnButton), this);
        g_signal_connect(n.area, "motion-notify-event", G_CALLBACK(&OnMotion), this);
        g_signal_connect(n.area, "scroll-event", G_CALLBACK(&OnScroll), this);
        g_signal_connect(n.window, "key-press-event", G_CALLBACK(&OnKey), this);
        g_signal_connect(n.window, "key-release-event", G_CALLBACK(&OnKey), this);
        g_signal_connect(n.window, "delete-event", G_CALLBACK(&OnDelete), this);
        g_signal_connect(n.window, "window-state-event", G_CALLBACK(&OnState), this);
        g_signal_connect(n.window, "focus-in-event", G_CALLBACK(&OnFocus), this);
        // Connected after the default handler, so the GdkWindow exists when OnRealize runs.
        g_signal_connect_after(n.window, "realize", G_CALLBACK(&OnRealize), this);
        // Only the contents are shown; the GtkWindow itself stays unmapped until ShowWindow.
        gtk_widget_show_all(overlay);
        // std::map nodes do not move, so pointers from Get stay valid until this entry is erased.
        natives_[p.hwnd] = n;
        return true;
    }

    void DestroyWindow(HWND hwnd) override {
        // Erasing the unique_ptr destroys a layered window.
        if (layered_.erase(hwnd)) {
            return;
        }
        auto it = natives_.find(hwnd);
        if (it == natives_.end()) {
            return;
        }
        // Copied out before erasing so the widgets and surface can be released afterwards. Child
        // boxes die with the window; their children_ entries remain until DestroyNativeChild.
        Native n = it->second;
        natives_.erase(it);
        gtk_widget_destroy(n.window);
        if (n.surface) {
            cairo_surface_destroy(n.surface);
        }
    }

    // Size and position are sent only when they changed. Each move is recorded so OnServerMove can
    // tell our own echoes from the desktop's moves.
    void SetWindowRect(HWND hwnd, const RECT& r) override {
        if (LayeredWindow* l = GetLayered(hwnd)) {
            l->SetRect(r);
            return;
        }
        Native* n = Get(hwnd);
        if (!n) {
            return;
        }
        RECT old = n->rect;
        n->rect = r;
        int w = std::max(1, static_cast<int>(r.right - r.left));
        int h = std::max(1, static_cast<int>(r.bottom - r.top));
        if (w != old.right - old.left || h != old.bottom - old.top) {
            gtk_widget_set_size_request(n->window, w, h);
            gtk_window_resize(GTK_WINDOW(n->window), w, h);
        }
        if (r.left != old.left || r.top != old.top) {
            // At most kMaxPendingMoves (64) are kept; the oldest is dropped, so the queue stays
            // bounded when the server never confirms.
            if (n->pendingMoves.size() >= kMaxPendingMoves) {
                n->pendingMoves.pop_front();
            }
            n->pendingMoves.push_back({r.left, r.top});
            gtk_window_move(GTK_WINDOW(n->window), r.left, r.top);
        }
        // Parks a visible window whose rect left the screen, and replays the remembered mode once
        // it returns. With a root 1920 wide, left 1920 is off screen and left 1919 is on.
        if (n->parked && !OffScreen(r)) {
            ShowWindow(hwnd, n->parkedMode);
        } else if (!n->parked && gtk_widget_get_visible(n->window) && OffScreen(r)) {
            n->parked = true;
            n->parkedMode = ShowMode::ShowNoActivate;
            gtk_widget_hide(n->window);
        }
    }

    void ShowWindow(HWND hwnd, ShowMode mode) override {
        if (LayeredWindow* l = GetLayered(hwnd)) {
            l->Show(mode != ShowMode::Hide);
            return;
        }
        Native* n = Get(hwnd);
        if (!n) {
            return;
        }
        // Any mode except Hide parks the window while its rect is off screen. Hide clears the
        // parked flag.
        n->parked = mode != ShowMode::Hide && OffScreen(n->rect);
        if (n->parked) {
            n->parkedMode = mode;
            gtk_widget_hide(n->window);
            return;
        }
        GtkWindow* w = GTK_WINDOW(n->window);
        switch (mode) {
            case ShowMode::Hide:
                gtk_widget_hide(n->window);
                break;
            case ShowMode::Show:
                gtk_widget_show(n->window);
                // Moved again after mapping so the window sits at the program's rect.
                gtk_window_move(w, n->rect.left, n->rect.top);
                gtk_window_present(w);
                break;
            case ShowMode::ShowNoActivate:
                // Focus-on-map is off only for this show, so mapping does not take focus. It is
                // set back to TRUE for later shows.
                gtk_window_set_focus_on_map(w, FALSE);
                gtk_widget_show(n->window);
                gtk_window_move(w, n->rect.left, n->rect.top);
                gtk_window_set_focus_on_map(w, TRUE);
                break;
            case ShowMode::Minimize:
                gtk_widget_show(n->window);
                gtk_window_iconify(w);
                break;
            case ShowMode::Restore:
                gtk_window_deiconify(w);
                gtk_widget_show(n->window);
                break;
        }
    }

    // Titles are converted from UTF-16 to UTF-8 for GTK; layered windows handle their own.
    void SetTitle(HWND hwnd, std::u16string_view title) override {
        if (LayeredWindow* l = GetLayered(hwnd)) {
            l->SetTitle(title);
        } else if (Native* n = Get(hwnd)) {
            gtk_window_set_title(GTK_WINDOW(n->window), platform::ToUtf8(title).c_str());
        }
    }

    // Each image surface is copied into a pixbuf of its full size, and one that cannot be
    // converted is skipped. GTK keeps its own references, so the list and our pixbufs are freed
    // right after.
    void SetWindowIcon(HWND hwnd, const std::vector<cairo_surface_t*>& images) override {
        Native* n = Get(hwnd);
        if (!n) {
            return;
        }
        GList* list = nullptr;
        for (cairo_surface_t* s : images) {
            if (GdkPixbuf* pb = gdk_pixbuf_get_from_surface(
                    s, 0, 0, cairo_image_surface_get_width(s), cairo_image_surface_get_height(s))) {
                list = g_list_append(list, pb);
            }
        }
        gtk_window_set_icon_list(GTK_WINDOW(n->window), list);
        g_list_free_full(list, g_object_unref);
    }

    void Activate(HWND hwnd) override {
        // Hidden or parked windows are not raised.
        if (Native* n = Get(hwnd); n && gtk_widget_get_visible(n->window)) {
            gtk_window_present(GTK_WINDOW(n->window));
        }
    }

    // Referencing the new surface before releasing the old one also covers passing the same
    // surface again. Only `area` is queued for redrawing: {10, 10, 50, 30} queues 40×20 at (10,
    // 10).
    void Present(HWND hwnd, cairo_surface_t* surface, const RECT& area) override {
        Native* n = Get(hwnd);
        if (!n) {
            return;
        }
        if (n->surface != surface) {
            cairo_surface_reference(surface);
            if (n->surface) {
                cairo_surface_destroy(n->surface);
            }
            n->surface = surface;
        }
        gtk_widget_queue_draw_area(n->area, area.left, area.top, area.right - area.left,
                                   area.bottom - area.top);
    }

    void PresentLayered(HWND hwnd, cairo_surface_t* image, BYTE opacity) override {
        if (LayeredWindow* l = GetLayered(hwnd)) {
            l->Present(image, opacity);
        }
    }

    // Adds a vertical box to the fixed container at r's top-left in window coordinates. The box is
    // returned as the child's native handle and recorded with its top-level.
    void* CreateNativeChild(HWND topLevel, HWND child, const RECT& r) override {
        Native* n = Get(topLevel);
        if (!n) {
            return nullptr;
        }
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_widget_set_size_request(box, r.right - r.left, r.bottom - r.top);
        gtk_fixed_put(GTK_FIXED(n->fixed), box, r.left, r.top);
        gtk_widget_show(box);
        children_[child] = {box, topLevel};
        return box;
    }

    void SetNativeChildRect(HWND child, const RECT& r, bool visible) override {
        auto it = children_.find(child);
        Native* n = it == children_.end() ? nullptr : Get(it->second.top);
        if (!n) {
            return;
        }
        // A hidden child keeps its box and place; only its visibility changes.
        gtk_widget_set_size_request(it->second.box, r.right - r.left, r.bottom - r.top);
        gtk_fixed_move(GTK_FIXED(n->fixed), it->second.box, r.left, r.top);
        gtk_widget_set_visible(it->second.box, visible);
    }

    void DestroyNativeChild(HWND child) override {
        auto it = children_.find(child);
        if (it == children_.end()) {
            return;
        }
        // When the top-level is already gone, its box was destroyed along with its GtkWindow, so
        // only the entry is dropped.
        if (Get(it->second.top)) {
            gtk_widget_destroy(it->second.box);
        }
        children_.erase(it);
    }

    // The web view is built inside the child's box; an unknown child gives null.
    std::unique_ptr<WebView> CreateWebView(HWND child, WebViewClient* client) override {
        auto it = children_.find(child);
        if (it == children_.end()) {
            return nullptr;
        }
        return gtk::CreateDeferredWebView(it->second.box, client);
    }

    // Each visible box of this top-level is drawn with cr translated to the box's allocation, so
    // DrawNativeChild draws in box coordinates. Save and restore keep the translations from adding
    // up.
    void PaintNativeChildren(HWND topLevel, cairo_t* cr) override {
        for (auto& [hwnd, c] : children_) {
            if (c.top != topLevel || !gtk_widget_get_visible(c.box)) {
                continue;
            }
            GtkAllocation a;
            gtk_widget_get_allocation(c.box, &a);
            cairo_save(cr);
            cairo_translate(cr, a.x, a.y);
            gtk::DrawNativeChild(c.box, cr);
            cairo_restore(cr);
        }
    }

    // Adding an icon may open the display. Modify and remove do not open it, and return false if
    // it never opened.
    bool AddTrayIcon(const TrayIcon& icon) override { return Open() && tray_.Add(icon); }

    bool ModifyTrayIcon(const TrayIcon& icon) override { return opened_ && tray_.Modify(icon); }

    bool RemoveTrayIcon(HWND owner, UINT id) override { return opened_ && tray_.Remove(owner, id); }

    // One menu at a time; this returns false while one is open. The caller then polls
    // PopupMenuResult until it returns a value, which also destroys the menu.
    bool OpenPopupMenu(const std::vector<MenuItem>& items, POINT screen, HWND) override {
        if (!Open() || menu_) {
            return false;
        }
        chosen_ = 0;
        menuClosed_ = false;
        menu_ = BuildMenu(items);
        g_signal_connect(menu_, "deactivate", G_CALLBACK(&OnMenuDeactivate), this);
        // A point, not a pixel: a menu that does not fit on the right ends
        // at x, as the platform's does.
        GdkRectangle at{screen.x, screen.y, 0, 0};
        GdkWindow* root = gdk_get_default_root_window();
        // Menus are opened from the program's own messages, never inside a
        // GTK event handler: the menu gets an event of ours to take its
        // pointer and keyboard grab with. A grab another program still holds
        // (a panel that has not let go of its click yet) is waited out briefly.
        GdkEvent* trigger = gdk_event_new(GDK_BUTTON_RELEASE);
        // A reference is taken on the root because gdk_event_free releases the event's window.
        trigger->button.window = GDK_WINDOW(g_object_ref(root));
        trigger->button.send_event = TRUE;
        trigger->button.time = GDK_CURRENT_TIME;
        trigger->button.x_root = screen.x;
        trigger->button.y_root = screen.y;
        trigger->button.button = 3;
        gdk_event_set_device(trigger, Pointer());
        // Up to 10 tries with 30 ms between them, at most 270 ms of sleep. The loop stops as soon
        // as the menu is visible.
        for (int attempt = 0; attempt < 10 && !gtk_widget_get_visible(menu_); ++attempt) {
            if (attempt) {
                g_usleep(30 * 1000);
            }
            // A refused grab deactivates the menu; that attempt does not end it.
            menuClosed_ = false;
            gtk_menu_popup_at_rect(GTK_MENU(menu_), root, &at, GDK_GRAVITY_NORTH_WEST,
                                   GDK_GRAVITY_NORTH_WEST, trigger);
        }
        gdk_event_free(trigger);
        // On failure menu_ is cleared so the next request can open a menu.
        if (!gtk_widget_get_visible(menu_)) {
            gtk_widget_destroy(menu_);
            menu_ = nullptr;
            return false;
        }
        return true;
    }

    // Returns nullopt while the menu is still open. Once it has closed, the menu is destroyed and
    // chosen_ is returned: 0 when no item was activated. With no menu at all, it returns whatever
    // chosen_ still holds.
    std::optional<UINT> PopupMenuResult() override {
        if (menu_ && !menuClosed_) {
            return std::nullopt;
        }
        if (menu_) {
            gtk_widget_destroy(menu_);
            menu_ = nullptr;
        }
        return chosen_;
    }

    void CancelPopupMenu() override {
        if (menu_ && !menuClosed_) {
            // Cancelling deactivates the menu, so menuClosed_ is set through OnMenuDeactivate.
            gtk_menu_shell_cancel(GTK_MENU_SHELL(menu_));
        }
    }

    // Before GTK opens, this blocks on cv_ until Wake, Open or the timeout, and consumes woken_
    // either way. After GTK opens, it runs one blocking main-loop iteration; the timer makes that
    // iteration return once the timeout passes.
    void Wait(int timeoutMs) override {
        if (!opened_) {
            std::unique_lock lk(mu_);
            if (!woken_) {
                if (timeoutMs < 0) {
                    cv_.wait(lk, [&] { return woken_ || opened_; });
                } else {
                    cv_.wait_for(lk, std::chrono::milliseconds(timeoutMs),
                                 [&] { return woken_ || opened_; });
                }
            }
            woken_ = false;
            return;
        }
        guint timer = 0;
        if (timeoutMs >= 0) {
            // The callback returns G_SOURCE_REMOVE, so the timer fires at most once. A timeout of
            // 0 makes the iteration return almost at once.
            timer = g_timeout_add(
                static_cast<guint>(timeoutMs), [](gpointer) -> gboolean { return G_SOURCE_REMOVE; },
                nullptr);
        }
        g_main_context_iteration(nullptr, TRUE);
        // If another event ended the iteration first, the timer is still pending and is destroyed
        // so it cannot wake a later Wait.
        if (timer) {
            GSource* s = g_main_context_find_source_by_id(nullptr, timer);
            if (s) {
                g_source_destroy(s);
            }
        }
    }

    // Serves both modes of Wait: woken_ and cv_ for the wait before GTK opens, and the
    // main-context wakeup afterwards.
    void Wake() override {
        {
            std::lock_guard lk(mu_);
            woken_ = true;
        }
        cv_.notify_all();
        g_main_context_wakeup(nullptr);
    }

private:
    // A native child's box and the top-level HWND it lives in.
    struct Child {
        GtkWidget* box;
        HWND top;
    };

    // GTK is started at most once. A failure is remembered, so later calls return false without
    // retrying.
    bool Open() {
        if (opened_) {
            return true;
        }
        if (failed_) {
            return false;
        }
        // Limited to X11, which the server-move tracking and OffScreen's X screen rely on.
        gdk_set_allowed_backends("x11");
        const gchar* given = g_get_prgname();
        const std::string name = given != nullptr ? given : "";
        if (!gtk_init_check(nullptr, nullptr)) {
            failed_ = true;
            return false;
        }
        // A program that names itself gets exactly that name as its window class,
        // the one its desktop entry gives; GDK would capitalise it.
        if (!name.empty()) {
            gdk_set_program_class(name.c_str());
        }
        opened_ = true;
        // Wakes a Wait blocked before opening, so it returns and later calls use the main loop.
        cv_.notify_all();
        return true;
    }

    static constexpr size_t kMaxPendingMoves = 64;

    // Indexes this table by CursorShape's numeric value, so its ten names must stay in the enum's
    // order. GDK returns null for a name the cursor theme lacks.
    static GdkCursor* NewCursor(CursorShape shape) {
        static const char* names[] = {"default", "text",      "wait",      "crosshair",   "pointer",
                                      "move",    "ew-resize", "ns-resize", "not-allowed", "none"};
        return gdk_cursor_new_from_name(gdk_display_get_default(), names[static_cast<int>(shape)]);
    }

    static GdkDevice* Pointer() {
        return gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
    }

    // Null for an unknown or layered HWND.
    Native* Get(HWND h) {
        auto it = natives_.find(h);
        return it == natives_.end() ? nullptr : &it->second;
    }

    LayeredWindow* GetLayered(HWND h) {
        auto it = layered_.find(h);
        return it == layered_.end() ? nullptr : it->second.get();
    }

    // Wholly outside the X screen, where X's 16-bit positions cannot put a
    // window and a window manager would pull it back into view.
    static bool OffScreen(const RECT& r) {
        // The root window's size is the X screen. Right and bottom edges are exclusive, so a rect
        // ending at 0 is already off screen.
        GdkWindow* root = gdk_get_default_root_window();
        return r.right <= 0 || r.bottom <= 0 || r.left >= gdk_window_get_width(root) ||
               r.top >= gdk_window_get_height(root);
    }

    static HWND HwndOf(GtkWidget* w) {
        return static_cast<HWND>(g_object_get_data(G_OBJECT(w), "tavrel-hwnd"));
    }

    // SOURCE replaces the pixels rather than blending, so the surface shows exactly as drawn from
    // the origin. Without a surface this returns FALSE and GTK draws as usual.
    static gboolean OnDraw(GtkWidget* w, cairo_t* cr, GtkBackend* self) {
        Native* n = self->Get(HwndOf(w));
        if (!n || !n->surface) {
            return FALSE;
        }
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(cr, n->surface, 0, 0);
        cairo_paint(cr);
        return TRUE;
    }

    static gboolean OnButton(GtkWidget* w, GdkEventButton* e, GtkBackend* self) {
        // GDK also reports double and triple presses as their own event types; these are
        // swallowed.
        if (e->type != GDK_BUTTON_PRESS && e->type != GDK_BUTTON_RELEASE) {
            return TRUE;  // the layer finds double clicks itself
        }
        Button b = ButtonOf(e->button);
        if (b == Button::None) {
            return TRUE;
        }
        bool down = e->type == GDK_BUTTON_PRESS;
        // The left press state and its time are kept for BeginMoveDrag.
        if (b == Button::Left) {
            self->leftDown_ = down;
            if (down) {
                self->pressTime_ = e->time;
            }
        }
        if (auto* sink = GetEventSink()) {
            // Root (screen) coordinates are sent; the last field, 0, is a wheel delta, which only
            // scroll events fill in.
            sink->OnPointer(HwndOf(w),
                            {down ? PointerKind::Down : PointerKind::Up,
                             b,
                             {static_cast<LONG>(e->x_root), static_cast<LONG>(e->y_root)},
                             0});
        }
        return TRUE;
    }

    static gboolean OnMotion(GtkWidget* w, GdkEventMotion* e, GtkBackend* self) {
        auto* sink = GetEventSink();
        if (!sink) {
            return TRUE;
        }
        POINT p{static_cast<LONG>(e->x_root), static_cast<LONG>(e->y_root)};
        // An Up is sent before the Move, so the layer never sees a left press without a release.
        if (self->leftDown_ && !(e->state & GDK_BUTTON1_MASK)) {
            // The release went elsewhere (a grab of the desktop's).
            self->leftDown_ = false;
            sink->OnPointer(HwndOf(w), {PointerKind::Up, Button::Left, p, 0});
        }
        sink->OnPointer(HwndOf(w), {PointerKind::Move, Button::None, p, 0});
        return TRUE;
    }

    // Scrolling is reported as 120 per notch. Up gives 120 and down gives -120, and a smooth
    // delta_y is negated and scaled: 1.0 gives -120, 0.5 gives -60.
    static gboolean OnScroll(GtkWidget* w, GdkEventScroll* e, GtkBackend*) {
        int delta = 0;
        if (e->direction == GDK_SCROLL_UP) {
            delta = 120;
        } else if (e->direction == GDK_SCROLL_DOWN) {
            delta = -120;
        } else if (e->direction == GDK_SCROLL_SMOOTH) {
            delta = static_cast<int>(-e->delta_y * 120);
        }
        // Left and right scrolls, and smooth deltas under 1/120 that truncate to 0, are dropped.
        if (auto* sink = GetEventSink(); sink && delta) {
            sink->OnPointer(HwndOf(w),
                            {PointerKind::Wheel,
                             Button::None,
                             {static_cast<LONG>(e->x_root), static_cast<LONG>(e->y_root)},
                             delta});
        }
        return TRUE;
    }

    static gboolean OnKey(GtkWidget* w, GdkEventKey* e, GtkBackend*) {
        // Keys of a focused web view go to it through the program's loop.
        switch (gtk::InterceptKey(w, e)) {
            case gtk::KeyRoute::View:
                return TRUE;
            case gtk::KeyRoute::Gtk:
                return FALSE;
            case gtk::KeyRoute::Window:
                break;
        }
        // A key with no virtual key returns FALSE, so GTK's default handling still sees it. The
        // third argument to the sink tells whether Alt (MOD1) is held.
        UINT vk = VirtualKey(e->keyval);
        if (auto* sink = GetEventSink(); sink && vk) {
            sink->OnKey(vk, e->type == GDK_KEY_PRESS, (e->state & GDK_MOD1_MASK) != 0);
        }
        return vk != 0;
    }

    static gboolean OnDelete(GtkWidget* w, GdkEvent*, GtkBackend*) {
        if (auto* sink = GetEventSink()) {
            sink->OnCloseRequest(HwndOf(w));
        }
        // Returning TRUE keeps GTK from destroying the window.
        return TRUE;  // the program decides
    }

    // Where the X server put a window: our own requests come back here in
    // order; anything else is the desktop's doing.
    static void OnServerMove(GtkWidget* w, int x, int y, void* data) {
        auto* self = static_cast<GtkBackend*>(data);
        Native* n = self->Get(HwndOf(w));
        if (!n || (x == n->serverPos.x && y == n->serverPos.y)) {
            return;  // not a move: a new size or stacking order
        }
        n->serverPos = {x, y};
        auto& pending = n->pendingMoves;
        // With pending [(10,10), (20,20), (30,30)] and a report of (20,20), the first two are
        // erased and (30,30) stays pending.
        auto echo = std::find_if(pending.begin(), pending.end(),
                                 [&](const POINT& p) { return p.x == x && p.y == y; });
        if (echo != pending.end()) {
            // One of ours; the ones asked before it were merged into it.
            pending.erase(pending.begin(), echo + 1);
            return;
        }
        // An unknown position means the desktop moved the window, and all our earlier requests are
        // dropped as superseded.
        pending.clear();
        if (x == n->rect.left && y == n->rect.top) {
            return;  // where we placed it before showing it
        }
        // Only a visible window takes the new origin, keeping its size, and is reported. A hidden
        // one keeps its rect.
        if (gtk_widget_get_visible(w)) {
            int width = n->rect.right - n->rect.left;
            int height = n->rect.bottom - n->rect.top;
            n->rect = {x, y, x + width, y + height};
            if (auto* sink = GetEventSink()) {
                sink->OnMovedByDesktop(n->hwnd, {x, y});
            }
        }
    }

    static gboolean OnState(GtkWidget* w, GdkEventWindowState* e, GtkBackend*) {
        // Only changes of the iconified bit are reported. Returning FALSE lets other handlers run.
        if (e->changed_mask & GDK_WINDOW_STATE_ICONIFIED) {
            if (auto* sink = GetEventSink()) {
                sink->OnMinimizedByDesktop(HwndOf(w),
                                           (e->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0);
            }
        }
        return FALSE;
    }

    // Only activation is reported here; no handler is connected for losing focus.
    static gboolean OnFocus(GtkWidget* w, GdkEvent*, GtkBackend*) {
        if (auto* sink = GetEventSink()) {
            sink->OnActivatedByDesktop(HwndOf(w), true);
        }
        return FALSE;
    }

    static void OnRealize(GtkWidget* w, GtkBackend* self) {
        Native* n = self->Get(HwndOf(w));
        GdkWindow* gw = gtk_widget_get_window(w);
        if (!n || !gw) {
            return;
        }
        // From now on, positions the X server gives this window come to OnServerMove.
        WatchServerMoves(w, &OnServerMove, self);
        // The cursor set before this window existed.
        if (GdkCursor* c = NewCursor(self->cursor_)) {
            gdk_window_set_cursor(gw, c);
            g_object_unref(c);
        }
    }

    // Builds the menu recursively for submenus. Only leaf items carry an id and an "activate"
    // handler; an item with a submenu reports nothing itself.
    GtkWidget* BuildMenu(const std::vector<MenuItem>& items) {
        GtkWidget* menu = gtk_menu_new();
        for (const auto& it : items) {
            GtkWidget* mi;
            if (it.separator) {
                mi = gtk_separator_menu_item_new();
            } else {
                std::string label = platform::ToUtf8(it.text);
                // "&x" marks a mnemonic here as "_x" there.
                std::string gtkLabel;
                // "&&" becomes a literal "&", "&x" becomes "_x", and "_" is doubled so it is not
                // read as a mnemonic. "Save && &Quit_now" becomes "Save & _Quit__now".
                for (size_t i = 0; i < label.size(); ++i) {
                    if (label[i] == '&' && i + 1 < label.size() && label[i + 1] == '&') {
                        gtkLabel += '&';
                        ++i;
                    } else if (label[i] == '&') {
                        gtkLabel += '_';
                    } else if (label[i] == '_') {
                        gtkLabel += "__";
                    } else {
                        gtkLabel += label[i];
                    }
                }
                // Checked items become check menu items shown active; unchecked ones are plain
                // items.
                mi = it.checked ? gtk_check_menu_item_new_with_mnemonic(gtkLabel.c_str())
                                : gtk_menu_item_new_with_mnemonic(gtkLabel.c_str());
                if (it.checked) {
                    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(mi), TRUE);
                }
                gtk_widget_set_sensitive(mi, !it.disabled);
                if (!it.submenu.empty()) {
                    gtk_menu_item_set_submenu(GTK_MENU_ITEM(mi), BuildMenu(it.submenu));
                } else {
                    g_object_set_data(G_OBJECT(mi), "tavrel-id",
                                      GUINT_TO_POINTER(static_cast<guint>(it.id)));
                    g_signal_connect(mi, "activate", G_CALLBACK(&OnMenuItem), this);
                }
            }
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), mi);
            gtk_widget_show(mi);
        }
        return menu;
    }

    static void OnMenuItem(GtkMenuItem* mi, GtkBackend* self) {
        // Stores the activated leaf's id. OpenPopupMenu reset chosen_ to 0, so it stays 0 if no
        // item is activated.
        self->chosen_ = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(mi), "tavrel-id"));
    }

    // The chosen item's "activate" follows the menu's "deactivate" within the
    // same event, so the result is whole when the menu loop looks again. Set
    // at once, not later: a request for the next menu that arrives meanwhile
    // must find this one finished, not still open.
    static void OnMenuDeactivate(GtkMenuShell*, GtkBackend* self) { self->menuClosed_ = true; }

    bool opened_ = false;
    bool failed_ = false;
    // Cleared by a release, by motion without button 1 held, or by BeginMoveDrag handing the press
    // to the desktop.
    bool leftDown_ = false;
    // The time of the last left press, which BeginMoveDrag passes to the window manager.
    guint32 pressTime_ = GDK_CURRENT_TIME;
    // The last shape asked for, applied to each window as it is realized.
    CursorShape cursor_ = CursorShape::Arrow;
    UINT chosen_ = 0;
    GtkWidget* menu_ = nullptr;  // the open popup menu
    // Set by the menu's "deactivate" and reset before every popup attempt.
    bool menuClosed_ = false;
    std::map<HWND, Native> natives_;
    std::map<HWND, std::unique_ptr<LayeredWindow>> layered_;
    std::map<HWND, Child> children_;
    Tray tray_;
    // mu_ guards woken_; cv_ carries Wake and Open to a Wait made before GTK opens.
    std::mutex mu_;
    std::condition_variable cv_;
    bool woken_ = false;
};

}  // namespace

// The new backend has no display open until its first call that needs one.
Backend* Create() {
    return new GtkBackend();
}

// The base name of the /proc/self/exe link. "tavrel" is used when the link cannot be read or its
// base name is empty or "/".
std::string ExecutableName() {
    gchar* exe = g_file_read_link("/proc/self/exe", nullptr);
    gchar* base = exe ? g_path_get_basename(exe) : nullptr;
    std::string name = base && *base && std::strcmp(base, "/") != 0 ? base : "tavrel";
    g_free(base);
    g_free(exe);
    return name;
}

}  // namespace platform::backend::gtk
