#pragma once
// The one implementation of IEContainer: at once the window.external object,
// the relay of the browser's events to the callback, and the message filter
// that offers the browser its keyboard and mouse input first.
#include "browser/IEContainer.h"
#include "browser/IEDispatchImpl.h"
#include "browser/IEEventImpl.h"
#include "platform/atl/atlapp.h"
#include "platform/atl/atlhost.h"

class IEContainerImpl : public CComObject<CIEDispatchImpl>,
                        public IEContainer,
                        public EventDispath,
                        public CMessageFilter {
public:
    IEContainerImpl(HWND hWndParent, const RECT* pRect, IBrowserCallback* pCallback);
    ~IEContainerImpl() override;

    // window.external: every call goes to the callback.
    HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                   DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                   UINT* puArgErr) override;

    HRESULT Navigate(LPCWSTR lpszUrl) override;
    BOOL ResizeClient(WORD nWidth, WORD nHeight) override;
    HWND GetHostWindow() override;
    BOOL Show(bool bShow) override;
    bool IsVisible() override;
    HRESULT DrawTo(HDC hDC) override;
    HRESULT Refresh() override;
    bool SetAllowContextMenu(bool bAllow) override;
    bool SetDocHostFlags(DWORD dwFlags) override;
    bool IsDocumentComplete() override;
    bool CallWebAPI(DISPPARAMS* pDispParams, VARIANT* pVarResult) override;

    void OnDocumentComplete(IDispatch* pDisp, VARIANT* URL) override;
    void OnNavigateError(IDispatch* pDisp, VARIANT* URL, VARIANT* TargetFrameName,
                         VARIANT* StatusCode, VARIANT_BOOL* Cancel) override;
    void OnNewWindow3(IDispatch** ppDisp, VARIANT_BOOL* Cancel, DWORD dwFlags, BSTR bstrUrlContext,
                      BSTR bstrUrl) override;

    BOOL PreTranslateMessage(MSG* pMsg) override;

private:
    CAxWindow m_wndHost;
    CComPtr<IWebBrowser2> m_spBrowser;
    CComPtr<IViewObject> m_spViewObject;
    RECT m_rcDraw;
    CComObject<CIEEventImpl>* m_pEventSink;  // one reference
    IBrowserCallback* m_pCallback;           // not owned
};
