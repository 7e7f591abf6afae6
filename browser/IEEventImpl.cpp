/*
 * Passes the three sunk browser events on, arguments unchanged, to the target given by SetTarget;
 * while no target is set, each event is dropped.
 */
#include "browser/IEEventImpl.h"

void CIEEventImpl::OnDocumentComplete(IDispatch* pDisp, VARIANT* URL) {
    // The target is read once, so the null check and the call use the same pointer.
    if (EventDispath* target = m_pTarget) {
        target->OnDocumentComplete(pDisp, URL);
    }
}

void CIEEventImpl::OnNavigateError(IDispatch* pDisp, VARIANT* URL, VARIANT* TargetFrameName,
                                   VARIANT* StatusCode, VARIANT_BOOL* Cancel) {
    if (EventDispath* target = m_pTarget) {
        target->OnNavigateError(pDisp, URL, TargetFrameName, StatusCode, Cancel);
    }
}

void CIEEventImpl::OnNewWindow3(IDispatch** ppDisp, VARIANT_BOOL* Cancel, DWORD dwFlags,
                                BSTR bstrUrlContext, BSTR bstrUrl) {
    if (EventDispath* target = m_pTarget) {
        target->OnNewWindow3(ppDisp, Cancel, dwFlags, bstrUrlContext, bstrUrl);
    }
}
