// The web view's rendering policy. TAVREL_WEBVIEW_ACCELERATION ("always" or
// "never") overrides the choice.
#include "platform/backend/gtk/RenderingPolicy.h"

#include <glib.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace platform::backend::gtk {
namespace {

// A GPU the engine can render with: a DRI render node we may open.
bool HasRenderNode() {
    GDir* dir = g_dir_open("/dev/dri", 0, nullptr);
    if (!dir) {
        return false;
    }
    bool found = false;
    while (const gchar* name = g_dir_read_name(dir)) {
        if (g_str_has_prefix(name, "renderD")) {
            std::string path = std::string("/dev/dri/") + name;
            found = found || access(path.c_str(), R_OK | W_OK) == 0;
        }
    }
    g_dir_close(dir);
    return found;
}

}  // namespace

WebKitHardwareAccelerationPolicy AccelerationPolicy() {
    const char* forced = g_getenv("TAVREL_WEBVIEW_ACCELERATION");
    if (forced && std::strcmp(forced, "always") == 0) {
        return WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;
    }
    if (forced && std::strcmp(forced, "never") == 0) {
        return WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
    }
    return HasRenderNode() ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                           : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
}

}  // namespace platform::backend::gtk
