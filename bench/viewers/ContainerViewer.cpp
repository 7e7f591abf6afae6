// The program's way of showing the page: the browser container in a main
// window of 810 by 610, made by CCreateIeClass. Prints "complete <CLOCK_REALTIME
// ns>" at the top document's DocumentComplete. Commands on stdin: "quit", or
// any other word, which is handed to the page's webAPI and answered as
// "<word> <its answer>".
#include <time.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "browser/CreateIeClass.h"
#include "platform/api/text.h"
#include "platform/api/user.h"
#include "platform/atl/atl.h"

namespace {

// Private message from the stdin thread. Its lParam carries a heap std::string, which Proc owns
// and deletes.
constexpr UINT kCommand = WM_APP + 1;

// Nanoseconds since the epoch as one 64-bit count: tv_sec times 10^9 plus tv_nsec.
long long Now() {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

// DocumentComplete also fires for each frame. Comparing pDisp with the top browser's own IDispatch
// means only the top document prints "complete".
class Main : public CCreateIeClass {
public:
    HWND hwnd = nullptr;
    IEContainer* Browser() { return m_pIEContainer; }
    void OnDocumentComplete(IDispatch* pDisp, VARIANT*) override {
        CComPtr<IWebBrowser2> browser;
        CAxWindow(m_pIEContainer->GetHostWindow()).QueryControl(&browser);
        CComPtr<IDispatch> top;
        browser.QueryInterface(&top);
        if (pDisp == top.p) {
            std::printf("complete %lld\n", Now());
            std::fflush(stdout);
        }
    }
    void OnNavigateError(IDispatch*, VARIANT*, VARIANT*, VARIANT*, VARIANT_BOOL*) override {}
    void OnNewWindow3(IDispatch**, VARIANT_BOOL*, DWORD, BSTR, BSTR) override {}
    // Only a first argument equal to "GetDecrypt" gets an answer, a fixed string. Any other call
    // leaves r untouched.
    void OnClientAPI(DISPPARAMS* p, VARIANT* r) override {
        if (p && p->cArgs > 0 && p->rgvarg[0].vt == VT_BSTR && r &&
            platform::View(p->rgvarg[0].bstrVal) == u"GetDecrypt") {
            VariantInit(r);
            r->vt = VT_BSTR;
            r->bstrVal = SysAllocString(u"1765492800");
        }
    }
};

// Global so that both Proc and the stdin thread can reach the window and its container.
Main g_main;

// Commands from stdin are executed here on the window's thread, so CallWebAPI runs on the thread
// that created the container, not on the reader thread.
LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == kCommand) {
        auto* line = reinterpret_cast<std::string*>(lp);
        // Destroying the window leads to WM_DESTROY, whose PostQuitMessage ends loop.Run in main.
        if (*line == "quit") {
            DestroyWindow(hwnd);
        } else if (g_main.Browser()) {
            std::u16string word = platform::FromUtf8(*line);
            VARIANT a;
            a.vt = VT_BSTR;
            a.bstrVal = SysAllocString(word.c_str());
            DISPPARAMS params{&a, nullptr, 1, 0};
            VARIANT r;
            VariantInit(&r);
            bool ok = g_main.Browser()->CallWebAPI(&params, &r);
            // Prints "word answer", or "word failed" when the call fails or the answer is not a
            // string.
            std::printf("%s %s\n", line->c_str(),
                        ok && r.vt == VT_BSTR ? platform::ToUtf8(platform::View(r.bstrVal)).c_str()
                                              : "failed");
            std::fflush(stdout);
            VariantClear(&r);
            VariantClear(&a);
        }
        // Every path frees the string the reader thread allocated.
        delete line;
        return 0;
    }
    if (msg == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <page file>\n", argv[0]);
        return 2;
    }
    // The loop is registered with _Module before CreateIE, because the container's constructor
    // adds itself as a message filter to whatever loop it finds there.
    _Module.Init(nullptr, nullptr);
    CMessageLoop loop;
    _Module.AddMessageLoop(&loop);
    WNDCLASSW wc{};
    wc.lpfnWndProc = &Proc;
    wc.lpszClassName = u"TavrelBenchMain";
    RegisterClassW(&wc);
    g_main.hwnd = CreateWindowExW(0, wc.lpszClassName, u"Tavrel", WS_POPUP, 0, 0, 810, 610, nullptr,
                                  nullptr, nullptr, nullptr);
    g_main.CreateIE(g_main.hwnd, platform::FromUtf8(argv[1]).c_str());
    ShowWindow(g_main.hwnd, SW_SHOW);
    // The reader thread touches the window only through PostMessageW. At end of input it posts
    // "quit", so closing stdin ends the viewer.
    std::thread([] {
        std::string line;
        while (std::getline(std::cin, line)) {
            PostMessageW(g_main.hwnd, kCommand, 0, reinterpret_cast<LPARAM>(new std::string(line)));
        }
        PostMessageW(g_main.hwnd, kCommand, 0, reinterpret_cast<LPARAM>(new std::string("quit")));
    }).detach();
    int code = loop.Run();
    _Module.RemoveMessageLoop();
    return code;
}
