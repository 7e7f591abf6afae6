// The program's entry point: decides whom it serves, in a fixed order.
#include "base/AppPaths.h"
#include "base/Globals.h"
#include "app/InstallActions.h"
#include "app/Startup.h"
#include "app/WebPage.h"
#include "platform/atl/atlapp.h"

int wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int) {
    InitGlobals();
    InitAppPaths();
    // Each of these three gates can end the process before any window or COM work starts.
    if (!HandleCommandLine(commandLine)) {
        return 0;
    }
    if (!RunForcedUpdateIfPending()) {
        return 0;
    }
    if (!EnsureSingleInstance()) {
        return 0;
    }
    // The page files must exist before the main window's browser loads them.
    PrepareWebPage();
    RegisterBrowserFeatures();
    // COM and the module are set up before the main window runs and torn down in reverse order
    // after it returns.
    CoInitialize(nullptr);
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
    _Module.Init(nullptr, instance);
    RunMainWindow();
    _Module.Term();
    CoUninitialize();
    return 0;
}
