#pragma once
// Child windows with a native counterpart (the web view): the backend's
// native child sits over the top-level window where the child window is.
#include "platform/api/types.h"

namespace platform::user {

// Gives the child window `hwnd` a native child, making its top-level
// window's native window first when it has none yet; false when the backend
// cannot.
bool AttachNativeChild(HWND hwnd);
// Places the native child where the window is in its top-level window,
// clipped to that window's client area (nothing outside it can be seen), and
// shows it when `shown`.
void PlaceNativeChild(HWND hwnd, bool shown);
// The part of the window's client area that its native child can show (within
// its top-level window's client area), in the window's client coordinates;
// empty when none.
RECT ShownNativeRect(HWND hwnd);
void DetachNativeChild(HWND hwnd);

}  // namespace platform::user
