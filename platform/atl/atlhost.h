#pragma once
// Our ATL subset, control hosting: the host window class "AtlAxWin90", its
// host object and the CAxWindow handle. A host window shows one control
// filling its client area; "Shell.Explorer" (the web browser) is the control
// it knows.
#include "platform/api/webbrowser.h"
#include "platform/atl/atlbase.h"
#include "platform/atl/atlwin.h"

// Sent to a host window with lParam pointing to a MSG: non-zero when the
// control consumed the message (its accelerator translation took it).
constexpr UINT WM_FORWARDMSG = 0x037F;

// The host window's object.
struct IAxWinHostWindow : IUnknown {
    // Creates the control named `name` ("Shell.Explorer") in the host window `hwnd`.
    virtual HRESULT CreateControl(LPCOLESTR name, HWND hwnd, IStream* stream) = 0;
    // The same; `container` (optional) receives the host, with a reference.
    // Event advising on creation is not supported: pass IID_NULL and null.
    virtual HRESULT CreateControlEx(LPCOLESTR name, HWND hwnd, IStream* stream,
                                    IUnknown** container, REFIID iidAdvise, IUnknown* advise) = 0;
    virtual HRESULT QueryControl(REFIID iid, void** object) = 0;
    // The object a page in the control reaches as window.external (null: none).
    virtual HRESULT SetExternalDispatch(IDispatch* external) = 0;

protected:
    ~IAxWinHostWindow() = default;
};

// Ambient properties that the host reports to its control.
struct IAxWinAmbientDispatch : IDispatch {
    virtual HRESULT put_AllowContextMenu(VARIANT_BOOL allow) = 0;
    virtual HRESULT get_AllowContextMenu(VARIANT_BOOL* allow) = 0;
    virtual HRESULT put_DocHostFlags(DWORD flags) = 0;
    virtual HRESULT get_DocHostFlags(DWORD* flags) = 0;

protected:
    ~IAxWinAmbientDispatch() = default;
};

TAVREL_DEFINE_IID(IAxWinHostWindow, 0xB6EA2050, 0x048A, 0x11D1, 0x82, 0xB9, 0x00, 0xC0, 0x4F, 0xB1,
                  0x62, 0x5D);
TAVREL_DEFINE_IID(IAxWinAmbientDispatch, 0xB6EA2051, 0x048A, 0x11D1, 0x82, 0xB9, 0x00, 0xC0, 0x4F,
                  0xB1, 0x62, 0x5D);

// Registers the window class "AtlAxWin90" and the messages "WM_ATLGETHOST" and
// "WM_ATLGETCONTROL"; may be called any number of times.
BOOL AtlAxWinInit();
// Creates the control `name` in `hwnd`, which becomes a host window if it is
// not one already; `container` (optional) receives the host, with a reference.
HRESULT AtlAxCreateControl(LPCOLESTR name, HWND hwnd, IStream* stream, IUnknown** container);
// The host object or the control of a host window, with a reference.
HRESULT AtlAxGetHost(HWND hwnd, IUnknown** host);
HRESULT AtlAxGetControl(HWND hwnd, IUnknown** control);

// A host window's handle.
class CAxWindow : public CWindow {
public:
    CAxWindow(HWND hWnd = nullptr) : CWindow(hWnd) {}  // NOLINT
    CAxWindow& operator=(HWND hWnd) {
        m_hWnd = hWnd;
        return *this;
    }
    static LPCWSTR GetWndClassName() { return u"AtlAxWin90"; }

    HWND Create(HWND parent, const RECT* rect = nullptr, LPCWSTR name = nullptr, DWORD style = 0,
                DWORD exStyle = 0, UINT_PTR id = 0, LPVOID param = nullptr) {
        AtlAxWinInit();
        const RECT& r = rect ? *rect : rcDefault;
        m_hWnd = ::CreateWindowExW(exStyle, GetWndClassName(), name, style, r.left, r.top,
                                   r.right - r.left, r.bottom - r.top, parent,
                                   reinterpret_cast<HMENU>(id), nullptr, param);
        return m_hWnd;
    }

    HRESULT QueryHost(REFIID iid, void** object) {
        CComPtr<IUnknown> host;
        HRESULT hr = AtlAxGetHost(m_hWnd, &host);
        return SUCCEEDED(hr) ? host->QueryInterface(iid, object) : hr;
    }
    template <class Q>
    HRESULT QueryHost(Q** object) {
        return QueryHost(IidOf<Q>(), reinterpret_cast<void**>(object));
    }
    HRESULT QueryControl(REFIID iid, void** object) {
        CComPtr<IUnknown> control;
        HRESULT hr = AtlAxGetControl(m_hWnd, &control);
        return SUCCEEDED(hr) ? control->QueryInterface(iid, object) : hr;
    }
    template <class Q>
    HRESULT QueryControl(Q** object) {
        return QueryControl(IidOf<Q>(), reinterpret_cast<void**>(object));
    }
    HRESULT CreateControl(LPCOLESTR name) {
        return AtlAxCreateControl(name, m_hWnd, nullptr, nullptr);
    }
};
