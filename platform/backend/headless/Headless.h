#pragma once
// Test interface of the in-memory display backend: the screen, the pointer,
// injected mouse input, a window's pixels, tray icons and popup menus.
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/api/types.h"
#include "platform/backend/Backend.h"

namespace platform::headless {

// One monitor of width × height with a 40-pixel task bar at the bottom.
void SetScreen(int width, int height);
void SetMonitors(const std::vector<backend::Monitor>& monitors);

// Moves the pointer without any event (a later GetCursorPos sees it).
void SetPointer(int x, int y);
// Injected input at screen coordinates; delivered through the owning
// thread's message queue like real input.
void MouseMove(int x, int y);
void MouseDown(int x, int y, backend::Button button = backend::Button::Left);
void MouseUp(int x, int y, backend::Button button = backend::Button::Left);
void Wheel(int x, int y, int delta);
// A key press (down and up) in the focused window.
void KeyPress(UINT vk, bool alt = false);
// The desktop asks a window to close (its close button, Alt+F4).
void RequestClose(HWND hwnd);
// The desktop reports that it gave a window the focus.
void ReportActivated(HWND hwnd);

// A pixel of a window's backing surface at client coordinates of `hwnd`
// (a child reads through its top-level window), as 0xAARRGGBB; nullopt
// outside the surface or for an invalid window.
std::optional<std::uint32_t> Pixel(HWND hwnd, int x, int y);
// The same as a COLORREF (0x00BBGGRR).
std::optional<COLORREF> PixelColor(HWND hwnd, int x, int y);

backend::CursorShape Cursor();
// How often the window's surface was presented, and whether it is on screen.
int PresentCount(HWND hwnd);
bool IsShown(HWND hwnd);
bool IsMinimized(HWND hwnd);
RECT NativeRect(HWND hwnd);
bool PointerGrabbed();
// The opacity a layered window was last shown with.
int LayeredOpacity(HWND hwnd);
// How often the window manager asked the desktop to activate the window.
int ActivateCount(HWND hwnd);

std::vector<backend::TrayIcon> TrayIcons();
// The sizes of a tray icon's pictures, its own first; empty for no icon.
std::vector<SIZE> TrayIconSizes(HWND owner, UINT id);
// A pixel of a tray icon's own picture, as 0xAARRGGBB (premultiplied).
std::optional<std::uint32_t> TrayIconPixel(HWND owner, UINT id, int x, int y);
// The tray host reports a mouse message (WM_LBUTTONUP...) on an icon, with
// the pointer at `screen`; false when there is no such icon.
bool TrayEvent(HWND owner, UINT id, UINT mouseMessage, POINT screen);
// The sizes of the pictures the desktop shows for a window, in the order given.
std::vector<SIZE> WindowIconSizes(HWND hwnd);
// Every later popup menu returns this id at once (0: dismissed).
void ScriptMenuChoice(UINT id);
// The items of the last popup menu shown, and where it was shown.
std::vector<backend::MenuItem> LastMenu();
POINT LastMenuPosition();
// With true, later popup menus stay open until CloseMenu (from a timer or a
// message handled in the menu's loop, or another thread).
void HoldMenusOpen(bool hold);
bool MenuOpen();
void CloseMenu(UINT id);

}  // namespace platform::headless
