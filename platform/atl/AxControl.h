#pragma once
// Between a host window of ours and the control it hosts: what the control
// asks of its host (ambient properties, window.external) and what the host
// asks of its control (place, show, translate input). Inside the layer only.
#include "platform/atl/atlhost.h"

namespace platform::atl {

class AxHostSite {
public:
    virtual bool AllowContextMenu() = 0;
    virtual DWORD DocHostFlags() = 0;
    // The object set with SetExternalDispatch, with a reference, or null.
    virtual IDispatch* ExternalDispatch() = 0;

protected:
    ~AxHostSite() = default;
};

struct IAxHostedControl : IUnknown {
    // The control makes its window(s) inside `host`, filling its client area.
    virtual HRESULT Attach(HWND host, AxHostSite* site) = 0;
    // The host goes away: the control lets go of it and of its windows.
    virtual void Detach() = 0;
    // The host's client area or its visibility changed.
    virtual void Place(const RECT& client, bool visible) = 0;
    // An ambient property changed.
    virtual void AmbientChanged() = 0;
    // S_OK when the control consumed the message (WM_FORWARDMSG).
    virtual HRESULT TranslateAccelerator(MSG* msg) = 0;

protected:
    ~IAxHostedControl() = default;
};

}  // namespace platform::atl

using IAxHostedControl = platform::atl::IAxHostedControl;
TAVREL_DEFINE_IID(IAxHostedControl, 0x6E2B8F10, 0x4C1D, 0x4A57, 0x9B, 0x61, 0x2D, 0x7E, 0x3A, 0x90,
                  0x15, 0xC4);

namespace platform::webbrowser {
// A new "Shell.Explorer" control, with one reference.
HRESULT CreateWebBrowser(platform::atl::IAxHostedControl** control);
}  // namespace platform::webbrowser
