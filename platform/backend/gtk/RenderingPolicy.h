#pragma once
// How the web view renders: with the engine's compositing on the GPU, or
// without it, by what this machine can do.
#include <webkit2/webkit2.h>

namespace platform::backend::gtk {

WebKitHardwareAccelerationPolicy AccelerationPolicy();

}  // namespace platform::backend::gtk
