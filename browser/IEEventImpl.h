#pragma once
// The sink of the browser's DWebBrowserEvents2: three events go on to the
// target (the container); every other event is answered and goes nowhere.
#include "browser/BrowserCallback.h"
#include "platform/atl/atlbase.h"
#include "platform/atl/atlcom.h"

class CIEEventImpl
    : public CComObjectRootEx<CComMultiThreadModel>,
      public IDispEventImpl<0, CIEEventImpl, &DIID_DWebBrowserEvents2, &LIBID_SHDocVw, 1, 1> {
public:
    BEGIN_COM_MAP(CIEEventImpl)
    COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    BEGIN_SINK_MAP(CIEEventImpl)
    SINK_ENTRY_EX(0, DIID_DWebBrowserEvents2, DISPID_DOCUMENTCOMPLETE, OnDocumentComplete)
    SINK_ENTRY_EX(0, DIID_DWebBrowserEvents2, DISPID_NAVIGATEERROR, OnNavigateError)
    SINK_ENTRY_EX(0, DIID_DWebBrowserEvents2, DISPID_NEWWINDOW3, OnNewWindow3)
    END_SINK_MAP()

    void SetTarget(EventDispath* pTarget) { m_pTarget = pTarget; }

    void __stdcall OnDocumentComplete(IDispatch* pDisp, VARIANT* URL);
    void __stdcall OnNavigateError(IDispatch* pDisp, VARIANT* URL, VARIANT* TargetFrameName,
                                   VARIANT* StatusCode, VARIANT_BOOL* Cancel);
    void __stdcall OnNewWindow3(IDispatch** ppDisp, VARIANT_BOOL* Cancel, DWORD dwFlags,
                                BSTR bstrUrlContext, BSTR bstrUrl);

private:
    EventDispath* m_pTarget = nullptr;  // not owned
};
