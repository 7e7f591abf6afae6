#pragma once
// Our ATL subset, event sinks: IDispEventImpl receives a dispatch interface's
// events and calls the handler its sink map names, with the arguments
// converted to the handler's own parameter types.
//
//   class CSink : public CComObjectRootEx<CComMultiThreadModel>,
//                 public IDispEventImpl<0, CSink, &DIID_DWebBrowserEvents2, &LIBID_SHDocVw, 1, 1> {
//       BEGIN_COM_MAP(CSink)
//           COM_INTERFACE_ENTRY(IDispatch)
//       END_COM_MAP()
//       BEGIN_SINK_MAP(CSink)
//           SINK_ENTRY_EX(0, DIID_DWebBrowserEvents2, DISPID_DOCUMENTCOMPLETE, OnDocumentComplete)
//       END_SINK_MAP()
//       void __stdcall OnDocumentComplete(IDispatch* frame, VARIANT* url);
//   };
//
// A handler's parameters name the types the events carry: IDispatch*,
// IDispatch**, VARIANT*, VARIANT_BOOL*, BSTR, LONG, DWORD, VARIANT_BOOL.
#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/api/webbrowser.h"
#include "platform/atl/atlbase.h"

#ifndef __stdcall
#define __stdcall
#endif

namespace platform::atl {

// Argument `v` as a handler parameter of type P; false when the types do not meet.
template <class P>
bool ConvertArgument(VARIANT& v, P* out) {
    VARTYPE t = v.vt;
    if constexpr (std::is_same_v<P, IDispatch*>) {
        if (t == VT_DISPATCH || t == VT_UNKNOWN || t == VT_EMPTY) {
            *out = t == VT_EMPTY ? nullptr : v.pdispVal;
            return true;
        }
    } else if constexpr (std::is_same_v<P, IDispatch**>) {
        if (t == (VT_BYREF | VT_DISPATCH)) {
            *out = v.ppdispVal;
            return true;
        }
    } else if constexpr (std::is_same_v<P, VARIANT*>) {
        // A VARIANT by reference, or the argument itself.
        *out = t == (VT_BYREF | VT_VARIANT) ? v.pvarVal : &v;
        return true;
    } else if constexpr (std::is_same_v<P, VARIANT_BOOL*>) {
        if (t == (VT_BYREF | VT_BOOL)) {
            *out = v.pboolVal;
            return true;
        }
    } else if constexpr (std::is_same_v<P, BSTR>) {
        if (t == VT_BSTR || t == VT_EMPTY) {
            *out = t == VT_BSTR ? v.bstrVal : nullptr;
            return true;
        }
    } else if constexpr (std::is_same_v<P, VARIANT_BOOL>) {
        if (t == VT_BOOL) {
            *out = v.boolVal;
            return true;
        }
    } else if constexpr (std::is_integral_v<P>) {
        if (t == VT_I4 || t == VT_UI4 || t == VT_INT || t == VT_UINT) {
            *out = static_cast<P>(v.lVal);
            return true;
        }
        if (t == VT_I2 || t == VT_UI2) {
            *out = static_cast<P>(v.iVal);
            return true;
        }
    } else {
        static_assert(sizeof(P) == 0, "no conversion for this handler parameter type");
    }
    return false;
}

template <class T, class... P, std::size_t... I>
HRESULT CallSinkHandler(T* object, void (T::*fn)(P...), DISPPARAMS* params,
                        std::index_sequence<I...>) {
    constexpr UINT count = sizeof...(P);
    if (params == nullptr || params->cArgs != count) {
        return DISP_E_BADPARAMCOUNT;
    }
    std::tuple<std::remove_cv_t<P>...> args{};
    // The block holds the arguments last first.
    bool ok = (ConvertArgument(params->rgvarg[count - 1 - I], &std::get<I>(args)) && ...);
    if (!ok) {
        return DISP_E_TYPEMISMATCH;
    }
    (object->*fn)(std::get<I>(args)...);
    return S_OK;
}

// Calls handler `Fn` (a member of T) with a dispatch call's argument block.
template <auto Fn>
HRESULT SinkCall(void* object, DISPPARAMS* params) {
    return [&]<class T, class... P>(void (T::*fn)(P...)) {
        return CallSinkHandler(static_cast<T*>(object), fn, params,
                               std::index_sequence_for<P...>{});
    }(Fn);
}

struct SinkEntry {
    UINT controlId;  // 0 for the one sink of an object
    const IID* iid;  // null ends the map
    DISPID dispid;
    HRESULT (*call)(void* object, DISPPARAMS* params);
};

}  // namespace platform::atl

#define BEGIN_SINK_MAP(x)                                    \
    using _atl_sink_class = x;                               \
    static const ::platform::atl::SinkEntry* _GetSinkMap() { \
        static const ::platform::atl::SinkEntry map[] = {
#define SINK_ENTRY_EX(id, iid, dispid, fn) \
    {id, &(iid), dispid, &::platform::atl::SinkCall<&_atl_sink_class::fn>},
#define END_SINK_MAP()         \
    { 0, nullptr, 0, nullptr } \
    }                          \
    ;                          \
    return map;                \
    }

// The sink part of an object: an IDispatch whose Invoke finds the entry of
// the sink map for (nID, *pdiid, member) and calls it; every other member
// answers success and does nothing. The object's own reference count (its
// CComObject) keeps it alive; a connection holds a reference while advised.
template <UINT nID, class T, const IID* pdiid, const GUID* plibid = &GUID_NULL, WORD wMajor = 0,
          WORD wMinor = 0>
class IDispEventImpl : public IDispatch {
public:
    // Connects to the events of `source` (a connection point container).
    HRESULT DispEventAdvise(IUnknown* source, const IID* iid = pdiid) {
        if (source == nullptr || m_dwEventCookie != 0) {
            return E_INVALIDARG;
        }
        CComPtr<IConnectionPointContainer> container;
        HRESULT hr = source->QueryInterface(IID_IConnectionPointContainer,
                                            reinterpret_cast<void**>(&container));
        if (FAILED(hr)) {
            return hr;
        }
        CComPtr<IConnectionPoint> point;
        hr = container->FindConnectionPoint(*iid, &point);
        if (FAILED(hr)) {
            return hr;
        }
        hr = point->Advise(static_cast<IDispatch*>(this), &m_dwEventCookie);
        if (SUCCEEDED(hr)) {
            m_source = source;
            m_iid = *iid;
        }
        return hr;
    }
    HRESULT DispEventUnadvise(IUnknown* source, const IID* iid = pdiid) {
        if (source == nullptr || m_dwEventCookie == 0) {
            return CONNECT_E_NOCONNECTION;
        }
        CComPtr<IConnectionPointContainer> container;
        HRESULT hr = source->QueryInterface(IID_IConnectionPointContainer,
                                            reinterpret_cast<void**>(&container));
        if (FAILED(hr)) {
            return hr;
        }
        CComPtr<IConnectionPoint> point;
        hr = container->FindConnectionPoint(*iid, &point);
        if (FAILED(hr)) {
            return hr;
        }
        DWORD cookie = m_dwEventCookie;
        m_dwEventCookie = 0;
        m_source = nullptr;
        return point->Unadvise(cookie);
    }
    bool IsAdvised() const { return m_dwEventCookie != 0; }

    HRESULT GetTypeInfoCount(UINT* count) override {
        if (count == nullptr) {
            return E_POINTER;
        }
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                   UINT*) override {
        for (const auto* e = T::_GetSinkMap(); e->iid != nullptr; ++e) {
            if (e->controlId == nID && *e->iid == *pdiid && e->dispid == member) {
                return e->call(static_cast<T*>(this), params);
            }
        }
        return S_OK;
    }

protected:
    DWORD m_dwEventCookie = 0;
    IUnknown* m_source = nullptr;  // not owned: the object we are advised on
    IID m_iid = GUID_NULL;
};
