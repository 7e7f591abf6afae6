#pragma once
// Test interface of the headless web view: a stand-in page in a native child
// window. A test plays the page: finishes or fails its loads, asks for new
// windows, calls window.external as the page's script would, defines global
// functions, and types or clicks into it; and reads what the program did to
// the view (navigations, reloads, settings, input delivered).
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/api/types.h"
#include "platform/backend/Backend.h"

namespace platform::headless {

// Native children, by their window: where they sit in their top-level window.
bool HasNativeChild(HWND child);
RECT NativeChildRect(HWND child);
bool NativeChildShown(HWND child);

namespace webview {

using backend::ReadyState;
using backend::ScriptValue;

// The window of the view shown in `window` or in one of its descendants; null when none.
HWND Find(HWND window);

std::vector<std::u16string> Navigations(HWND view);
int Reloads(HWND view);
backend::WebViewSettings Settings(HWND view);
ReadyState State(HWND view);
void SetState(HWND view, ReadyState state);

// The documents of the page's frames finish loading, in order, then the top
// document: the view reports each, and its state is complete.
void FinishLoad(HWND view, const std::u16string& url,
                const std::vector<std::u16string>& frames = {});
// Loading the top document fails with an HTTP status or an INET_E_ code.
void FailLoad(HWND view, const std::u16string& url, LONG status);
// The error pages the program had the view show: address and status.
std::vector<std::pair<std::u16string, LONG>> ErrorPages(HWND view);
void RequestNewWindow(HWND view, const std::u16string& url, const std::u16string& referrer,
                      bool userGesture);
void ChangeTitle(HWND view, const std::u16string& title);

// A global function of the page's script; false: it threw.
using PageFunction = std::function<bool(const std::vector<ScriptValue>& args, ScriptValue* result)>;
void DefineFunction(HWND view, const std::u16string& name, PageFunction function);

struct CallResult {
    bool threw = false;
    ScriptValue value;
};
// The page's script does window.external[member](args...): the member is
// looked up, then invoked. This thread's messages are handled (without the
// loop's filters) until both are answered.
CallResult CallExternal(HWND view, const std::u16string& member,
                        const std::vector<ScriptValue>& args);

// Input from the display into the view: reported to its owner, held until
// the owner delivers it.
void Input(HWND view, UINT message, WPARAM wParam, LPARAM lParam);
// What was delivered to the page, in order: message and wParam.
std::vector<std::pair<UINT, WPARAM>> Delivered(HWND view);

// What the view shows: one colour over its whole area.
void SetPicture(HWND view, COLORREF color);

// Shorthands for script values.
ScriptValue String(std::u16string text);
ScriptValue Number(double value);

}  // namespace webview
}  // namespace platform::headless
