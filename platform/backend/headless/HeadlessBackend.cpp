// The in-memory display backend and its test interface.
#include "platform/backend/headless/HeadlessBackend.h"

#include <algorithm>
#include <chrono>

#include "platform/backend/headless/Headless.h"
#include "platform/user/WindowManager.h"

namespace platform::backend::headless {

// Each non-null surface gets its own reference, which the destructor releases; null surfaces are
// dropped, so list holds no nulls.
Images::Images(const std::vector<cairo_surface_t*>& images) {
    for (cairo_surface_t* s : images) {
        if (s) {
            list.push_back(cairo_surface_reference(s));
        }
    }
}

// Copy-and-swap: the copy references other's surfaces first, then the swap hands the old list to
// copy, whose destructor releases it.
Images& Images::operator=(const Images& other) {
    if (this != &other) {
        Images copy(other.list);
        std::swap(list, copy.list);
    }
    return *this;
}

Images::~Images() {
    for (cairo_surface_t* s : list) {
        cairo_surface_destroy(s);
    }
}

namespace {
// The icon's own picture always comes first, followed by its other sizes; with no own image the
// result is empty even if otherSizes is filled.
std::vector<cairo_surface_t*> TrayPictures(const TrayIcon& icon) {
    std::vector<cairo_surface_t*> all;
    if (icon.image) {
        all.push_back(icon.image);
        all.insert(all.end(), icon.otherSizes.begin(), icon.otherSizes.end());
    }
    return all;
}
}  // namespace

HeadlessBackend::HeadlessBackend() {
    // The default screen matches SetScreen(1920, 1080): the work area leaves a 40-pixel bar at the
    // bottom.
    monitors.push_back({{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true});
}

HeadlessBackend& Instance() {
    // The reference dynamic_cast throws std::bad_cast when the installed backend is not this one.
    return dynamic_cast<HeadlessBackend&>(Get());
}

std::vector<Monitor> HeadlessBackend::Monitors() {
    std::lock_guard lk(mu);
    return monitors;
}

POINT HeadlessBackend::PointerPosition() {
    std::lock_guard lk(mu);
    return pointer;
}

void HeadlessBackend::SetPointerPosition(POINT screen) {
    std::lock_guard lk(mu);
    pointer = screen;
}

void HeadlessBackend::SetCursorShape(CursorShape shape) {
    std::lock_guard lk(mu);
    cursor = shape;
}

void HeadlessBackend::GrabPointer(HWND) {
    std::lock_guard lk(mu);
    grabbed = true;
}

void HeadlessBackend::UngrabPointer() {
    std::lock_guard lk(mu);
    grabbed = false;
}

bool HeadlessBackend::CreateWindow(const NativeWindowParams& p) {
    std::lock_guard lk(mu);
    NativeWindow w;
    w.rect = p.rect;
    w.title = p.title;
    w.layered = p.layered;
    // A second create for the same hwnd replaces the record, resetting its counters, icons and
    // shown state.
    windows[p.hwnd] = w;
    return true;
}

void HeadlessBackend::DestroyWindow(HWND hwnd) {
    std::lock_guard lk(mu);
    windows.erase(hwnd);
}

void HeadlessBackend::SetWindowRect(HWND hwnd, const RECT& r) {
    std::lock_guard lk(mu);
    auto it = windows.find(hwnd);
    if (it != windows.end()) {
        it->second.rect = r;
    }
}

void HeadlessBackend::ShowWindow(HWND hwnd, ShowMode mode) {
    std::lock_guard lk(mu);
    auto it = windows.find(hwnd);
    if (it == windows.end()) {
        return;
    }
    // Show does not clear minimized and Minimize leaves shown true; only Restore clears minimized.
    switch (mode) {
        case ShowMode::Hide:
            it->second.shown = false;
            break;
        case ShowMode::Show:
        case ShowMode::ShowNoActivate:
            it->second.shown = true;
            break;
        case ShowMode::Minimize:
            it->second.shown = true;
            it->second.minimized = true;
            break;
        case ShowMode::Restore:
            it->second.shown = true;
            it->second.minimized = false;
            break;
    }
}

void HeadlessBackend::SetTitle(HWND hwnd, std::u16string_view title) {
    std::lock_guard lk(mu);
    auto it = windows.find(hwnd);
    if (it != windows.end()) {
        it->second.title = std::u16string(title);
    }
}

void HeadlessBackend::SetWindowIcon(HWND hwnd, const std::vector<cairo_surface_t*>& images) {
    std::lock_guard lk(mu);
    auto it = windows.find(hwnd);
    if (it != windows.end()) {
        it->second.icons = Images(images);
    }
}

void HeadlessBackend::Activate(HWND hwnd) {
    std::lock_guard lk(mu);
    auto it = windows.find(hwnd);
    if (it != windows.end()) {
        ++it->second.activations;
    }
}

// The pixels are ignored; only the count of presents is kept.
void HeadlessBackend::Present(HWND hwnd, cairo_surface_t*, const RECT&) {
    std::lock_guard lk(mu);
    auto it = windows.find(hwnd);
    if (it != windows.end()) {
        ++it->second.presents;
    }
}

void HeadlessBackend::PresentLayered(HWND hwnd, cairo_surface_t*, BYTE opacity) {
    std::lock_guard lk(mu);
    auto it = windows.find(hwnd);
    if (it != windows.end()) {
        ++it->second.presents;
        it->second.opacity = opacity;
    }
}

// A second icon with the same owner and id is refused.
bool HeadlessBackend::AddTrayIcon(const TrayIcon& icon) {
    std::lock_guard lk(mu);
    for (auto& t : trayIcons) {
        if (t.owner == icon.owner && t.id == icon.id) {
            return false;
        }
    }
    // Pictures are referenced into trayImages under (owner, id), and the stored copy's pointers
    // are cleared so that TrayIcons() never hands out surfaces nobody references.
    trayImages[{icon.owner, icon.id}] = Images(TrayPictures(icon));
    trayIcons.push_back(icon);
    trayIcons.back().image = nullptr;  // the pixels are kept apart
    trayIcons.back().otherSizes.clear();
    return true;
}

bool HeadlessBackend::ModifyTrayIcon(const TrayIcon& icon) {
    std::lock_guard lk(mu);
    for (auto& t : trayIcons) {
        if (t.owner == icon.owner && t.id == icon.id) {
            // The whole record is replaced, callbackMessage included, and the old pictures are
            // released by the Images assignment. An unknown icon adds nothing.
            t = icon;
            t.image = nullptr;
            t.otherSizes.clear();
            trayImages[{icon.owner, icon.id}] = Images(TrayPictures(icon));
            return true;
        }
    }
    return false;
}

bool HeadlessBackend::RemoveTrayIcon(HWND owner, UINT id) {
    std::lock_guard lk(mu);
    // Every matching record is erased; erasing the trayImages entry releases its surface
    // references.
    auto n =
        std::erase_if(trayIcons, [&](const TrayIcon& t) { return t.owner == owner && t.id == id; });
    trayImages.erase({owner, id});
    return n > 0;
}

bool HeadlessBackend::OpenPopupMenu(const std::vector<MenuItem>& items, POINT screen, HWND) {
    std::lock_guard lk(mu);
    // Only one menu can be open at a time; a second open fails until PopupMenuResult has returned
    // the first one's result.
    if (menuOpen) {
        return false;
    }
    lastMenu = items;
    lastMenuAt = screen;
    menuOpen = true;
    openMenuResult.reset();
    // Without holding, the menu has its result at once: the scripted menuChoice, with 0 meaning
    // dismissed.
    if (!holdMenus) {
        openMenuResult = menuChoice;
    }
    return true;
}

std::optional<UINT> HeadlessBackend::PopupMenuResult() {
    std::lock_guard lk(mu);
    // Reading a present result is what closes the menu; while no result exists this returns
    // nullopt and the menu stays open.
    if (menuOpen && openMenuResult) {
        menuOpen = false;
    }
    return openMenuResult;
}

void HeadlessBackend::CancelPopupMenu() {
    std::lock_guard lk(mu);
    // Cancelling only counts while no result is pending; it then dismisses with 0 and wakes a
    // waiting loop.
    if (menuOpen && !openMenuResult) {
        openMenuResult = 0;
        woken_ = true;
        cv_.notify_all();
    }
}

// woken_ is consumed here, so a Wake before Wait makes it return at once, and several Wakes
// collapse into one return. A negative timeout waits without limit.
void HeadlessBackend::Wait(int timeoutMs) {
    std::unique_lock lk(mu);
    if (!woken_) {
        if (timeoutMs < 0) {
            cv_.wait(lk, [&] { return woken_; });
        } else {
            cv_.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] { return woken_; });
        }
    }
    woken_ = false;
}

void HeadlessBackend::Wake() {
    std::lock_guard lk(mu);
    woken_ = true;
    cv_.notify_all();
}

}  // namespace platform::backend::headless

namespace platform::headless {
using backend::headless::Instance;

namespace {
void Inject(backend::PointerKind kind, backend::Button button, int x, int y, int delta = 0) {
    // The pointer position is set before the event is delivered, so a handler's GetCursorPos
    // already sees the new point. With no sink, only the pointer moves.
    platform::user::EnsureSystemClasses();
    Instance().SetPointerPosition({x, y});
    if (auto* sink = backend::GetEventSink()) {
        sink->OnPointer(nullptr, {kind, button, {x, y}, delta});
    }
}
}  // namespace

void SetScreen(int width, int height) {
    // Example: 800 × 600 gives a work area of (0, 0, 800, 560).
    SetMonitors({{{0, 0, width, height}, {0, 0, width, height - 40}, true}});
}

void SetMonitors(const std::vector<backend::Monitor>& monitors) {
    std::lock_guard lk(Instance().mu);
    Instance().monitors = monitors;
}

void SetPointer(int x, int y) {
    Instance().SetPointerPosition({x, y});
}

void MouseMove(int x, int y) {
    Inject(backend::PointerKind::Move, backend::Button::None, x, y);
}
void MouseDown(int x, int y, backend::Button button) {
    Inject(backend::PointerKind::Down, button, x, y);
}
void MouseUp(int x, int y, backend::Button button) {
    Inject(backend::PointerKind::Up, button, x, y);
}
void Wheel(int x, int y, int delta) {
    Inject(backend::PointerKind::Wheel, backend::Button::None, x, y, delta);
}

void KeyPress(UINT vk, bool alt) {
    platform::user::EnsureSystemClasses();
    if (auto* sink = backend::GetEventSink()) {
        // Down and up are sent back to back with the same alt state.
        sink->OnKey(vk, true, alt);
        sink->OnKey(vk, false, alt);
    }
}

void ReportActivated(HWND hwnd) {
    platform::user::EnsureSystemClasses();
    if (auto* sink = backend::GetEventSink()) {
        sink->OnActivatedByDesktop(hwnd, true);
    }
}

void RequestClose(HWND hwnd) {
    platform::user::EnsureSystemClasses();
    if (auto* sink = backend::GetEventSink()) {
        sink->OnCloseRequest(hwnd);
    }
}

std::optional<std::uint32_t> Pixel(HWND hwnd, int x, int y) {
    using namespace platform::user;
    // This reads the window manager's state, so it holds that lock rather than the backend's and
    // uses the Locked helpers.
    std::lock_guard lk(S().mu);
    auto win = FindLocked(hwnd);
    if (!win) {
        return std::nullopt;
    }
    auto root = FindLocked(RootLocked(hwnd));
    if (!root) {
        return std::nullopt;
    }
    POINT origin{};
    // origin is the client's offset in the root surface. Example: a client at (10, 20) in its root
    // with x = 5, y = 5 reads root pixel (15, 25).
    VisibleClientInRootLocked(*win, &origin);
    cairo_surface_t* s = root->surface;
    if ((root->exStyle & WS_EX_LAYERED) && root->layeredImage) {
        s = root->layeredImage;  // a layered window shows only its given picture
    }
    if (!s) {
        return std::nullopt;
    }
    int sx = x + origin.x;
    int sy = y + origin.y;
    if (sx < 0 || sy < 0 || sx >= cairo_image_surface_get_width(s) ||
        sy >= cairo_image_surface_get_height(s)) {
        return std::nullopt;
    }
    // Flushing first puts pending drawing into memory; rows are found by stride, which may exceed
    // width × 4.
    cairo_surface_flush(s);
    const auto* row = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(s) +
                                                             static_cast<size_t>(sy) *
                                                                 cairo_image_surface_get_stride(s));
    return row[sx];
}

std::optional<COLORREF> PixelColor(HWND hwnd, int x, int y) {
    auto p = Pixel(hwnd, x, y);
    if (!p) {
        return std::nullopt;
    }
    // Alpha is dropped and the bytes reordered. Example: 0xFF112233 gives RGB(0x11, 0x22, 0x33) =
    // 0x00332211.
    return RGB(static_cast<BYTE>(*p >> 16), static_cast<BYTE>(*p >> 8), static_cast<BYTE>(*p));
}

backend::CursorShape Cursor() {
    std::lock_guard lk(Instance().mu);
    return Instance().cursor;
}

int PresentCount(HWND hwnd) {
    std::lock_guard lk(Instance().mu);
    auto it = Instance().windows.find(hwnd);
    return it == Instance().windows.end() ? 0 : it->second.presents;
}

bool IsShown(HWND hwnd) {
    std::lock_guard lk(Instance().mu);
    auto it = Instance().windows.find(hwnd);
    return it != Instance().windows.end() && it->second.shown;
}

bool IsMinimized(HWND hwnd) {
    std::lock_guard lk(Instance().mu);
    auto it = Instance().windows.find(hwnd);
    return it != Instance().windows.end() && it->second.minimized;
}

RECT NativeRect(HWND hwnd) {
    std::lock_guard lk(Instance().mu);
    auto it = Instance().windows.find(hwnd);
    return it == Instance().windows.end() ? RECT{} : it->second.rect;
}

int ActivateCount(HWND hwnd) {
    std::lock_guard lk(Instance().mu);
    auto it = Instance().windows.find(hwnd);
    return it == Instance().windows.end() ? 0 : it->second.activations;
}

int LayeredOpacity(HWND hwnd) {
    std::lock_guard lk(Instance().mu);
    auto it = Instance().windows.find(hwnd);
    // -1 marks an unknown window, as opposed to a window last shown fully transparent.
    return it == Instance().windows.end() ? -1 : it->second.opacity;
}

bool PointerGrabbed() {
    std::lock_guard lk(Instance().mu);
    return Instance().grabbed;
}

std::vector<backend::TrayIcon> TrayIcons() {
    std::lock_guard lk(Instance().mu);
    // These copies always carry null pictures; pixels and sizes come through TrayIconSizes and
    // TrayIconPixel.
    return Instance().trayIcons;
}

std::vector<SIZE> TrayIconSizes(HWND owner, UINT id) {
    std::lock_guard lk(Instance().mu);
    std::vector<SIZE> out;
    auto it = Instance().trayImages.find({owner, id});
    if (it != Instance().trayImages.end()) {
        for (cairo_surface_t* s : it->second.list) {
            out.push_back({cairo_image_surface_get_width(s), cairo_image_surface_get_height(s)});
        }
    }
    return out;
}

std::optional<std::uint32_t> TrayIconPixel(HWND owner, UINT id, int x, int y) {
    std::lock_guard lk(Instance().mu);
    auto it = Instance().trayImages.find({owner, id});
    if (it == Instance().trayImages.end() || it->second.list.empty()) {
        return std::nullopt;
    }
    // Only the icon's own picture, the first one stored, is read.
    cairo_surface_t* s = it->second.list.front();
    if (x < 0 || y < 0 || x >= cairo_image_surface_get_width(s) ||
        y >= cairo_image_surface_get_height(s)) {
        return std::nullopt;
    }
    cairo_surface_flush(s);
    const auto* row = reinterpret_cast<const std::uint32_t*>(
        cairo_image_surface_get_data(s) +
        static_cast<size_t>(y) * static_cast<size_t>(cairo_image_surface_get_stride(s)));
    return row[x];
}

bool TrayEvent(HWND owner, UINT id, UINT mouseMessage, POINT screen) {
    platform::user::EnsureSystemClasses();
    UINT callback = 0;
    {
        std::lock_guard lk(Instance().mu);
        auto& icons = Instance().trayIcons;
        auto it = std::find_if(icons.begin(), icons.end(), [&](const backend::TrayIcon& t) {
            return t.owner == owner && t.id == id;
        });
        if (it == icons.end()) {
            return false;
        }
        // Only the callback message is copied out, so the sink runs after the block has released
        // mu.
        callback = it->callbackMessage;
    }
    if (auto* sink = backend::GetEventSink()) {
        sink->OnTrayEvent(owner, id, callback, mouseMessage, screen);
    }
    return true;
}

std::vector<SIZE> WindowIconSizes(HWND hwnd) {
    std::lock_guard lk(Instance().mu);
    std::vector<SIZE> out;
    auto it = Instance().windows.find(hwnd);
    if (it != Instance().windows.end()) {
        for (cairo_surface_t* s : it->second.icons.list) {
            out.push_back({cairo_image_surface_get_width(s), cairo_image_surface_get_height(s)});
        }
    }
    return out;
}

void ScriptMenuChoice(UINT id) {
    std::lock_guard lk(Instance().mu);
    Instance().menuChoice = id;
}

std::vector<backend::MenuItem> LastMenu() {
    std::lock_guard lk(Instance().mu);
    return Instance().lastMenu;
}

POINT LastMenuPosition() {
    std::lock_guard lk(Instance().mu);
    return Instance().lastMenuAt;
}

void HoldMenusOpen(bool hold) {
    std::lock_guard lk(Instance().mu);
    Instance().holdMenus = hold;
}

bool MenuOpen() {
    std::lock_guard lk(Instance().mu);
    // This turns false as soon as CloseMenu or a cancel sets a result, even before PopupMenuResult
    // clears menuOpen.
    return Instance().menuOpen && !Instance().openMenuResult;
}

void CloseMenu(UINT id) {
    auto& b = Instance();
    {
        std::lock_guard lk(b.mu);
        // Nothing happens when no menu is open or it already has a result, so the first close
        // wins.
        if (!b.menuOpen || b.openMenuResult) {
            return;
        }
        b.openMenuResult = id;
    }
    // Wake takes mu itself, so it is called only after the block above has released the lock.
    b.Wake();
}

}  // namespace platform::headless
