#pragma once
// What the browser container's tests share: a plain main window of 810 by
// 610, a callback that records every call, the thread's message loop, and
// pumping messages through its filters as the program's loop does.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "browser/CreateIeClass.h"
#include "platform/api/gdi.h"
#include "platform/api/user.h"
#include "platform/atl/atl.h"
#include "platform/backend/headless/HeadlessWebView.h"

namespace testsupport {

namespace webview = platform::headless::webview;
using platform::backend::ScriptValue;

constexpr COLORREF kMainColour = RGB(110, 215, 219);

// Records the callback's calls with copies of what they carried.
struct RecordedEvent {
    std::string name;
    IDispatch* frame = nullptr;  // compared only, never used
    std::u16string url;
    LONG status = 0;
    DWORD flags = 0;
    std::u16string context;
    bool targetEmpty = false;
};

class RecordingCallback : public IBrowserCallback {
public:
    void OnDocumentComplete(IDispatch* pDisp, VARIANT* URL) override;
    void OnNavigateError(IDispatch* pDisp, VARIANT* URL, VARIANT* TargetFrameName,
                         VARIANT* StatusCode, VARIANT_BOOL* Cancel) override;
    void OnNewWindow3(IDispatch** ppDisp, VARIANT_BOOL* Cancel, DWORD dwFlags, BSTR bstrUrlContext,
                      BSTR bstrUrl) override;
    void OnClientAPI(DISPPARAMS* pDispParams, VARIANT* pVarResult) override;

    std::vector<RecordedEvent> events;
    // Each OnClientAPI call: its arguments as the block holds them (last first).
    std::vector<std::vector<ScriptValue>> apiCalls;
    std::vector<bool> apiHadResult;
    std::u16string decrypt = u"1394090000";
    bool cancelErrors = false;
    bool cancelNewWindows = false;
};

// A main window with a message loop of its own thread (the test's).
class BrowserFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Handles every pending message as the program's loop does: the
    // filters first, then translation and dispatch.
    void Pump();
    // The pixel of a memory picture that `draw` painted (width × height).
    static std::vector<COLORREF> Picture(int width, int height,
                                         const std::function<void(HDC)>& draw);

    HWND main_ = nullptr;
    CMessageLoop loop_;
    RecordingCallback callback_;
};

class MainFilter : public CMessageFilter {
public:
    // Records the keyboard and mouse messages it is offered.
    BOOL PreTranslateMessage(MSG* pMsg) override {
        UINT m = pMsg->message;
        if ((m >= WM_KEYFIRST && m <= WM_KEYLAST) || (m >= WM_MOUSEFIRST && m <= 0x020E)) {
            seen.push_back(*pMsg);
        }
        return FALSE;
    }
    std::vector<MSG> seen;
};

}  // namespace testsupport
