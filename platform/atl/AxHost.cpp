// The control-hosting window "AtlAxWin90" and its host object: creates the
// control, keeps it filling the window's client area and shown with it,
// hands it the ambient properties and window.external, and forwards the
// input the message loop offers it.
#include <atomic>
#include <mutex>

#include "platform/api/text.h"
#include "platform/atl/AxControl.h"
#include "platform/atl/atlhost.h"

namespace platform::atl {
namespace {

// Message numbers the system assigns in AtlAxWinInit; AtlAxGetHost and AtlAxGetControl send them
// to a host window, which answers with its host object or its control as a raw pointer with no
// reference added.
UINT g_msgGetHost = 0;
UINT g_msgGetControl = 0;

// Folds only ASCII capitals by adding 32, then compares with the two accepted names:
// "Shell.Explorer.2" becomes "shell.explorer.2" and matches, while any other spelling or name
// fails.
bool IsBrowserName(LPCOLESTR name) {
    std::u16string n(platform::View(name));
    for (auto& c : n) {
        if (c >= u'A' && c <= u'Z') {
            c = static_cast<char16_t>(c + 32);
        }
    }
    return n == u"shell.explorer" || n == u"shell.explorer.2";
}

// Whether the window and its ancestors below the top-level window are shown;
// the top-level window's own visibility is its native window's business.
bool ShownBelowRoot(HWND hwnd, bool selfShown) {
    if (!selfShown) {
        return false;
    }
    // The loop checks a window only while it still has a parent, so the top-level window is
    // skipped. For host → panel → top-level, only the panel's WS_VISIBLE is read.
    for (HWND h = ::GetParent(hwnd); h && ::GetParent(h); h = ::GetParent(h)) {
        if (!(::GetWindowLongW(h, GWL_STYLE) & WS_VISIBLE)) {
            return false;
        }
    }
    return true;
}

// One per host window: made on WM_CREATE holding the window's reference and released on
// WM_NCDESTROY. The hosted control calls back into it through AxHostSite.
class CAxHostWindow final : public IAxWinHostWindow,
                            public IAxWinAmbientDispatch,
                            public AxHostSite {
public:
    explicit CAxHostWindow(HWND hwnd) : hwnd_(hwnd) {}

    // IUnknown answers with the IAxWinHostWindow side so that identity comparisons agree;
    // AxHostSite cannot be reached through QueryInterface.
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) {
            return E_POINTER;
        }
        if (iid == IID_IUnknown || iid == IID_IAxWinHostWindow) {
            *object = static_cast<IAxWinHostWindow*>(this);
        } else if (iid == IID_IAxWinAmbientDispatch || iid == IID_IDispatch) {
            *object = static_cast<IAxWinAmbientDispatch*>(this);
        } else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    // The count is atomic, so the last Release on any thread deletes the object; after
    // WM_NCDESTROY that is whoever still holds it through AtlAxGetHost or a container.
    ULONG Release() override {
        ULONG left = --refs_;
        if (left == 0) {
            delete this;
        }
        return left;
    }

    // IAxWinHostWindow
    HRESULT CreateControl(LPCOLESTR name, HWND hwnd, IStream* stream) override {
        return CreateControlEx(name, hwnd, stream, nullptr, IID_NULL, nullptr);
    }
    // The stream is ignored. The new control is made before the old one is dropped, so a creation
    // failure keeps the old control; a failed Attach leaves no control at all.
    HRESULT CreateControlEx(LPCOLESTR name, HWND hwnd, IStream*, IUnknown** container,
                            REFIID iidAdvise, IUnknown* advise) override {
        if (container) {
            *container = nullptr;
        }
        // A host object only creates controls in its own window.
        if (name == nullptr || hwnd != hwnd_) {
            return E_INVALIDARG;
        }
        if (!IsBrowserName(name)) {
            return REGDB_E_CLASSNOTREG;
        }
        CComPtr<IAxHostedControl> made;
        HRESULT hr = platform::webbrowser::CreateWebBrowser(&made);
        if (FAILED(hr)) {
            return hr;
        }
        DropControl();
        hr = made->Attach(hwnd_, this);
        if (FAILED(hr)) {
            return hr;
        }
        control_ = made;
        // Gives the new control the client rect and the visibility of the window and its
        // non-top-level ancestors at once, without waiting for the next move or show.
        Place(ShownBelowRoot(hwnd_, ::GetWindowLongW(hwnd_, GWL_STYLE) & WS_VISIBLE));
        // Advising is attempted only when both an IID and a sink are passed; its outcome does not
        // change the result, and the cookie goes out of scope.
        if (iidAdvise != IID_NULL && advise) {
            CComPtr<IConnectionPointContainer> points;
            CComPtr<IConnectionPoint> point;
            DWORD cookie = 0;
            if (SUCCEEDED(control_.QueryInterface(&points)) &&
                SUCCEEDED(points->FindConnectionPoint(iidAdvise, &point))) {
                point->Advise(advise, &cookie);
            }
        }
        // The container is this host itself, with one reference for the caller.
        if (container) {
            *container = static_cast<IAxWinHostWindow*>(this);
            AddRef();
        }
        return S_OK;
    }
    HRESULT QueryControl(REFIID iid, void** object) override {
        if (object == nullptr) {
            return E_POINTER;
        }
        *object = nullptr;
        // Without a control, *object stays null and the call fails.
        return control_ ? control_->QueryInterface(iid, object) : E_NOINTERFACE;
    }
    // The CComPtr takes a reference to the new object and releases the old one; null clears it,
    // and later ExternalDispatch calls return null.
    HRESULT SetExternalDispatch(IDispatch* external) override {
        external_ = external;
        return S_OK;
    }

    // IAxWinAmbientDispatch
    HRESULT GetTypeInfoCount(UINT* count) override {
        if (count == nullptr) {
            return E_POINTER;
        }
        *count = 0;
        return S_OK;
    }
    // The dispatch side exposes no names or type information, so the ambient values are reached
    // only through the typed put_/get_ methods and AxHostSite.
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return DISP_E_MEMBERNOTFOUND;
    }
    // Stores the value, then tells the control, which can read the new value back through
    // AllowContextMenu.
    HRESULT put_AllowContextMenu(VARIANT_BOOL allow) override {
        allowContextMenu_ = allow != VARIANT_FALSE;
        Changed();
        return S_OK;
    }
    HRESULT get_AllowContextMenu(VARIANT_BOOL* allow) override {
        if (allow == nullptr) {
            return E_POINTER;
        }
        *allow = allowContextMenu_ ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT put_DocHostFlags(DWORD flags) override {
        docHostFlags_ = flags;
        Changed();
        return S_OK;
    }
    HRESULT get_DocHostFlags(DWORD* flags) override {
        if (flags == nullptr) {
            return E_POINTER;
        }
        *flags = docHostFlags_;
        return S_OK;
    }

    // AxHostSite
    bool AllowContextMenu() override { return allowContextMenu_; }
    DWORD DocHostFlags() override { return docHostFlags_; }
    // The caller receives its own reference and must release it.
    IDispatch* ExternalDispatch() override {
        if (external_) {
            external_->AddRef();
        }
        return external_;
    }

    IUnknown* Control() const { return control_; }

    // Does nothing until a control exists; the control always receives the full client rect, so it
    // fills the window.
    void Place(bool visible) {
        if (control_) {
            RECT client{};
            ::GetClientRect(hwnd_, &client);
            control_->Place(client, visible);
        }
    }

    // True only for S_OK; S_FALSE or an error means the message was not consumed.
    bool Forward(MSG* msg) {
        if (!control_ || msg == nullptr) {
            return false;
        }
        // The control may go away while it handles the message.
        CComPtr<IAxHostedControl> keep = control_;
        return keep->TranslateAccelerator(msg) == S_OK;
    }

    // The window is going: let go of the control and of window.external.
    void Close() {
        // The control is detached before window.external is released.
        DropControl();
        external_.Release();
    }

private:
    ~CAxHostWindow() = default;

    void Changed() {
        if (control_) {
            control_->AmbientChanged();
        }
    }

    // control_ is emptied before old->Detach runs, so any Place, Forward or QueryControl reached
    // during Detach finds no control.
    void DropControl() {
        CComPtr<IAxHostedControl> old;
        old.Attach(control_.Detach());
        if (old) {
            old->Detach();
        }
    }

    // Starts at 1 for the window's own reference, which WM_NCDESTROY gives back.
    std::atomic<ULONG> refs_{1};
    HWND hwnd_;
    CComPtr<IAxHostedControl> control_;
    CComPtr<IDispatch> external_;
    bool allowContextMenu_ = true;
    DWORD docHostFlags_ = 0;
};

// Null before WM_CREATE stores the pointer and after WM_NCDESTROY clears it.
CAxHostWindow* HostOf(HWND hwnd) {
    return reinterpret_cast<CAxHostWindow*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

LRESULT CALLBACK HostWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    CAxHostWindow* host = HostOf(hwnd);
    if (msg == WM_CREATE) {
        // Messages sent before WM_CREATE find no host and go to DefWindowProcW.
        host = new CAxHostWindow(hwnd);
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(host));
        // A title names the control to create; an empty one creates none.
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
        // For example, a window created with the title "Shell.Explorer" gets a browser. A failed
        // creation is ignored, and the window still exists with no control.
        if (cs && cs->lpszName && *cs->lpszName) {
            host->CreateControl(cs->lpszName, hwnd, nullptr);
        }
        return 0;
    }
    if (!host) {
        return ::DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    // No reference is added here; AtlAxGetHost adds it after SendMessageW returns.
    if (msg == g_msgGetHost) {
        return reinterpret_cast<LRESULT>(static_cast<IAxWinHostWindow*>(host));
    }
    if (msg == g_msgGetControl) {
        return reinterpret_cast<LRESULT>(host->Control());
    }
    switch (msg) {
        case WM_FORWARDMSG:
            return host->Forward(reinterpret_cast<MSG*>(lParam)) ? 1 : 0;
        case WM_WINDOWPOSCHANGED: {
            // Default processing runs first, so the client rect and style read afterwards are the
            // ones after the change.
            LRESULT r = ::DefWindowProcW(hwnd, msg, wParam, lParam);
            host->Place(ShownBelowRoot(hwnd, ::GetWindowLongW(hwnd, GWL_STYLE) & WS_VISIBLE));
            return r;
        }
        case WM_SHOWWINDOW:
            // Sent before the window's own state changes.
            host->Place(ShownBelowRoot(hwnd, wParam != FALSE));
            return 0;
        case WM_ERASEBKGND:
            return 1;  // the control covers the whole client area
        case WM_NCDESTROY:
            ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            host->Close();
            host->Release();
            return 0;
        default:
            return ::DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

}  // namespace
}  // namespace platform::atl

// call_once makes concurrent callers wait for one registration, and every call returns its cached
// result. A class that already exists makes RegisterClassW fail, so GetClassInfoW accepts the
// existing one. The call still fails if either message number is 0.
BOOL AtlAxWinInit() {
    static std::once_flag once;
    static BOOL registered = FALSE;
    std::call_once(once, [] {
        using namespace platform::atl;
        g_msgGetHost = ::RegisterWindowMessageW(u"WM_ATLGETHOST");
        g_msgGetControl = ::RegisterWindowMessageW(u"WM_ATLGETCONTROL");
        WNDCLASSW wc{};
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = &HostWindowProc;
        wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = CAxWindow::GetWndClassName();
        WNDCLASSW existing{};
        registered =
            (::RegisterClassW(&wc) != 0 || ::GetClassInfoW(nullptr, wc.lpszClassName, &existing)) &&
            g_msgGetHost && g_msgGetControl;
    });
    return registered;
}

// Registration runs first so the message number is non-zero. A window of another class normally
// answers the unknown message with 0 through default processing, which gives E_FAIL.
HRESULT AtlAxGetHost(HWND hwnd, IUnknown** host) {
    if (host == nullptr) {
        return E_POINTER;
    }
    AtlAxWinInit();
    *host = reinterpret_cast<IUnknown*>(::SendMessageW(hwnd, platform::atl::g_msgGetHost, 0, 0));
    if (*host == nullptr) {
        return E_FAIL;
    }
    (*host)->AddRef();
    return S_OK;
}

// E_FAIL also comes from a host window that holds no control.
HRESULT AtlAxGetControl(HWND hwnd, IUnknown** control) {
    if (control == nullptr) {
        return E_POINTER;
    }
    AtlAxWinInit();
    *control =
        reinterpret_cast<IUnknown*>(::SendMessageW(hwnd, platform::atl::g_msgGetControl, 0, 0));
    if (*control == nullptr) {
        return E_FAIL;
    }
    (*control)->AddRef();
    return S_OK;
}

// On success, `container` (when given) receives the host with a reference, set by CreateControlEx.
HRESULT AtlAxCreateControl(LPCOLESTR name, HWND hwnd, IStream* stream, IUnknown** container) {
    CComPtr<IAxWinHostWindow> host;
    CComPtr<IUnknown> unknown;
    HRESULT hr = AtlAxGetHost(hwnd, &unknown);
    if (FAILED(hr)) {
        return hr;  // only windows of the host class can hold a control
    }
    hr = unknown.QueryInterface(&host);
    if (FAILED(hr)) {
        return hr;
    }
    return host->CreateControlEx(name, hwnd, stream, container, IID_NULL, nullptr);
}
