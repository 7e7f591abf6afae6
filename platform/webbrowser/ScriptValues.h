#pragma once
// Script values as automation VARIANTs and back, as the browser hands them
// between a page's script and the program.
#include <vector>

#include "platform/api/com.h"
#include "platform/backend/Backend.h"

namespace platform::webbrowser {

using backend::ScriptValue;

// A script value as a VARIANT: strings as VT_BSTR, whole numbers that fit
// 32 bits as VT_I4, other numbers as VT_R8, booleans as VT_BOOL, null as
// VT_NULL, undefined as VT_EMPTY, objects (arrays and functions too) as a
// VT_DISPATCH object that offers no members. The caller clears it.
void ToVariant(const ScriptValue& value, VARIANT* out);
// What the script sees of a result: strings, numbers, booleans and null;
// anything else is undefined.
ScriptValue FromVariant(const VARIANT& value);

// An argument block for script arguments: the last one first.
class ArgumentBlock {
public:
    explicit ArgumentBlock(const std::vector<ScriptValue>& args);
    ~ArgumentBlock();
    ArgumentBlock(const ArgumentBlock&) = delete;
    ArgumentBlock& operator=(const ArgumentBlock&) = delete;
    DISPPARAMS* Params() { return &params_; }

private:
    std::vector<VARIANT> values_;
    DISPPARAMS params_{};
};

// Script values of an argument block, in the script's order.
std::vector<ScriptValue> ScriptArguments(const DISPPARAMS* params);

}  // namespace platform::webbrowser
