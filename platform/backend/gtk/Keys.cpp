/*
 * Turns a GDK key value into the platform's virtual-key code: named keys come from a fixed table,
 * letters and digits from their upper-case ASCII value, and any other key gives 0.
 */
#include "platform/backend/gtk/Keys.h"

namespace platform::backend::gtk {

UINT VirtualKey(guint keyval) {
    switch (keyval) {
        case GDK_KEY_Return:
        case GDK_KEY_KP_Enter:
            return 0x0D;
        case GDK_KEY_Escape:
            return 0x1B;
        case GDK_KEY_Tab:
        // Shift+Tab arrives as ISO_Left_Tab, so it gives the same code as Tab.
        case GDK_KEY_ISO_Left_Tab:
            return 0x09;
        case GDK_KEY_space:
            return 0x20;
        case GDK_KEY_BackSpace:
            return 0x08;
        case GDK_KEY_Up:
            return 0x26;
        case GDK_KEY_Down:
            return 0x28;
        case GDK_KEY_Left:
            return 0x25;
        case GDK_KEY_Right:
            return 0x27;
        case GDK_KEY_Home:
            return 0x24;
        case GDK_KEY_End:
            return 0x23;
        case GDK_KEY_Page_Up:
            return 0x21;
        case GDK_KEY_Page_Down:
            return 0x22;
        case GDK_KEY_F4:
            return 0x73;
        default:
            break;
    }
    // Folding to upper case makes 'a' and 'A' both give 65, the code of 'A'.
    guint upper = gdk_keyval_to_upper(keyval);
    if ((upper >= 'A' && upper <= 'Z') || (upper >= '0' && upper <= '9')) {
        return upper;
    }
    return 0;
}

}  // namespace platform::backend::gtk
