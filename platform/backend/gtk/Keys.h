#pragma once
// GDK key values as the platform's virtual-key codes.
#include <gtk/gtk.h>

#include "platform/api/types.h"

namespace platform::backend::gtk {

// The virtual-key code of a key, or 0 for keys the program has no code for.
UINT VirtualKey(guint keyval);

}  // namespace platform::backend::gtk
