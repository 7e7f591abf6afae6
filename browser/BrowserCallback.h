#pragma once
// How the browser container reaches its owner (the main window), and the
// three browser events it relays.
#include "platform/api/com.h"

// The events, with the browser's own arguments, unchanged.
class EventDispath {
public:
    virtual void OnDocumentComplete(IDispatch* pDisp, VARIANT* URL) = 0;
    virtual void OnNavigateError(IDispatch* pDisp, VARIANT* URL, VARIANT* TargetFrameName,
                                 VARIANT* StatusCode, VARIANT_BOOL* Cancel) = 0;
    virtual void OnNewWindow3(IDispatch** ppDisp, VARIANT_BOOL* Cancel, DWORD dwFlags,
                              BSTR bstrUrlContext, BSTR bstrUrl) = 0;

protected:
    ~EventDispath() = default;
};

class IBrowserCallback {
public:
    virtual void OnDocumentComplete(IDispatch* pDisp, VARIANT* URL) = 0;
    virtual void OnNavigateError(IDispatch* pDisp, VARIANT* URL, VARIANT* TargetFrameName,
                                 VARIANT* StatusCode, VARIANT_BOOL* Cancel) = 0;
    virtual void OnNewWindow3(IDispatch** ppDisp, VARIANT_BOOL* Cancel, DWORD dwFlags,
                              BSTR bstrUrlContext, BSTR bstrUrl) = 0;
    // The page's window.external.clientAPI: the script's arguments last first;
    // a string answer goes into pVarResult (null when none is wanted).
    virtual void OnClientAPI(DISPPARAMS* pDispParams, VARIANT* pVarResult) = 0;

protected:
    ~IBrowserCallback() = default;
};
