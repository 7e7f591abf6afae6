/*
 * Helpers shared by the browser container tests. RecordingCallback copies each callback call into
 * events or apiCalls and answers the page's "GetDecrypt" request from its decrypt string.
 * BrowserFixture registers a window class once per process, creates the main window painted in
 * kMainColour, and attaches loop_ to the module so the container's filter can join it. Pump drains
 * the queue through loop_'s filters, and Picture renders a drawing into a top-down 32-bit memory
 * bitmap and returns its pixels as COLORREFs.
 */
#include "tests/browser/BrowserTestSupport.h"

#include "platform/webbrowser/ScriptValues.h"

namespace testsupport {
namespace {

// Unwraps one level of a by-reference VARIANT; any non-string or null string gives an empty
// result. SysStringLen keeps the full length, embedded zeros included.
std::u16string Text(const VARIANT* v) {
    if (v && v->vt == (VT_BYREF | VT_VARIANT)) {
        v = v->pvarVal;
    }
    if (v && v->vt == VT_BSTR && v->bstrVal) {
        return std::u16string(v->bstrVal, SysStringLen(v->bstrVal));
    }
    return {};
}

// Fills the whole client area with kMainColour, so pictures can tell main-window pixels from the
// view's; every other message takes the default handling.
LRESULT CALLBACK MainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT r;
        GetClientRect(hwnd, &r);
        HBRUSH b = CreateSolidBrush(kMainColour);
        FillRect(dc, &r, b);
        DeleteObject(b);
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

void RecordingCallback::OnDocumentComplete(IDispatch* pDisp, VARIANT* URL) {
    RecordedEvent e;
    e.name = "DocumentComplete";
    e.frame = pDisp;
    e.url = Text(URL);
    events.push_back(e);
}

void RecordingCallback::OnNavigateError(IDispatch* pDisp, VARIANT* URL, VARIANT* TargetFrameName,
                                        VARIANT* StatusCode, VARIANT_BOOL* Cancel) {
    RecordedEvent e;
    e.name = "NavigateError";
    e.frame = pDisp;
    e.url = Text(URL);
    // The status may come by reference; anything other than a 4-byte integer is recorded as 0.
    VARIANT* code =
        StatusCode && StatusCode->vt == (VT_BYREF | VT_VARIANT) ? StatusCode->pvarVal : StatusCode;
    e.status = code && code->vt == VT_I4 ? code->lVal : 0;
    // True only when a frame-name VARIANT was passed and holds no text; a non-string VARIANT also
    // counts as empty.
    e.targetEmpty = TargetFrameName != nullptr && Text(TargetFrameName).empty();
    events.push_back(e);
    // The cancel flag is written only when the test asks for it and a pointer was given.
    if (cancelErrors && Cancel) {
        *Cancel = VARIANT_TRUE;
    }
}

void RecordingCallback::OnNewWindow3(IDispatch** ppDisp, VARIANT_BOOL* Cancel, DWORD dwFlags,
                                     BSTR bstrUrlContext, BSTR bstrUrl) {
    RecordedEvent e;
    e.name = "NewWindow3";
    // When no pointer-to-pointer is passed, the value 1 is recorded as a marker distinct from a
    // null *ppDisp, which tests see as "no browser offered".
    e.frame = ppDisp ? *ppDisp : reinterpret_cast<IDispatch*>(1);
    e.flags = dwFlags;
    // Both strings are copied up to their first zero; null becomes empty.
    e.context = bstrUrlContext ? std::u16string(bstrUrlContext) : u"";
    e.url = bstrUrl ? std::u16string(bstrUrl) : u"";
    events.push_back(e);
    if (cancelNewWindows && Cancel) {
        *Cancel = VARIANT_TRUE;
    }
}

void RecordingCallback::OnClientAPI(DISPPARAMS* pDispParams, VARIANT* pVarResult) {
    std::vector<ScriptValue> block;
    // Arguments are copied in rgvarg order, which is the script's order reversed: rgvarg[0] is the
    // last argument.
    for (UINT i = 0; pDispParams && i < pDispParams->cArgs; ++i) {
        block.push_back(platform::webbrowser::FromVariant(pDispParams->rgvarg[i]));
        // Dispatch pointers are recorded as Object, whatever FromVariant made of them.
        if (pDispParams->rgvarg[i].vt == VT_DISPATCH) {
            block.back().kind = ScriptValue::Kind::Object;
        }
    }
    apiCalls.push_back(block);
    // Records whether a result VARIANT was offered, kept in step with apiCalls.
    apiHadResult.push_back(pVarResult != nullptr);
    // The main window's contract: one string argument, "GetDecrypt".
    if (!pDispParams || pDispParams->cArgs == 0 || pDispParams->rgvarg[0].vt != VT_BSTR ||
        !pVarResult) {
        return;
    }
    // Only rgvarg[0], the script's last argument, is checked, and the comparison is
    // case-sensitive.
    if (std::u16string(pDispParams->rgvarg[0].bstrVal) == u"GetDecrypt") {
        VariantInit(pVarResult);
        pVarResult->vt = VT_BSTR;
        // The answer is a newly allocated BSTR that the caller owns and frees, as the tests do
        // with VariantClear.
        pVarResult->bstrVal = SysAllocString(decrypt.c_str());
    }
}

void BrowserFixture::SetUp() {
    // The static makes registration run only on the first SetUp of the process; later fixtures
    // reuse the class instead of registering it twice.
    static bool registered = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &MainProc;
        wc.lpszClassName = u"BrowserTestMain";
        return RegisterClassW(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
    // Attaches loop_ to the module for this thread; the tests then find the container's filter in
    // loop_.m_aMsgFilter.
    _Module.AddMessageLoop(&loop_);
    // An 810 by 610 popup at (100, 100); the tests' clip sizes and pixel indexes rely on this
    // size.
    main_ = CreateWindowExW(0, u"BrowserTestMain", u"Tavrel", WS_POPUP, 100, 100, 810, 610, nullptr,
                            nullptr, nullptr, nullptr);
    ASSERT_NE(main_, nullptr);
    ShowWindow(main_, SW_SHOW);
    UpdateWindow(main_);
}

void BrowserFixture::TearDown() {
    // The window may already be gone; destroying it before Pump lets the messages of its
    // destruction be handled while the loop is still attached.
    if (IsWindow(main_)) {
        DestroyWindow(main_);
    }
    Pump();
    _Module.RemoveMessageLoop();
}

void BrowserFixture::Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // A filter that returns nonzero has consumed the message, and it is then neither
        // translated nor dispatched.
        if (!loop_.PreTranslateMessage(&msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}

std::vector<COLORREF> BrowserFixture::Picture(int width, int height,
                                              const std::function<void(HDC)>& draw) {
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = width;
    // A negative height makes the bitmap top-down, so pixel (x, y) sits at index y * width + x.
    bmi.bmiHeader.biHeight = -height;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bm = CreateDIBSection(dc, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, bm);
    RECT all{0, 0, width, height};
    HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
    // Black is painted first, so anything the drawing leaves untouched reads as RGB(0, 0, 0).
    FillRect(dc, &all, black);
    DeleteObject(black);
    draw(dc);
    std::vector<COLORREF> out;
    const auto* px = static_cast<const std::uint32_t*>(bits);
    for (int i = 0; i < width * height; ++i) {
        std::uint32_t p = px[i];
        // Each 32-bit pixel holds blue in its low byte; 0x00C81E28 becomes RGB(200, 30, 40).
        out.push_back(
            RGB(static_cast<BYTE>(p >> 16), static_cast<BYTE>(p >> 8), static_cast<BYTE>(p)));
    }
    // The original bitmap is selected back before the DIB is deleted, as GDI requires.
    SelectObject(dc, old);
    DeleteObject(bm);
    DeleteDC(dc);
    return out;
}

}  // namespace testsupport
