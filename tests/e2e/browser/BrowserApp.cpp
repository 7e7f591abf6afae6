// A main window of the test's own that hosts the browser container as the
// program's main window does (CCreateIeClass, its message filter after the
// container's), shown through the desktop's display backend. It reports on
// stdout, one line each, what reaches it: the browser's events, the page's
// calls, and the keyboard messages its own filter is offered.
//
//   e2e_browser_app <page file or address>
//
// Commands on stdin, one per line:
//   navigate <address>    IEContainer::Navigate             -> "navigate <hresult>"
//   webapi <text>         CallWebAPI with one string        -> "webapi <0|1> <result>"
//   complete              IsDocumentComplete                -> "complete <0|1>"
//   show <0|1>            IEContainer::Show
//   resize <w> <h>        IEContainer::ResizeClient         -> "resize <0|1>"
//   drawto <png>          DrawTo into a picture of 807x544  -> "drawto <hresult>"
//   printwindow <png>     PrintWindow of the main window    -> "printwindow <0|1>"
//   focus                 gives the main window the focus   -> "focus"
//   quit
#include <cairo.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "browser/CreateIeClass.h"
#include "platform/api/gdi.h"
#include "platform/api/text.h"
#include "platform/api/user.h"
#include "platform/atl/atl.h"

namespace {

// A private message that carries each stdin line from the reader thread to the window's thread,
// where the browser is driven.
constexpr UINT kCommand = WM_APP + 1;

void Say(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Each report is flushed as soon as it is written, so the driving test sees the line without
// waiting for buffered output.
void Say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string Text(const VARIANT* v) {
    // A by-reference value is unwrapped one level first; anything other than a non-null BSTR
    // yields an empty string.
    if (v && v->vt == (VT_BYREF | VT_VARIANT)) {
        v = v->pvarVal;
    }
    if (v && v->vt == VT_BSTR && v->bstrVal) {
        return platform::ToUtf8(std::u16string_view(v->bstrVal, SysStringLen(v->bstrVal)));
    }
    return "";
}

class MainWindow : public CCreateIeClass, public CMessageFilter {
public:
    HWND hwnd = nullptr;
    IEContainer* Browser() { return m_pIEContainer; }

    void OnDocumentComplete(IDispatch* pDisp, VARIANT* URL) override {
        CComPtr<IWebBrowser2> browser;
        // The top document is told apart from frames by comparing pDisp with the browser control's
        // own IDispatch.
        CAxWindow(m_pIEContainer->GetHostWindow()).QueryControl(&browser);
        CComPtr<IDispatch> top;
        browser.QueryInterface(&top);
        Say("DocumentComplete %s %s", pDisp == top.p ? "top" : "frame", Text(URL).c_str());
    }
    void OnNavigateError(IDispatch*, VARIANT* URL, VARIANT*, VARIANT* StatusCode,
                         VARIANT_BOOL*) override {
        // The status code may come wrapped by reference; a missing code or one that is not VT_I4
        // prints as 0.
        VARIANT* code = StatusCode && StatusCode->vt == (VT_BYREF | VT_VARIANT)
                            ? StatusCode->pvarVal
                            : StatusCode;
        Say("NavigateError %s %ld", Text(URL).c_str(),
            static_cast<long>(code && code->vt == VT_I4 ? code->lVal : 0));
    }
    void OnNewWindow3(IDispatch**, VARIANT_BOOL*, DWORD dwFlags, BSTR bstrUrlContext,
                      BSTR bstrUrl) override {
        Say("NewWindow3 %u %s %s", static_cast<unsigned>(dwFlags),
            platform::ToUtf8(platform::View(bstrUrlContext)).c_str(),
            platform::ToUtf8(platform::View(bstrUrl)).c_str());
    }
    // As the program's main window answers: "GetDecrypt" only, a string only.
    void OnClientAPI(DISPPARAMS* pDispParams, VARIANT* pVarResult) override {
        // rgvarg holds arguments last first, so with one argument rgvarg[0] is that argument;
        // calls without a string there, or without a result slot, get no answer.
        if (!pDispParams || pDispParams->cArgs == 0 || pDispParams->rgvarg[0].vt != VT_BSTR ||
            !pVarResult) {
            return;
        }
        if (platform::View(pDispParams->rgvarg[0].bstrVal) == u"GetDecrypt") {
            // The caller owns the BSTR allocated here and frees it, as Run does with VariantClear.
            VariantInit(pVarResult);
            pVarResult->vt = VT_BSTR;
            pVarResult->bstrVal = SysAllocString(u"1765492800");
        }
    }

    // The main window's filter: reports keyboard messages; Enter and Escape go no further.
    BOOL PreTranslateMessage(MSG* pMsg) override {
        // Each message from WM_KEYFIRST to WM_KEYLAST is printed with its code in hex and its
        // virtual key; Enter's key-down, for example, prints "filter 0100 13".
        if (pMsg->message >= WM_KEYFIRST && pMsg->message <= WM_KEYLAST) {
            Say("filter %04x %u", pMsg->message, static_cast<unsigned>(pMsg->wParam));
            if (pMsg->wParam == VK_RETURN || pMsg->wParam == VK_ESCAPE) {
                // TRUE tells the message loop the message is handled, so it is neither translated
                // nor dispatched.
                return TRUE;
            }
        }
        return FALSE;
    }
};

// A single global, so the window procedure, Run and the stdin thread all reach the same window and
// container.
MainWindow g_main;

bool WritePicture(int width, int height, const std::string& path,
                  const std::function<bool(HDC)>& draw) {
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = width;
    // A negative height makes the DIB top-down, so rows lie in memory first to last, as cairo
    // reads them.
    bmi.bmiHeader.biHeight = -height;
    bmi.bmiHeader.biPlanes = 1;
    // 32-bit BI_RGB pixels are laid out as cairo's ARGB32 with a stride of width*4, so the same
    // bits can be written without conversion.
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bm = CreateDIBSection(dc, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, bm);
    bool ok = draw(dc);
    // Opaque for the picture file.
    auto* px = static_cast<std::uint32_t*>(bits);
    for (int i = 0; i < width * height; ++i) {
        // GDI leaves the top byte 0, which cairo would read as fully transparent, so alpha is
        // forced to 255.
        px[i] |= 0xFF000000u;
    }
    cairo_surface_t* s = cairo_image_surface_create_for_data(
        static_cast<unsigned char*>(bits), CAIRO_FORMAT_ARGB32, width, height, width * 4);
    // If draw failed, the short-circuit skips the write and ok stays false.
    ok = ok && cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(s);
    // The old bitmap is selected back before bm is deleted, so bm is no longer selected into the
    // DC when it is freed.
    SelectObject(dc, old);
    DeleteObject(bm);
    DeleteDC(dc);
    return ok;
}

void Run(const std::string& line) {
    // The command is the text before the first space and the argument is everything after it; a
    // bare "complete" gives an empty arg.
    auto space = line.find(' ');
    std::string cmd = line.substr(0, space);
    std::string arg = space == std::string::npos ? "" : line.substr(space + 1);
    IEContainer* b = g_main.Browser();
    // quit is handled before the browser check, so the window can close even without a container;
    // destroying it leads to WM_DESTROY and then to the loop's exit.
    if (cmd == "quit") {
        DestroyWindow(g_main.hwnd);
        return;
    }
    if (!b) {
        Say("error no browser");
        return;
    }
    if (cmd == "navigate") {
        // HRESULTs print as 8 hex digits; the mask keeps a 64-bit unsigned long to 32 bits, so
        // E_FAIL shows as 80004005.
        Say("navigate %08lx",
            static_cast<unsigned long>(b->Navigate(platform::FromUtf8(arg).c_str())) &
                0xFFFFFFFFul);
    } else if (cmd == "webapi") {
        VARIANT a;
        a.vt = VT_BSTR;
        std::u16string w = platform::FromUtf8(arg);
        // The argument is converted to UTF-16 and copied into a BSTR, which VariantClear(&a) frees
        // below.
        a.bstrVal = SysAllocString(w.c_str());
        DISPPARAMS p{&a, nullptr, 1, 0};
        VARIANT r;
        VariantInit(&r);
        bool ok = b->CallWebAPI(&p, &r);
        Say("webapi %d %s", ok ? 1 : 0, Text(&r).c_str());
        VariantClear(&r);
        VariantClear(&a);
    } else if (cmd == "complete") {
        Say("complete %d", b->IsDocumentComplete() ? 1 : 0);
    } else if (cmd == "show") {
        b->Show(arg == "1");
        Say("shown %d", b->IsVisible() ? 1 : 0);
    } else if (cmd == "resize") {
        int w = 0;
        int h = 0;
        // Missing numbers leave w and h at 0; the WORD casts keep only the low 16 bits.
        std::sscanf(arg.c_str(), "%d %d", &w, &h);
        Say("resize %d", b->ResizeClient(static_cast<WORD>(w), static_cast<WORD>(h)) ? 1 : 0);
    } else if (cmd == "drawto") {
        HRESULT hr = E_FAIL;
        // The reply carries DrawTo's HRESULT; the result of WritePicture itself is not reported.
        WritePicture(807, 544, arg, [&](HDC dc) {
            hr = b->DrawTo(dc);
            return SUCCEEDED(hr);
        });
        Say("drawto %08lx", static_cast<unsigned long>(hr) & 0xFFFFFFFFul);
    } else if (cmd == "printwindow") {
        // 810 by 610 matches the main window's size given to CreateWindowExW.
        bool ok = WritePicture(810, 610, arg,
                               [](HDC dc) { return PrintWindow(g_main.hwnd, dc, 0) != 0; });
        Say("printwindow %d", ok ? 1 : 0);
    } else if (cmd == "focus") {
        SetFocus(g_main.hwnd);
        Say("focus");
    } else {
        Say("error unknown %s", cmd.c_str());
    }
}

LRESULT CALLBACK MainProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            RECT r;
            GetClientRect(hwnd, &r);
            HBRUSH border = CreateSolidBrush(RGB(64, 64, 64));
            HBRUSH band = CreateSolidBrush(RGB(110, 215, 219));
            FillRect(dc, &r, border);
            InflateRect(&r, -1, -1);
            FillRect(dc, &r, band);
            DeleteObject(border);
            DeleteObject(band);
            EndPaint(hwnd, &ps);
            return 0;
        }
        case kCommand: {
            // The string was allocated in ReadCommands, and this handler deletes it after running
            // the command.
            auto* line = reinterpret_cast<std::string*>(lp);
            Run(*line);
            delete line;
            return 0;
        }
        case WM_COMMAND:
            Say("command %u", static_cast<unsigned>(LOWORD(wp)));
            return 0;
        // WM_CLOSE is reported but not passed on, so only the quit command destroys the window.
        case WM_CLOSE:
            Say("close");
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

void ReadCommands() {
    std::string line;
    while (std::getline(std::cin, line)) {
        // Posting hands the line to the thread that created the window and the browser, rather
        // than calling Run on this reader thread.
        PostMessageW(g_main.hwnd, kCommand, 0, reinterpret_cast<LPARAM>(new std::string(line)));
        if (line == "quit") {
            return;
        }
    }
    // End of input also quits, so a test that closes stdin ends the program.
    PostMessageW(g_main.hwnd, kCommand, 0, reinterpret_cast<LPARAM>(new std::string("quit")));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <page file or address>\n", argv[0]);
        return 2;
    }
    CoInitialize(nullptr);
    _Module.Init(nullptr, nullptr);
    CMessageLoop loop;
    _Module.AddMessageLoop(&loop);
    loop.AddMessageFilter(&g_main);

    WNDCLASSW wc{};
    wc.lpfnWndProc = &MainProc;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = u"TavrelE2EBrowserMain";
    RegisterClassW(&wc);
    // WS_POPUP has no frame or caption, so the whole 810x610 window at 100,80 is client area.
    g_main.hwnd = CreateWindowExW(0, wc.lpszClassName, u"Tavrel", WS_POPUP, 100, 80, 810, 610,
                                  nullptr, nullptr, nullptr, nullptr);
    std::u16string page = platform::FromUtf8(argv[1]);
    // On failure the program exits with 2 before the window is shown or any command is read.
    if (!g_main.CreateIE(g_main.hwnd, page.c_str())) {
        Say("error CreateIE");
        return 2;
    }
    ShowWindow(g_main.hwnd, SW_SHOW);
    UpdateWindow(g_main.hwnd);
    // "ready" is printed only once the window is shown, and the reader thread starts after it, so
    // no command can arrive before the window exists.
    Say("ready");
    std::thread(&ReadCommands).detach();
    // Run returns the code given to PostQuitMessage in WM_DESTROY, which is 0 here.
    int code = loop.Run();
    Say("exit %d", code);
    _Module.RemoveMessageLoop();
    CoUninitialize();
    return code;
}
