/*
 * Puts the Shell.Explorer control in an ActiveX host child window behind the IEContainer
 * interface. The constructor creates the host window, sets this object as the page's
 * window.external, creates the control and connects an event sink. The sink passes
 * DocumentComplete, NavigateError and NewWindow3 through the EventDispath methods here to the
 * IBrowserCallback. Script calls on window.external arrive in Invoke and go to OnClientAPI, while
 * CallWebAPI calls the other way, into the page's webAPI function. Keyboard and mouse input
 * reaches the control through PreTranslateMessage, and the destructor removes these connections
 * before releasing the browser and its window.
 */
#include "browser/IEContainerImpl.h"

#include <new>

#include "platform/api/kernel.h"
#include "platform/api/text.h"

namespace {
// Keyboard messages and the mouse messages the browser is offered.
constexpr UINT kMouseMessagesLast = 0x020E;
}  // namespace

// The nothrow form returns null instead of throwing when memory runs out; CreateIE checks for it.
// If only the control is missing, the object still exists with a null m_spBrowser, and its browser
// methods return E_FAIL or false.
IEContainer* CreateIEContainer(HWND hWndParent, const RECT* pRect, IBrowserCallback* pCallback) {
    IEContainerImpl* p = new (std::nothrow) IEContainerImpl(hWndParent, pRect, pCallback);
    return p;
}

IEContainerImpl::IEContainerImpl(HWND hWndParent, const RECT* pRect, IBrowserCallback* pCallback)
    : m_rcDraw{0, 0, 0, 0}, m_pEventSink(nullptr), m_pCallback(pCallback) {
    AtlAxWinInit();
    // The count starts at one for the creator's pointer. The host's reference to this object as
    // window.external comes on top of it.
    AddRef();

    const RECT& rc = pRect ? *pRect : CWindow::rcDefault;
    m_wndHost = ::CreateWindowExW(0, CAxWindow::GetWndClassName(), u"",
                                  WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, rc.left, rc.top,
                                  rc.right - rc.left, rc.bottom - rc.top, hWndParent, nullptr,
                                  _Module.GetModuleInstance(), nullptr);

    CComPtr<IAxWinHostWindow> spHost;
    // window.external is set before the control is created, so it is in place before any page
    // loads.
    bool hostReached = SUCCEEDED(m_wndHost.QueryHost(&spHost));
    if (hostReached) {
        spHost->SetExternalDispatch(static_cast<IDispatch*>(this));
        CComPtr<IUnknown> spContainer;
        spHost->CreateControlEx(u"Shell.Explorer", m_wndHost, nullptr, &spContainer, IID_NULL,
                                nullptr);
        spContainer.Release();
    } else {
        // Without the host interface the control is created anyway, but no window.external is set,
        // so OnClientAPI is never reached.
        AtlAxCreateControl(u"Shell.Explorer", m_wndHost, nullptr, nullptr);
    }

    m_wndHost.QueryControl(&m_spBrowser);
    if (m_spBrowser) {
        m_spBrowser.QueryInterface(&m_spViewObject);
    }

    // m_pEventSink holds its own reference from here until the destructor releases it.
    if (SUCCEEDED(CComObject<CIEEventImpl>::CreateInstance(&m_pEventSink))) {
        m_pEventSink->AddRef();
        m_pEventSink->SetTarget(static_cast<EventDispath*>(this));
    }
    if (m_spBrowser && m_pEventSink) {
        m_pEventSink->DispEventAdvise(m_spBrowser);
    }
    if (m_spBrowser) {
        // Silent mode keeps the browser from showing its own dialog boxes.
        m_spBrowser->put_Silent(VARIANT_TRUE);
    }

    // Filtering needs a message loop registered on _Module when the container is built; otherwise
    // PreTranslateMessage is never called.
    if (CMessageLoop* pLoop = _Module.GetMessageLoop()) {
        pLoop->AddMessageFilter(this);
    }
}

IEContainerImpl::~IEContainerImpl() {
    // Letting go of the host below releases window.external: never a second end.
    ++m_dwRef;
    if (CMessageLoop* pLoop = _Module.GetMessageLoop()) {
        pLoop->RemoveMessageFilter(this);
    }
    // No event and no page call may reach the container from here on.
    if (m_pEventSink) {
        m_pEventSink->SetTarget(nullptr);
        if (m_spBrowser) {
            m_pEventSink->DispEventUnadvise(m_spBrowser);
        }
    }
    CComPtr<IAxWinHostWindow> spHost;
    if (SUCCEEDED(m_wndHost.QueryHost(&spHost))) {
        // Clearing the external dispatch makes the host drop its reference to this object.
        spHost->SetExternalDispatch(nullptr);
    }
    spHost.Release();
    if (m_pEventSink) {
        m_pEventSink->Release();
        m_pEventSink = nullptr;
    }
    m_spViewObject.Release();
    m_spBrowser.Release();
    // Only the owning thread may destroy the host window, so it is destroyed only when the
    // destructor runs on that thread.
    DWORD owner = ::GetWindowThreadProcessId(m_wndHost, nullptr);
    if (m_wndHost.IsWindow() && owner == ::GetCurrentThreadId()) {
        m_wndHost.DestroyWindow();
    }
}

// Every call on window.external, whatever its name or DISPID, goes to OnClientAPI. S_OK is
// returned even without a callback, so the script never sees an error.
HRESULT IEContainerImpl::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS* pDispParams,
                                VARIANT* pVarResult, EXCEPINFO*, UINT*) {
    if (m_pCallback) {
        m_pCallback->OnClientAPI(pDispParams, pVarResult);
    }
    return S_OK;
}

HRESULT IEContainerImpl::Navigate(LPCWSTR lpszUrl) {
    if (!m_spBrowser) {
        return E_FAIL;
    }
    BSTR url = SysAllocString(lpszUrl);
    HRESULT hr = m_spBrowser->Navigate(url, nullptr, nullptr, nullptr, nullptr);
    SysFreeString(url);
    return hr;
}

// GetClientRect gives left and top of 0, so right and bottom become the width and height.
// AdjustWindowRectEx then adds the host's borders. Example: a borderless host asked for 800 by 600
// stays 800 by 600.
BOOL IEContainerImpl::ResizeClient(WORD nWidth, WORD nHeight) {
    BOOL result = FALSE;
    RECT rc;
    if (m_wndHost.GetClientRect(&rc)) {
        rc.right = nWidth;
        rc.bottom = nHeight;
        if (::AdjustWindowRectEx(&rc, m_wndHost.GetStyle(), FALSE, m_wndHost.GetExStyle())) {
            result =
                m_wndHost.SetWindowPos(nullptr, 0, 0, rc.right - rc.left, rc.bottom - rc.top,
                                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE);
        }
    }
    // m_rcDraw is updated even if resizing failed, so DrawTo paints at the requested size.
    m_rcDraw.right = nWidth;
    m_rcDraw.bottom = nHeight;
    return result;
}

HWND IEContainerImpl::GetHostWindow() {
    return m_wndHost;
}

BOOL IEContainerImpl::Show(bool bShow) {
    return m_wndHost.ShowWindow(bShow ? SW_SHOW : SW_HIDE);
}

bool IEContainerImpl::IsVisible() {
    return ::IsWindowVisible(m_wndHost) == 1;
}

HRESULT IEContainerImpl::DrawTo(HDC hDC) {
    if (!m_spViewObject) {
        return E_FAIL;
    }
    // Paints into m_rcDraw, which stays empty (0 by 0) until ResizeClient sets it.
    return m_spViewObject->Draw(DVASPECT_CONTENT, 0, nullptr, nullptr, nullptr, hDC, &m_rcDraw,
                                nullptr, nullptr, 0);
}

HRESULT IEContainerImpl::Refresh() {
    if (!m_spBrowser) {
        return E_FAIL;
    }
    return m_spBrowser->Refresh();
}

bool IEContainerImpl::SetAllowContextMenu(bool bAllow) {
    CComPtr<IAxWinAmbientDispatch> spAmbient;
    if (FAILED(m_wndHost.QueryHost(&spAmbient))) {
        return false;
    }
    return SUCCEEDED(spAmbient->put_AllowContextMenu(bAllow ? VARIANT_TRUE : VARIANT_FALSE));
}

bool IEContainerImpl::SetDocHostFlags(DWORD dwFlags) {
    CComPtr<IAxWinAmbientDispatch> spAmbient;
    if (FAILED(m_wndHost.QueryHost(&spAmbient))) {
        return false;
    }
    // Zero flags succeed without any change, but only once the host has been reached.
    if (dwFlags == 0) {
        return true;
    }
    return SUCCEEDED(spAmbient->put_DocHostFlags(dwFlags));
}

bool IEContainerImpl::IsDocumentComplete() {
    if (!m_spBrowser) {
        return false;
    }
    CComPtr<IDispatch> spDisp;
    CComPtr<IHTMLDocument2> spDoc;
    if (FAILED(m_spBrowser->get_Document(&spDisp)) || !spDisp ||
        FAILED(spDisp.QueryInterface(&spDoc))) {
        return false;
    }
    BSTR state = nullptr;
    bool complete = false;
    if (SUCCEEDED(spDoc->get_readyState(&state)) && state) {
        complete = platform::View(state) == u"complete";
    }
    // SysFreeString accepts null, so the state is freed on every path.
    SysFreeString(state);
    return complete;
}

bool IEContainerImpl::CallWebAPI(DISPPARAMS* pDispParams, VARIANT* pVarResult) {
    if (!m_spBrowser) {
        return false;
    }
    CComPtr<IDispatch> spDisp;
    CComPtr<IHTMLDocument2> spDoc;
    CComPtr<IDispatch> spScript;
    CComPtr<IDispatchEx> spScriptEx;
    if (FAILED(m_spBrowser->get_Document(&spDisp)) || !spDisp ||
        FAILED(spDisp.QueryInterface(&spDoc)) || FAILED(spDoc->get_Script(&spScript)) ||
        !spScript || FAILED(spScript.QueryInterface(&spScriptEx))) {
        return false;
    }
    BSTR name = SysAllocString(u"webAPI");
    DISPID dispid = DISPID_UNKNOWN;
    // The lookup is case-sensitive, so a page defining "webapi" does not match. Failure here
    // usually means the page has no such global function.
    HRESULT hr = spScriptEx->GetDispID(name, fdexNameCaseSensitive | fdexNameImplicit, &dispid);
    SysFreeString(name);
    if (FAILED(hr)) {
        return false;
    }
    EXCEPINFO excepInfo{};
    // The caller's DISPPARAMS go through unchanged, so their arguments must already be in reverse
    // order. A script exception shows only as a failed hr; excepInfo is not read.
    hr = spScriptEx->InvokeEx(dispid, LOCALE_USER_DEFAULT, DISPATCH_METHOD, pDispParams, pVarResult,
                              &excepInfo, nullptr);
    return SUCCEEDED(hr);
}

void IEContainerImpl::OnDocumentComplete(IDispatch* pDisp, VARIANT* URL) {
    if (m_pCallback) {
        m_pCallback->OnDocumentComplete(pDisp, URL);
    }
}

void IEContainerImpl::OnNavigateError(IDispatch* pDisp, VARIANT* URL, VARIANT* TargetFrameName,
                                      VARIANT* StatusCode, VARIANT_BOOL* Cancel) {
    if (m_pCallback) {
        m_pCallback->OnNavigateError(pDisp, URL, TargetFrameName, StatusCode, Cancel);
    }
}

void IEContainerImpl::OnNewWindow3(IDispatch** ppDisp, VARIANT_BOOL* Cancel, DWORD dwFlags,
                                   BSTR bstrUrlContext, BSTR bstrUrl) {
    if (m_pCallback) {
        m_pCallback->OnNewWindow3(ppDisp, Cancel, dwFlags, bstrUrlContext, bstrUrl);
    }
}

// Offers keyboard and mouse messages aimed at the host or any of its descendants to the host
// through WM_FORWARDMSG before normal dispatch. Returning TRUE, which happens only when the host
// reports the message handled, makes the loop skip translating and dispatching it. Messages for
// other windows pass through untouched.
BOOL IEContainerImpl::PreTranslateMessage(MSG* pMsg) {
    UINT m = pMsg->message;
    bool input =
        (m >= WM_KEYFIRST && m <= WM_KEYLAST) || (m >= WM_MOUSEFIRST && m <= kMouseMessagesLast);
    if (!input || !m_wndHost.m_hWnd) {
        return FALSE;
    }
    if (pMsg->hwnd == m_wndHost.m_hWnd || ::IsChild(m_wndHost, pMsg->hwnd)) {
        return m_wndHost.SendMessage(WM_FORWARDMSG, 0, reinterpret_cast<LPARAM>(pMsg)) != 0;
    }
    return FALSE;
}
