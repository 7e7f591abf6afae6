// VARIANT lifetime: what a value owns is a string or one interface reference.
#include "platform/api/com.h"

namespace {
// True for the types VariantClear knows how to release or can skip; any by-reference type counts
// as known.
bool IsKnownType(VARTYPE vt) {
    if ((vt & VT_BYREF) != 0) {
        return true;  // a reference owns nothing
    }
    switch (vt) {
        case VT_EMPTY:
        case VT_NULL:
        case VT_I1:
        case VT_I2:
        case VT_I4:
        case VT_I8:
        case VT_UI1:
        case VT_UI2:
        case VT_UI4:
        case VT_UI8:
        case VT_INT:
        case VT_UINT:
        case VT_R8:
        case VT_BOOL:
        case VT_ERROR:
        case VT_BSTR:
        case VT_DISPATCH:
        case VT_UNKNOWN:
            return true;
        default:
            return false;
    }
}
}  // namespace

void VariantInit(VARIANTARG* value) {
    value->vt = VT_EMPTY;
    value->wReserved1 = value->wReserved2 = value->wReserved3 = 0;
    // The value is marked empty and its reserved words and llVal are zeroed, leaving nothing for
    // VariantClear to release.
    value->llVal = 0;
}

HRESULT VariantClear(VARIANTARG* value) {
    if (value == nullptr) {
        return E_INVALIDARG;
    }
    // Unknown types are refused before anything is released, leaving the value as it was.
    if (!IsKnownType(value->vt)) {
        return DISP_E_BADVARTYPE;
    }
    switch (value->vt) {
        case VT_BSTR:
            SysFreeString(value->bstrVal);
            break;
        case VT_DISPATCH:
        case VT_UNKNOWN:
            // A null interface pointer is allowed and is simply not released.
            if (value->punkVal != nullptr) {
                value->punkVal->Release();
            }
            break;
        default:
            break;
    }
    // Resetting afterwards means a second VariantClear finds VT_EMPTY and releases nothing twice.
    VariantInit(value);
    return S_OK;
}
