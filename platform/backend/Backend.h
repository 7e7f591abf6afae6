#pragma once
// The seam between the window manager (platform/user) and a display backend.
//
// The window manager owns every window, queue and surface; a backend only
// shows what it is told and reports what the user does. Top-level windows
// that are shown get a native counterpart, named by the HWND itself. Calls
// into a backend are made on the thread that owns the native window (the
// display thread); Wake() may be called from any thread.
#include <cairo.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/api/types.h"

namespace platform::backend {

struct Monitor {
    RECT bounds;
    RECT work;
    bool primary;
};

enum class Button { None, Left, Right, Middle };
enum class PointerKind { Move, Down, Up, Wheel };

struct PointerEvent {
    PointerKind kind;
    Button button;
    POINT screen;
    int wheelDelta;  // multiples of 120 for Wheel
};

enum class CursorShape { Arrow, IBeam, Wait, Cross, Hand, SizeAll, SizeWE, SizeNS, No, Hidden };

enum class ShowMode { Hide, Show, ShowNoActivate, Minimize, Restore };

struct NativeWindowParams {
    HWND hwnd;
    HWND owner;  // transient-for, may be null
    RECT rect;   // screen coordinates
    std::u16string title;
    bool layered;     // per-pixel alpha, click-through, never focused
    bool toolWindow;  // no taskbar entry
    bool topmost;
};

struct TrayIcon {
    HWND owner;
    UINT id;
    UINT callbackMessage;    // 0: the owner asked for no callback
    cairo_surface_t* image;  // ARGB32, may be null; the backend copies it
    std::u16string tip;
    // The same picture at other sizes, for hosts that draw it larger; copied too.
    std::vector<cairo_surface_t*> otherSizes;
};

struct MenuItem {
    UINT id;  // 0 with a separator or a submenu
    std::u16string text;
    bool separator;
    bool disabled;
    bool checked;
    std::vector<MenuItem> submenu;
};

// Events a backend reports; implemented by the window manager. A backend may
// call these from its display thread; the headless one from the test thread.
class EventSink {
public:
    virtual ~EventSink() = default;
    // target: the top-level window under the pointer as the backend knows it,
    // or null to let the window manager find it from the position.
    virtual void OnPointer(HWND target, const PointerEvent& event) = 0;
    // A key went down or up in the focused window (a virtual-key code).
    virtual void OnKey(UINT vk, bool down, bool alt) = 0;
    virtual void OnCloseRequest(HWND hwnd) = 0;
    // The window was moved or minimised/restored by the desktop, not by us.
    virtual void OnMovedByDesktop(HWND hwnd, POINT topLeft) = 0;
    virtual void OnMinimizedByDesktop(HWND hwnd, bool minimized) = 0;
    virtual void OnActivatedByDesktop(HWND hwnd, bool active) = 0;
    // A tray icon event: the mouse message (WM_LBUTTONUP...) for the icon, and
    // where the pointer was as the tray host tells it (screen coordinates).
    virtual void OnTrayEvent(HWND owner, UINT id, UINT callbackMessage, UINT mouseMessage,
                             POINT screen) = 0;
};

// ---- Web views --------------------------------------------------------------
// A web page shown in a native child window. The control that owns a view
// (platform/webbrowser) turns these calls into the browser's interfaces; the
// GTK backend shows WebKitGTK's web view, the headless one a stand-in.

// A value crossing between the program and a page's script.
struct ScriptValue {
    enum class Kind { Undefined, Null, Boolean, Number, String, Object };
    Kind kind = Kind::Undefined;
    bool boolean = false;
    double number = 0;
    std::u16string string;
};

// A page's use of window.external: a member is first looked up by name, then
// invoked by the identifier the lookup gave.
struct ExternalCall {
    enum class Kind { Lookup, Invoke };
    Kind kind = Kind::Lookup;
    std::u16string name;            // Lookup
    LONG id = 0;                    // Invoke
    std::vector<ScriptValue> args;  // Invoke, in the script's order
};

struct ExternalAnswer {
    bool ok = false;    // the name is known / the call succeeded; otherwise a script error
    LONG id = 0;        // Lookup
    ScriptValue value;  // Invoke
};

// Answers one external call, once; may be called after OnExternalCall returned.
using ExternalReply = std::function<void(const ExternalAnswer&)>;

enum class ReadyState { Uninitialized, Loading, Interactive, Complete };

// What a view reports, on the display thread; implemented by its owner.
class WebViewClient {
public:
    virtual ~WebViewClient() = default;
    // A document finished loading: the top document (frame 0) or that of a
    // frame inside it (a number of its own). Once per document.
    virtual void OnDocumentComplete(int frame, const std::u16string& url) = 0;
    // Loading the top document failed: an HTTP status or an INET_E_ code.
    // The view shows nothing for it on its own (see ShowError).
    virtual void OnLoadFailed(const std::u16string& url, LONG status) = 0;
    // The page asked for a new window (a link with a target, window.open);
    // the view makes none.
    virtual void OnNewWindow(const std::u16string& url, const std::u16string& referrer,
                             bool userGesture) = 0;
    virtual void OnTitleChanged(const std::u16string& title) = 0;
    virtual void OnExternalCall(ExternalCall call, ExternalReply reply) = 0;
    // Input for the view, held back until DeliverInput gives it the same
    // message: window coordinates of the view's window for mouse messages.
    virtual void OnInput(UINT message, WPARAM wParam, LPARAM lParam) = 0;
};

struct WebViewSettings {
    bool contextMenu = true;
    bool scrollbars = true;
    bool silent = false;  // no dialogs, the page's alert/confirm/prompt included
};

class WebView {
public:
    virtual ~WebView() = default;
    virtual void Navigate(const std::u16string& url) = 0;
    virtual void Reload() = 0;
    virtual std::u16string Url() = 0;
    // Of the top document; Uninitialized before the first one.
    virtual ReadyState State() = 0;
    virtual void Apply(const WebViewSettings& settings) = 0;
    // Shows the view's own page for a load that failed.
    virtual void ShowError(const std::u16string& url, LONG status) = 0;
    // The top document's global function `name` (case-sensitive): whether it
    // exists, and calling it with `args` (ok: it returned without throwing).
    // The answers come later, on the display thread; false ones when the view
    // goes first.
    virtual void FindFunction(const std::u16string& name, std::function<void(bool found)> done) = 0;
    virtual void CallFunction(const std::u16string& name, const std::vector<ScriptValue>& args,
                              std::function<void(bool ok, const ScriptValue& result)> done) = 0;
    // Hands the view the input it reported with this message (the oldest such);
    // false when it holds none.
    virtual bool DeliverInput(UINT message, WPARAM wParam) = 0;
    // Paints what the view shows, at its own size, with (0, 0) at the origin of `cr`.
    virtual bool Draw(cairo_t* cr) = 0;
};

class Backend {
public:
    virtual ~Backend() = default;
    virtual const char* Name() const = 0;

    // Screen and pointer. The display opens lazily on the first call that
    // needs it; a run that shows nothing never opens it.
    virtual std::vector<Monitor> Monitors() = 0;
    virtual POINT PointerPosition() = 0;
    virtual void SetPointerPosition(POINT screen) = 0;
    virtual void SetCursorShape(CursorShape shape) = 0;
    virtual void GrabPointer(HWND topLevel) = 0;
    virtual void UngrabPointer() = 0;
    // Lets the desktop move the window with the pointer (a caption drag).
    // False: the backend cannot, and the window manager moves it itself.
    virtual bool BeginMoveDrag(HWND topLevel, POINT screen) = 0;

    // Native top-level windows.
    virtual bool CreateWindow(const NativeWindowParams& params) = 0;
    virtual void DestroyWindow(HWND hwnd) = 0;
    virtual void SetWindowRect(HWND hwnd, const RECT& screenRect) = 0;
    virtual void ShowWindow(HWND hwnd, ShowMode mode) = 0;
    virtual void SetTitle(HWND hwnd, std::u16string_view title) = 0;
    // The pictures the desktop shows for the window (task bar, window switcher),
    // one per size, ARGB32; empty: none. The backend copies them.
    virtual void SetWindowIcon(HWND hwnd, const std::vector<cairo_surface_t*>& images) = 0;
    virtual void Activate(HWND hwnd) = 0;
    // Shows `area` (window coordinates) of the window's 32-bit backing surface.
    virtual void Present(HWND hwnd, cairo_surface_t* surface, const RECT& area) = 0;
    // Layered windows: the whole image with its alpha, scaled by `opacity`.
    virtual void PresentLayered(HWND hwnd, cairo_surface_t* image, BYTE opacity) = 0;

    // Native child controls (the web view) placed over a top-level window.
    virtual void* CreateNativeChild(HWND topLevel, HWND child, const RECT& rectInTop) = 0;
    virtual void SetNativeChildRect(HWND child, const RECT& rectInTop, bool visible) = 0;
    virtual void DestroyNativeChild(HWND child) = 0;
    // A web view filling the native child of `child`; null when there is none.
    virtual std::unique_ptr<WebView> CreateWebView(HWND child, WebViewClient* client) = 0;
    // Paints every shown native child of a top-level window where it sits
    // (window coordinates): what PrintWindow adds to the backing surface.
    virtual void PaintNativeChildren(HWND topLevel, cairo_t* cr) = 0;

    // Tray icons and popup menus.
    virtual bool AddTrayIcon(const TrayIcon& icon) = 0;
    virtual bool ModifyTrayIcon(const TrayIcon& icon) = 0;
    virtual bool RemoveTrayIcon(HWND owner, UINT id) = 0;
    // A popup menu, one at a time: it opens at `screen` with the pointer and
    // keyboard grabbed (false when it could not), and the window manager runs
    // its own nested loop until the result is there, so that the program's
    // timers and messages go on meanwhile.
    virtual bool OpenPopupMenu(const std::vector<MenuItem>& items, POINT screen, HWND owner) = 0;
    // The chosen id once the menu has closed, 0 when it was dismissed;
    // nullopt while it is open.
    virtual std::optional<UINT> PopupMenuResult() = 0;
    // Closes the open menu as dismissed.
    virtual void CancelPopupMenu() = 0;

    // Waiting on the display thread: returns on a backend event, a Wake()
    // from any thread (remembered when nobody waits), or after timeoutMs
    // (negative: no limit).
    virtual void Wait(int timeoutMs) = 0;
    virtual void Wake() = 0;
};

// The backend of this process, chosen by TAVREL_BACKEND ("headless" or "gtk");
// made on first use, which opens no display yet.
Backend& Get();
void SetEventSink(EventSink* sink);
EventSink* GetEventSink();

}  // namespace platform::backend
