/*
 * Answers the IDispatch lookups for window.external: no type information is offered, and
 * "clientAPI" is the only name resolved.
 */
#include "browser/IEDispatchImpl.h"

#include "platform/api/text.h"

HRESULT CIEDispatchImpl::GetTypeInfoCount(UINT*) {
    return E_NOTIMPL;
}

HRESULT CIEDispatchImpl::GetTypeInfo(UINT, LCID, ITypeInfo**) {
    return E_NOTIMPL;
}

HRESULT CIEDispatchImpl::GetIDsOfNames(REFIID, LPOLESTR* rgszNames, UINT cNames, LCID,
                                       DISPID* rgDispId) {
    // One member, named exactly so.
    if (rgszNames == nullptr || cNames == 0 || rgDispId == nullptr ||
        platform::View(rgszNames[0]) != u"clientAPI") {
        return E_FAIL;
    }
    // Only the first name is checked; DISPID 0 is the id Invoke then receives.
    rgDispId[0] = 0;
    return S_OK;
}
