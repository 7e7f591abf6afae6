// Script values and VARIANTs.
#include "platform/webbrowser/ScriptValues.h"

#include <cmath>
#include <cstdint>

#include "platform/com/ComObject.h"

namespace platform::webbrowser {
namespace {

// What a script object looks like from the program: an object without members.
class OpaqueScriptObject final : public com::Object<IDispatch> {};

}  // namespace

// Starts from VariantInit, so an Undefined value needs no case work and leaves the VARIANT as
// VT_EMPTY.
void ToVariant(const ScriptValue& value, VARIANT* out) {
    VariantInit(out);
    switch (value.kind) {
        case ScriptValue::Kind::Undefined:
            break;
        case ScriptValue::Kind::Null:
            out->vt = VT_NULL;
            break;
        case ScriptValue::Kind::Boolean:
            out->vt = VT_BOOL;
            out->boolVal = value.boolean ? VARIANT_TRUE : VARIANT_FALSE;
            break;
        case ScriptValue::Kind::Number: {
            double d = value.number;
            // A number becomes VT_I4 only when it is finite, whole, inside the 32-bit range and
            // not negative zero. For example, 3.0 gives VT_I4 3, while 2.5, 3e9 and -0.0 stay
            // VT_R8, so the sign of zero survives the trip back.
            if (std::isfinite(d) && d == std::trunc(d) && d >= INT32_MIN && d <= INT32_MAX &&
                !(d == 0 && std::signbit(d))) {
                out->vt = VT_I4;
                out->lVal = static_cast<LONG>(d);
            } else {
                out->vt = VT_R8;
                out->dblVal = d;
            }
            break;
        }
        case ScriptValue::Kind::String:
            out->vt = VT_BSTR;
            // Built from the explicit length, so embedded null characters are kept, and an empty
            // string still yields an allocated BSTR.
            out->bstrVal =
                SysAllocStringLen(value.string.data(), static_cast<UINT>(value.string.size()));
            break;
        case ScriptValue::Kind::Object:
            out->vt = VT_DISPATCH;
            out->pdispVal = new OpaqueScriptObject();
            break;
    }
}

ScriptValue FromVariant(const VARIANT& value) {
    ScriptValue out;
    const VARIANT* v = &value;
    // Follows one level of VT_BYREF|VT_VARIANT, the form event and argument blocks use to pass
    // values by reference. A by-reference VARIANT with a null pointer falls through to the default
    // case.
    if (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal) {
        v = v->pvarVal;
    }
    switch (v->vt) {
        case VT_BSTR:
            out.kind = ScriptValue::Kind::String;
            // A null BSTR reads as an empty string of kind String.
            if (v->bstrVal) {
                out.string.assign(v->bstrVal, SysStringLen(v->bstrVal));
            }
            break;
        case VT_NULL:
            out.kind = ScriptValue::Kind::Null;
            break;
        case VT_BOOL:
            out.kind = ScriptValue::Kind::Boolean;
            out.boolean = v->boolVal != VARIANT_FALSE;
            break;
        case VT_I2:
            out.kind = ScriptValue::Kind::Number;
            out.number = v->iVal;
            break;
        case VT_I4:
        case VT_INT:
            out.kind = ScriptValue::Kind::Number;
            out.number = v->lVal;
            break;
        case VT_UI4:
        case VT_UINT:
            out.kind = ScriptValue::Kind::Number;
            out.number = v->ulVal;
            break;
        case VT_R8:
            out.kind = ScriptValue::Kind::Number;
            out.number = v->dblVal;
            break;
        // Every other type, such as VT_EMPTY, VT_DISPATCH or VT_I8, leaves `out` as constructed.
        default:
            break;
    }
    return out;
}

// DISPPARAMS keeps the last argument first, so the order is reversed. For script arguments [a, b,
// c], values_[2] is a, values_[1] is b and values_[0] is c.
ArgumentBlock::ArgumentBlock(const std::vector<ScriptValue>& args) : values_(args.size()) {
    for (size_t i = 0; i < args.size(); ++i) {
        ToVariant(args[i], &values_[args.size() - 1 - i]);
    }
    // With no arguments, rgvarg is null and cArgs is 0, rather than a pointer into an empty
    // vector.
    params_.rgvarg = values_.empty() ? nullptr : values_.data();
    params_.cArgs = static_cast<UINT>(values_.size());
}

// Clears each VARIANT that ToVariant filled, which frees its BSTRs and releases its VT_DISPATCH
// objects.
ArgumentBlock::~ArgumentBlock() {
    for (auto& v : values_) {
        VariantClear(&v);
    }
}

std::vector<ScriptValue> ScriptArguments(const DISPPARAMS* params) {
    std::vector<ScriptValue> out;
    if (!params || !params->rgvarg) {
        return out;
    }
    // Walks from cArgs-1 down to 0 to restore the script's order. The `i-- > 0` test ends cleanly
    // when cArgs is 0, without unsigned wraparound.
    for (UINT i = params->cArgs; i-- > 0;) {
        out.push_back(FromVariant(params->rgvarg[i]));
    }
    return out;
}

}  // namespace platform::webbrowser
