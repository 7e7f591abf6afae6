/*
 * Keeps one Xlib connection for the whole process, opened on first use and never closed, and grabs
 * or releases the pointer on it; each call flushes so the server acts at once.
 */
#include "tests/e2e/tray/Grab.h"

#include <X11/Xlib.h>

namespace testsupport {
namespace {
Display* Connection() {
    static Display* d = XOpenDisplay(nullptr);
    return d;
}
}  // namespace

void HoldDisplay() {
    Connection();
}

bool GrabPointer() {
    Display* d = Connection();
    if (!d) {
        return false;
    }
    bool ok = XGrabPointer(d, DefaultRootWindow(d), False, ButtonPressMask, GrabModeAsync,
                           GrabModeAsync, None, None, CurrentTime) == GrabSuccess;
    XFlush(d);
    return ok;
}

void UngrabPointer() {
    if (Display* d = Connection()) {
        XUngrabPointer(d, CurrentTime);
        XFlush(d);
    }
}

}  // namespace testsupport
