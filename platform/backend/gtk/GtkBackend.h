#pragma once
// The GTK3 display backend (X11). The display opens on the first call that
// needs it; all GTK work happens on the thread that opened it.
#include <string>

#include "platform/backend/Backend.h"

namespace platform::backend::gtk {

// A new GTK backend; nothing is opened yet.
Backend* Create();

// The name of the program's executable ("tavrel" when it cannot be read): how the
// backend names the program to the tray host and its web engine's folders.
std::string ExecutableName();

}  // namespace platform::backend::gtk
