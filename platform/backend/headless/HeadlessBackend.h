#pragma once
// The in-memory display: nothing is shown, everything is recorded for tests.
#include <condition_variable>
#include <map>
#include <mutex>

#include "platform/backend/Backend.h"

namespace platform::backend::headless {

// Record of one native child, kept in HeadlessBackend::children under the child's own HWND;
// CreateNativeChild starts it shown.
struct NativeChild {
    HWND top = nullptr;
    RECT rect{};  // in the top-level window
    bool shown = true;
};

class StandInView;

// Pictures kept by reference; nobody draws into them after handing them over.
struct Images {
    std::vector<cairo_surface_t*> list;
    Images() = default;
    explicit Images(const std::vector<cairo_surface_t*>& images);
    // A copy is built through the list constructor, so it is set up exactly as an Images made from
    // the same surfaces.
    Images(const Images& other) : Images(other.list) {}
    Images& operator=(const Images& other);
    ~Images();
};

struct NativeWindow {
    RECT rect{};
    Images icons;
    std::u16string title;
    bool shown = false;
    bool minimized = false;
    bool layered = false;
    int presents = 0;
    int activations = 0;  // how often the window manager asked to activate it
    BYTE opacity = 255;
};

class HeadlessBackend : public Backend {
public:
    HeadlessBackend();
    const char* Name() const override { return "headless"; }

    std::vector<Monitor> Monitors() override;
    POINT PointerPosition() override;
    void SetPointerPosition(POINT screen) override;
    void SetCursorShape(CursorShape shape) override;
    void GrabPointer(HWND topLevel) override;
    void UngrabPointer() override;
    // Always false: this backend never starts a move drag itself.
    bool BeginMoveDrag(HWND, POINT) override { return false; }

    bool CreateWindow(const NativeWindowParams& params) override;
    void DestroyWindow(HWND hwnd) override;
    void SetWindowRect(HWND hwnd, const RECT& screenRect) override;
    void ShowWindow(HWND hwnd, ShowMode mode) override;
    void SetTitle(HWND hwnd, std::u16string_view title) override;
    void SetWindowIcon(HWND hwnd, const std::vector<cairo_surface_t*>& images) override;
    void Activate(HWND hwnd) override;
    void Present(HWND hwnd, cairo_surface_t* surface, const RECT& area) override;
    void PresentLayered(HWND hwnd, cairo_surface_t* image, BYTE opacity) override;

    void* CreateNativeChild(HWND topLevel, HWND child, const RECT& rectInTop) override;
    void SetNativeChildRect(HWND child, const RECT& rectInTop, bool visible) override;
    void DestroyNativeChild(HWND child) override;
    std::unique_ptr<WebView> CreateWebView(HWND child, WebViewClient* client) override;
    void PaintNativeChildren(HWND topLevel, cairo_t* cr) override;

    bool AddTrayIcon(const TrayIcon& icon) override;
    bool ModifyTrayIcon(const TrayIcon& icon) override;
    bool RemoveTrayIcon(HWND owner, UINT id) override;
    bool OpenPopupMenu(const std::vector<MenuItem>& items, POINT screen, HWND owner) override;
    std::optional<UINT> PopupMenuResult() override;
    void CancelPopupMenu() override;

    void Wait(int timeoutMs) override;
    void Wake() override;

    // For the test interface.
    std::mutex mu;
    std::vector<Monitor> monitors;
    POINT pointer{0, 0};
    CursorShape cursor = CursorShape::Arrow;
    bool grabbed = false;
    std::map<HWND, NativeWindow> windows;
    std::vector<TrayIcon> trayIcons;
    // Tray images are keyed by owner window and icon id, the same pair that RemoveTrayIcon takes.
    std::map<std::pair<HWND, UINT>, Images> trayImages;
    UINT menuChoice = 0;
    std::vector<MenuItem> lastMenu;
    // Filled by CreateNativeChild and emptied by DestroyNativeChild; entries are looked up by the
    // child's HWND.
    std::map<HWND, NativeChild> children;
    // Non-owning: each StandInView is owned by the unique_ptr that CreateWebView returns, and it
    // erases its own entry here when destroyed.
    std::map<HWND, StandInView*> views;  // by native child
    POINT lastMenuAt{};
    bool holdMenus = false;
    std::optional<UINT> openMenuResult;  // nullopt: the open menu waits
    bool menuOpen = false;

private:
    std::condition_variable cv_;
    bool woken_ = false;
};

HeadlessBackend& Instance();

}  // namespace platform::backend::headless
