// "Shell.Explorer": the web browser control over the backend's web view.
// Its window (a child of the host window, filling it) holds the native view;
// what the view reports is carried out later, when the window's messages are
// dispatched, as the platform's browser does from its own window.
#include <glib.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "platform/api/gdi.h"
#include "platform/api/shell.h"
#include "platform/api/text.h"
#include "platform/atl/AxControl.h"
#include "platform/com/ComObject.h"
#include "platform/user/NativeChild.h"
#include "platform/webbrowser/ScriptValues.h"

namespace platform::webbrowser {
namespace {

using atl::AxHostSite;
using atl::IAxHostedControl;

// Posted to the view window once for each task that Later queues; ViewProc runs one pending task
// per message.
constexpr UINT kRunPending = WM_USER + 1;
// Identifies the one-minute timer that Wait sets on the view window. Its WM_TIMER ends the wait
// and is never dispatched.
constexpr UINT_PTR kWaitTimer = 0x7A11;
// Registered once per process by RegisterViewClass and used for the child window that holds the
// native web view.
constexpr LPCWSTR kViewClass = u"TavrelWebView";

// A frame inside the page, as an event names it.
class FrameObject final : public com::Object<IDispatch> {};

class CWebBrowser;

// The connection point of DWebBrowserEvents2.
class EventPoint final : public IConnectionPoint {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) {
            return E_POINTER;
        }
        if (iid == IID_IUnknown || iid == IID_IConnectionPoint) {
            *object = this;
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The count starts at 1, and that first reference belongs to the CWebBrowser that created the
    // point. Each FindConnectionPoint caller adds one more.
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        ULONG left = --refs_;
        if (left == 0) {
            delete this;
        }
        return left;
    }
    HRESULT GetConnectionInterface(IID* iid) override {
        if (iid == nullptr) {
            return E_POINTER;
        }
        *iid = DIID_DWebBrowserEvents2;
        return S_OK;
    }
    // Keeps the IDispatch reference obtained from QueryInterface until Unadvise or DropAll.
    // Cookies count up from 1 and are not reused, so an old cookie fails with
    // CONNECT_E_NOCONNECTION.
    HRESULT Advise(IUnknown* sink, DWORD* cookie) override {
        if (sink == nullptr || cookie == nullptr) {
            return E_POINTER;
        }
        IDispatch* d = nullptr;
        if (FAILED(sink->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d)))) {
            return CONNECT_E_CANNOTCONNECT;
        }
        *cookie = ++lastCookie_;
        sinks_[*cookie] = d;
        return S_OK;
    }
    HRESULT Unadvise(DWORD cookie) override {
        auto it = sinks_.find(cookie);
        if (it == sinks_.end()) {
            return CONNECT_E_NOCONNECTION;
        }
        IDispatch* d = it->second;
        sinks_.erase(it);
        d->Release();
        return S_OK;
    }

    // Calls every connected sink; a sink may disconnect while it runs.
    void Fire(DISPID id, DISPPARAMS* params) {
        // Takes a snapshot that holds its own references. A sink that calls Unadvise from inside
        // Invoke then changes only the map, not this loop, and it stays alive until the loop ends.
        std::vector<CComPtr<IDispatch>> now;
        for (auto& [cookie, d] : sinks_) {
            now.emplace_back(d);
        }
        for (auto& d : now) {
            d->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, params, nullptr, nullptr,
                      nullptr);
        }
    }

    // Moves the map out before releasing anything. A Release that comes back into Unadvise then
    // finds an empty map and does nothing to the entries still being released.
    void DropAll() {
        auto old = std::move(sinks_);
        sinks_.clear();
        for (auto& [cookie, d] : old) {
            d->Release();
        }
    }

private:
    // The destructor is private, so only the last Release deletes the point; it lets go of any
    // sinks still connected.
    ~EventPoint() { DropAll(); }
    std::atomic<ULONG> refs_{1};
    DWORD lastCookie_ = 0;
    std::map<DWORD, IDispatch*> sinks_;
};

// The document's script: global functions of the page, by name.
class ScriptObject final : public IDispatchEx {
public:
    explicit ScriptObject(CWebBrowser* browser);

    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) {
            return E_POINTER;
        }
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IDispatchEx) {
            *object = static_cast<IDispatchEx*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override;

    HRESULT GetTypeInfoCount(UINT* count) override {
        if (count == nullptr) {
            return E_POINTER;
        }
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    // Only the first name is looked up. It is copied into a BSTR because GetDispID measures the
    // name with SysStringLen, and any failure of GetDispID, including a timeout, is reported as
    // DISP_E_UNKNOWNNAME.
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        if (names == nullptr || ids == nullptr || count == 0) {
            return E_INVALIDARG;
        }
        BSTR name = SysAllocString(names[0]);
        HRESULT hr = GetDispID(name, fdexNameCaseSensitive, ids);
        SysFreeString(name);
        return SUCCEEDED(hr) ? S_OK : DISP_E_UNKNOWNNAME;
    }
    HRESULT Invoke(DISPID id, REFIID, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* exception, UINT*) override {
        return InvokeEx(id, locale, flags, params, result, exception, nullptr);
    }
    // Names are always compared with regard to case.
    HRESULT GetDispID(BSTR name, DWORD flags, DISPID* id) override;
    HRESULT InvokeEx(DISPID id, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                     EXCEPINFO* exception, IServiceProvider* caller) override;

private:
    ~ScriptObject() = default;
    std::atomic<ULONG> refs_{1};
    CWebBrowser* browser_;  // referenced
    // A DISPID is an index into names_ plus one, so ids start at 1. The list only grows, so an id
    // stays valid for as long as this object lives.
    std::vector<std::u16string> names_;
};

class HtmlDocument final : public IHTMLDocument2 {
public:
    explicit HtmlDocument(CWebBrowser* browser);

    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) {
            return E_POINTER;
        }
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IHTMLDocument2) {
            *object = static_cast<IHTMLDocument2*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override;
    HRESULT GetTypeInfoCount(UINT* count) override {
        if (count == nullptr) {
            return E_POINTER;
        }
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return DISP_E_MEMBERNOTFOUND;
    }
    // Each call makes a new ScriptObject with an empty name table, so DISPIDs learned from one
    // script object mean nothing to another.
    HRESULT get_Script(IDispatch** script) override {
        if (script == nullptr) {
            return E_POINTER;
        }
        *script = new ScriptObject(browser_);
        return S_OK;
    }
    HRESULT get_readyState(BSTR* state) override;

private:
    ~HtmlDocument() = default;
    std::atomic<ULONG> refs_{1};
    CWebBrowser* browser_;  // referenced
};

// A COM control that wraps a backend web view. Attach makes a child window of the host that owns
// the view. Backend callbacks are queued through Later and run when the window's kRunPending
// messages are dispatched, and they reach connected sinks through events_. Script and document
// objects hold a reference to the browser and query the view through View().
class CWebBrowser final : public IWebBrowser2,
                          public IViewObject,
                          public IConnectionPointContainer,
                          public IAxHostedControl,
                          public backend::WebViewClient {
public:
    // The EventPoint's first reference belongs to the browser and is released in its destructor.
    CWebBrowser() : events_(new EventPoint()) {}

    // IUnknown
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) {
            return E_POINTER;
        }
        // IUnknown and IDispatch both resolve to the IWebBrowser2 base, so every request for
        // identity gets the same pointer.
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IWebBrowser2) {
            *object = static_cast<IWebBrowser2*>(this);
        } else if (iid == IID_IViewObject) {
            *object = static_cast<IViewObject*>(this);
        } else if (iid == IID_IConnectionPointContainer) {
            *object = static_cast<IConnectionPointContainer*>(this);
        } else if (iid == IID_IAxHostedControl) {
            *object = static_cast<IAxHostedControl*>(this);
        } else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        ULONG left = --refs_;
        if (left == 0) {
            delete this;
        }
        return left;
    }

    // IDispatch: the browser is used through its interface only.
    HRESULT GetTypeInfoCount(UINT* count) override {
        if (count == nullptr) {
            return E_POINTER;
        }
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return DISP_E_MEMBERNOTFOUND;
    }

    // IWebBrowser2
    HRESULT Navigate(BSTR url, VARIANT*, VARIANT*, VARIANT*, VARIANT*) override {
        // Fails until Attach has created a view, and again after Detach.
        if (!view_) {
            return E_FAIL;
        }
        if (url == nullptr || *url == 0) {
            return E_INVALIDARG;
        }
        std::u16string address(url, SysStringLen(url));
        std::string path;
        // An address starting with '/' is taken as a local path, and a file: URI is turned into
        // one by g_filename_from_uri. Any other address goes to the view unchanged. For example,
        // "/tmp/p.html" is checked here and then navigated as a file URI.
        if (address[0] == u'/') {
            path = platform::ToUtf8(address);
        } else if (address.rfind(u"file:", 0) == 0) {
            if (gchar* p =
                    g_filename_from_uri(platform::ToUtf8(address).c_str(), nullptr, nullptr)) {
                path = p;
                g_free(p);
            }
        }
        if (!path.empty()) {
            // A page file that cannot be read fails here, and the error event follows.
            struct stat st {};
            // The path must exist as a regular file. A directory or missing file counts as not
            // found, giving ERROR_FILE_NOT_FOUND with INET_E_RESOURCE_NOT_FOUND. An existing file
            // that cannot be read gives ERROR_ACCESS_DENIED with INET_E_DOWNLOAD_FAILURE.
            bool exists = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
            if (!exists || ::access(path.c_str(), R_OK) != 0) {
                // The error event is queued, so sinks see it only after Navigate has returned its
                // failure code, when the window's messages are dispatched.
                Later([this, address, exists] {
                    NavigateError(address,
                                  exists ? INET_E_DOWNLOAD_FAILURE : INET_E_RESOURCE_NOT_FOUND);
                });
                return HRESULT_FROM_WIN32(exists ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);
            }
            // Navigates the file URI built from the path; if that conversion fails, the original
            // address is used.
            gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
            if (uri) {
                address = platform::FromUtf8(uri);
                g_free(uri);
            }
        }
        view_->Navigate(address);
        return S_OK;
    }
    HRESULT Refresh() override {
        if (!view_) {
            return E_FAIL;
        }
        view_->Reload();
        return S_OK;
    }
    HRESULT get_Document(IDispatch** document) override {
        if (document == nullptr) {
            return E_POINTER;
        }
        *document = nullptr;
        // Returns S_FALSE with a null document while there is no view or nothing has loaded.
        // Otherwise each call makes a new HtmlDocument that holds a browser reference.
        if (!view_ || view_->State() == backend::ReadyState::Uninitialized) {
            return S_FALSE;
        }
        *document = new HtmlDocument(this);
        return S_OK;
    }
    HRESULT get_LocationURL(BSTR* url) override {
        if (url == nullptr) {
            return E_POINTER;
        }
        // Gives an empty string rather than failing when there is no view.
        std::u16string u = view_ ? view_->Url() : std::u16string();
        *url = SysAllocStringLen(u.data(), static_cast<UINT>(u.size()));
        return S_OK;
    }
    HRESULT get_Silent(VARIANT_BOOL* silent) override {
        if (silent == nullptr) {
            return E_POINTER;
        }
        *silent = silent_ ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT put_Silent(VARIANT_BOOL silent) override {
        // Stored even without a view; Attach applies it later through ApplySettings.
        silent_ = silent != VARIANT_FALSE;
        ApplySettings();
        return S_OK;
    }

    // IViewObject: the page as shown, at its own scale, clipped to the bounds.
    HRESULT Draw(DWORD aspect, LONG, void*, DVTARGETDEVICE*, HDC, HDC hdcDraw, const RECT* bounds,
                 const RECT*, BOOL (*)(ULONG_PTR), ULONG_PTR) override {
        if (aspect != DVASPECT_CONTENT) {
            return static_cast<HRESULT>(0x8004006Bu);  // DV_E_DVASPECT
        }
        if (hdcDraw == nullptr || bounds == nullptr) {
            return E_INVALIDARG;
        }
        if (!view_ || !::IsWindow(window_)) {
            return E_FAIL;
        }
        // Only what the view shows has pixels: a host larger than the main window
        // (65535 by 65535 at most) is seen through that window's client area.
        RECT shown = platform::user::ShownNativeRect(window_);
        // Only the overlap of the shown native area and the bounds is drawn. For example, shown
        // {10, 0, 800, 600} with bounds 1000 by 500 gives w = 800 - 10 = 790 and h = 500.
        int w = std::min<LONG>(shown.right, bounds->right - bounds->left) - shown.left;
        int h = std::min<LONG>(shown.bottom, bounds->bottom - bounds->top) - shown.top;
        if (w <= 0 || h <= 0) {
            return S_OK;
        }
        BITMAPINFO bmi{};
        bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bmi.bmiHeader.biWidth = w;
        // A negative height makes a top-down DIB, so its rows match cairo's top-first layout. A
        // 32-bit row is exactly w*4 bytes, the stride cairo is given.
        bmi.bmiHeader.biHeight = -h;
        bmi.bmiHeader.biPlanes = 1;
        bmi.bmiHeader.biBitCount = 32;
        bmi.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        HDC mem = ::CreateCompatibleDC(hdcDraw);
        HBITMAP bitmap = ::CreateDIBSection(mem, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (!mem || !bitmap || !bits) {
            if (bitmap) {
                ::DeleteObject(bitmap);
            }
            if (mem) {
                ::DeleteDC(mem);
            }
            return E_OUTOFMEMORY;
        }
        // Cairo draws straight into the DIB section's memory. The surface is destroyed before the
        // BitBlt, but the pixels stay with the bitmap.
        cairo_surface_t* s = cairo_image_surface_create_for_data(static_cast<unsigned char*>(bits),
                                                                 CAIRO_FORMAT_ARGB32, w, h, w * 4);
        cairo_t* cr = cairo_create(s);
        bool drawn = view_->Draw(cr);
        cairo_destroy(cr);
        // The flush completes cairo's writes before GDI reads the pixels.
        cairo_surface_flush(s);
        cairo_surface_destroy(s);
        HGDIOBJ old = ::SelectObject(mem, bitmap);
        // The pixels are copied to the same offset inside the bounds that the view has in the
        // window. When the view could not draw, nothing is copied and E_FAIL is returned.
        BOOL copied = drawn && ::BitBlt(hdcDraw, bounds->left + shown.left, bounds->top + shown.top,
                                        w, h, mem, 0, 0, SRCCOPY);
        ::SelectObject(mem, old);
        ::DeleteObject(bitmap);
        ::DeleteDC(mem);
        return copied ? S_OK : E_FAIL;
    }

    // IConnectionPointContainer
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override {
        if (point == nullptr) {
            return E_POINTER;
        }
        *point = nullptr;
        // Only DWebBrowserEvents2 is offered; every caller gets the same EventPoint with one more
        // reference.
        if (iid != DIID_DWebBrowserEvents2) {
            return CONNECT_E_NOCONNECTION;
        }
        events_->AddRef();
        *point = events_;
        return S_OK;
    }

    // IAxHostedControl
    HRESULT Attach(HWND host, AxHostSite* site) override {
        if (!RegisterViewClass()) {
            return E_FAIL;
        }
        RECT r{};
        ::GetClientRect(host, &r);
        // The view window fills the host's client area at its origin; Place keeps it that way
        // afterwards.
        HWND w = ::CreateWindowExW(0, kViewClass, u"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0,
                                   0, r.right, r.bottom, host, nullptr, nullptr, nullptr);
        if (!w) {
            return E_FAIL;
        }
        ::SetWindowLongPtrW(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        if (platform::user::AttachNativeChild(w)) {
            view_ = backend::Get().CreateWebView(w, this);
        }
        // On failure, the pointer is cleared first, so the WM_NCDESTROY sent by DestroyWindow
        // takes the DefWindowProc path rather than touching the browser.
        if (!view_) {
            ::SetWindowLongPtrW(w, GWLP_USERDATA, 0);
            platform::user::DetachNativeChild(w);
            ::DestroyWindow(w);
            return E_FAIL;
        }
        // window_ and site_ are set only once the view exists, so a failed Attach leaves the
        // browser unattached.
        window_ = w;
        site_ = site;
        ApplySettings();
        return S_OK;
    }
    // The steps run in order. The site goes first, so nothing asks it for settings or the external
    // object. Queued work is dropped, then the window is destroyed, and its WM_NCDESTROY resets
    // the view and window_. Each step tolerates being repeated, since the destructor calls this
    // again.
    void Detach() override {
        site_ = nullptr;
        pending_.clear();
        if (::IsWindow(window_)) {
            ::DestroyWindow(window_);  // its last message lets go of the view
        }
        window_ = nullptr;
        view_.reset();
        events_->DropAll();
    }
    // The view window stays at the host's origin, sized to the given client rectangle.
    // PlaceNativeChild then shows or hides the native view.
    void Place(const RECT& client, bool visible) override {
        if (!::IsWindow(window_)) {
            return;
        }
        ::SetWindowPos(window_, nullptr, 0, 0, client.right - client.left,
                       client.bottom - client.top, SWP_NOZORDER | SWP_NOACTIVATE);
        platform::user::PlaceNativeChild(window_, visible);
    }
    void AmbientChanged() override { ApplySettings(); }
    // Claims only input messages addressed to the view window or its host, and only when the view
    // accepts them. Everything else returns S_FALSE, so the host's loop goes on with it.
    HRESULT TranslateAccelerator(MSG* msg) override {
        // The page takes all input that reached its view.
        return msg && (msg->hwnd == window_ || msg->hwnd == ::GetParent(window_)) &&
                       IsInput(msg->message) && view_ &&
                       view_->DeliverInput(msg->message, msg->wParam)
                   ? S_OK
                   : S_FALSE;
    }

    // backend::WebViewClient: everything is carried out from the window.
    void OnDocumentComplete(int frame, const std::u16string& url) override {
        // Each callback copies what it reports into a queued task. That task runs later on the
        // window's thread, and Detach or WM_NCDESTROY drop it unrun.
        Later([this, frame, url] { DocumentComplete(frame, url); });
    }
    void OnLoadFailed(const std::u16string& url, LONG status) override {
        Later([this, url, status] { NavigateError(url, status); });
    }
    void OnNewWindow(const std::u16string& url, const std::u16string& referrer,
                     bool userGesture) override {
        Later([this, url, referrer, userGesture] { NewWindow(url, referrer, userGesture); });
    }
    void OnTitleChanged(const std::u16string& title) override {
        Later([this, title] {
            VARIANT arg;
            VariantInit(&arg);
            arg.vt = VT_BSTR;
            arg.bstrVal = SysAllocStringLen(title.data(), static_cast<UINT>(title.size()));
            DISPPARAMS p{&arg, nullptr, 1, 0};
            events_->Fire(DISPID_TITLECHANGE, &p);
            VariantClear(&arg);
        });
    }
    void OnExternalCall(backend::ExternalCall call, backend::ExternalReply reply) override {
        // The call and its reply callback are moved into the task. The reply is given whatever
        // External answers, including a default answer when there is no external object.
        Later([this, call = std::move(call), reply = std::move(reply)] { reply(External(call)); });
    }
    // Input from the native view comes back as a posted message, so it passes through the thread's
    // message loop and the host's TranslateAccelerator before ViewProc hands it to the page.
    void OnInput(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (::IsWindow(window_)) {
            ::PostMessageW(window_, message, wParam, lParam);
        }
    }

    // Null before Attach, after Detach, and once the view window has been destroyed.
    backend::WebView* View() { return view_.get(); }

    // Starts an asynchronous request and handles this thread's messages, as a
    // modal loop does, until it calls `wake` (at most a minute): the page may call
    // window.external meanwhile. False when it did not answer.
    bool Wait(const std::function<void(std::function<void()> wake)>& start) {
        // The window handle is copied because window_ can be cleared while the loop dispatches
        // messages.
        HWND w = window_;
        auto woken = std::make_shared<bool>(false);
        // start may call wake before returning, for example when the view answers at once, and
        // then no loop is run. The posted WM_NULL makes a blocked GetMessageW return so the flag
        // is seen.
        start([woken, w] {
            *woken = true;
            ::PostMessageW(w, WM_NULL, 0, 0);  // GetMessageW returns
        });
        if (*woken) {
            return true;
        }
        // The wait is capped at 60000 milliseconds. Even if the timer cannot be set, the loop
        // still ends on wake, WM_QUIT or the window's destruction.
        UINT_PTR timer = ::SetTimer(w, kWaitTimer, 60000, nullptr);
        MSG m;
        while (!*woken && ::IsWindow(w)) {
            BOOL got = ::GetMessageW(&m, nullptr, 0, 0);
            // WM_QUIT is posted again so the outer message loop also sees it and ends.
            if (got == 0) {
                ::PostQuitMessage(static_cast<int>(m.wParam));
                break;
            }
            if (got < 0) {
                continue;
            }
            // Only this wait's own timer ends the loop; every other message, including other
            // timers, is dispatched as usual.
            if (m.hwnd == w && m.message == WM_TIMER && m.wParam == kWaitTimer) {
                break;
            }
            ::TranslateMessage(&m);
            ::DispatchMessageW(&m);
        }
        if (timer && ::IsWindow(w)) {
            ::KillTimer(w, kWaitTimer);
        }
        return *woken;
    }

private:
    // The destructor runs from the last Release. Detach tears down the window, view and sinks
    // before the browser's EventPoint reference is dropped.
    ~CWebBrowser() {
        Detach();
        events_->Release();
    }

    static bool IsInput(UINT m) {
        return (m >= WM_KEYFIRST && m <= WM_KEYLAST) || (m >= WM_MOUSEFIRST && m <= 0x020E);
    }

    // Runs once per process. If RegisterClassW fails because the class already exists, a
    // successful GetClassInfoW still counts. The result is cached, so a first failure is never
    // retried.
    static bool RegisterViewClass() {
        static std::once_flag once;
        static bool ok = false;
        std::call_once(once, [] {
            WNDCLASSW wc{};
            wc.style = CS_DBLCLKS;
            wc.lpfnWndProc = &ViewProc;
            wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
            wc.lpszClassName = kViewClass;
            WNDCLASSW existing{};
            ok = ::RegisterClassW(&wc) != 0 || ::GetClassInfoW(nullptr, kViewClass, &existing);
        });
        return ok;
    }

    static LRESULT CALLBACK ViewProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        // The pointer is null before Attach stores it and after WM_NCDESTROY clears it; such
        // messages get default handling.
        auto* self = reinterpret_cast<CWebBrowser*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (!self) {
            return ::DefWindowProcW(hwnd, msg, wParam, lParam);
        }
        // Each Later posts one kRunPending message for each queued task, so every message runs at
        // most one task; an empty queue means the work was dropped.
        if (msg == kRunPending) {
            self->RunPending();
            return 0;
        }
        // Input that is dispatched here goes to the page and is then consumed with 0, whether it
        // was posted by OnInput or sent to the window directly.
        if (IsInput(msg)) {
            // Not taken through the loop's filters: the page still gets it.
            if (self->view_) {
                self->view_->DeliverInput(msg, wParam);
            }
            return 0;
        }
        switch (msg) {
            case WM_ERASEBKGND:
                return 1;
            // WM_NCDESTROY is the window's last message. Clearing the pointer sends any later
            // message to DefWindowProc. The view is released before the native child is detached,
            // and nulling window_ makes Later stop queuing.
            case WM_NCDESTROY:
                ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
                self->view_.reset();
                platform::user::DetachNativeChild(hwnd);
                self->window_ = nullptr;
                self->pending_.clear();
                return 0;
            default:
                return ::DefWindowProcW(hwnd, msg, wParam, lParam);
        }
    }

    // Work is dropped rather than kept when there is no window to run it from.
    void Later(std::function<void()> work) {
        if (!::IsWindow(window_)) {
            return;
        }
        pending_.push_back(std::move(work));
        ::PostMessageW(window_, kRunPending, 0, 0);
    }

    void RunPending() {
        if (pending_.empty()) {
            return;
        }
        // The task is popped before it runs, so it can queue more work or enter Wait, whose loop
        // dispatches further kRunPending messages.
        auto work = std::move(pending_.front());
        pending_.pop_front();
        CComPtr<IWebBrowser2> keep(this);  // a handler may let go of the browser
        work();
    }

    // Without a site, only the silent flag is set, and the context menu and scrollbar settings
    // keep their defaults.
    void ApplySettings() {
        if (!view_) {
            return;
        }
        backend::WebViewSettings s;
        s.silent = silent_;
        if (site_) {
            s.contextMenu = site_->AllowContextMenu();
            s.scrollbars = !(site_->DocHostFlags() & DOCHOSTUIFLAG_SCROLL_NO);
        }
        view_->Apply(s);
    }

    // Returns a reference that the caller releases: the browser itself for the main frame (0), and
    // a new FrameObject for any other frame.
    IDispatch* FrameFor(int frame) {
        if (frame == 0) {
            AddRef();
            return static_cast<IWebBrowser2*>(this);
        }
        return new FrameObject();
    }

    // Returns an owned BSTR VARIANT; the caller clears it.
    static VARIANT Bstr(const std::u16string& s) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_BSTR;
        v.bstrVal = SysAllocStringLen(s.data(), static_cast<UINT>(s.size()));
        return v;
    }
    // The result points at `target` without owning it, so clearing it does not free the target.
    // The target is cleared separately.
    static VARIANT ByRef(VARIANT* target) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_BYREF | VT_VARIANT;
        v.pvarVal = target;
        return v;
    }

    // The arguments are stored last first, so args[1] is the frame and args[0] is the address by
    // reference. The main frame gets NavigateComplete2 first, with the same arguments.
    void DocumentComplete(int frame, const std::u16string& url) {
        VARIANT address = Bstr(url);
        VARIANT args[2];
        args[1].vt = VT_DISPATCH;
        args[1].pdispVal = FrameFor(frame);
        args[0] = ByRef(&address);
        DISPPARAMS p{args, nullptr, 2, 0};
        if (frame == 0) {
            events_->Fire(DISPID_NAVIGATECOMPLETE2, &p);
        }
        events_->Fire(DISPID_DOCUMENTCOMPLETE, &p);
        // The frame reference from FrameFor and the address are freed only after both events have
        // fired.
        args[1].pdispVal->Release();
        VariantClear(&address);
    }

    // Fires NavigateError with, in event order, the frame, the address, an empty target, the
    // status code and a cancel flag. A sink can set the cancel flag through its pointer; otherwise
    // the view shows its error page for the status.
    void NavigateError(const std::u16string& url, LONG status) {
        VARIANT address = Bstr(url);
        VARIANT target;
        VariantInit(&target);
        VARIANT code;
        VariantInit(&code);
        code.vt = VT_I4;
        code.lVal = status;
        VARIANT_BOOL cancel = VARIANT_FALSE;
        VARIANT args[5];
        args[4].vt = VT_DISPATCH;
        args[4].pdispVal = FrameFor(0);
        args[3] = ByRef(&address);
        args[2] = ByRef(&target);
        args[1] = ByRef(&code);
        args[0].vt = VT_BYREF | VT_BOOL;
        args[0].pboolVal = &cancel;
        DISPPARAMS p{args, nullptr, 5, 0};
        events_->Fire(DISPID_NAVIGATEERROR, &p);
        args[4].pdispVal->Release();
        VariantClear(&address);
        VariantClear(&target);
        if (cancel == VARIANT_FALSE && view_) {
            view_->ShowError(url, status);
        }
    }

    // Fires NewWindow3, in event order with an out-parameter for a browser, a cancel flag, the
    // flags, the referrer and the address. If the event is cancelled, a supplied browser is
    // released and nothing opens. A supplied browser is navigated to the address. With no supplied
    // browser, the address goes to the shell's default handler.
    void NewWindow(const std::u16string& url, const std::u16string& referrer, bool userGesture) {
        IDispatch* supplied = nullptr;
        VARIANT_BOOL cancel = VARIANT_FALSE;
        VARIANT args[5];
        args[4].vt = VT_BYREF | VT_DISPATCH;
        args[4].ppdispVal = &supplied;
        args[3].vt = VT_BYREF | VT_BOOL;
        args[3].pboolVal = &cancel;
        args[2].vt = VT_UI4;
        // Only the user-initiated flag is ever set, and only when the page reported a user
        // gesture.
        args[2].ulVal = userGesture ? NWMF_USERINITIATED : 0;
        args[1] = Bstr(referrer);
        args[0] = Bstr(url);
        DISPPARAMS p{args, nullptr, 5, 0};
        events_->Fire(DISPID_NEWWINDOW3, &p);
        VariantClear(&args[1]);
        VariantClear(&args[0]);
        if (cancel != VARIANT_FALSE) {
            if (supplied) {
                supplied->Release();
            }
            return;
        }
        if (supplied) {
            // A browser of the owner's shows the address.
            CComPtr<IWebBrowser2> other;
            if (SUCCEEDED(
                    supplied->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&other)))) {
                BSTR u = SysAllocStringLen(url.data(), static_cast<UINT>(url.size()));
                other->Navigate(u, nullptr, nullptr, nullptr, nullptr);
                SysFreeString(u);
            }
            supplied->Release();
            return;
        }
        // The browser's own handling: the address opens in the user's web browser.
        if (!url.empty()) {
            ::ShellExecuteW(nullptr, u"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
        }
    }

    // A Lookup call maps a name to a DISPID on the site's external object, and any other call
    // invokes an id found by an earlier lookup. Attach adopts the returned pointer without adding
    // a reference and releases it when `external` goes out of scope.
    backend::ExternalAnswer External(const backend::ExternalCall& call) {
        backend::ExternalAnswer answer;
        CComPtr<IDispatch> external;
        if (site_) {
            external.Attach(site_->ExternalDispatch());
        }
        if (!external) {
            return answer;
        }
        if (call.kind == backend::ExternalCall::Kind::Lookup) {
            // The name is copied because GetIDsOfNames takes a non-const name array.
            std::u16string name = call.name;
            LPOLESTR names[1] = {name.data()};
            DISPID id = DISPID_UNKNOWN;
            answer.ok =
                SUCCEEDED(external->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id));
            answer.id = id;
            return answer;
        }
        // The block holds the arguments last first and clears its VARIANTs when it goes out of
        // scope after Invoke.
        ArgumentBlock block(call.args);
        VARIANT result;
        VariantInit(&result);
        EXCEPINFO exception{};
        UINT argError = 0;
        HRESULT hr = external->Invoke(call.id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD,
                                      block.Params(), &result, &exception, &argError);
        answer.ok = SUCCEEDED(hr);
        if (answer.ok) {
            // The result is converted only on success; a failed call answers not-ok with a default
            // value.
            answer.value = FromVariant(result);
        }
        VariantClear(&result);
        // Frees the strings the callee may have put into EXCEPINFO; SysFreeString ignores null.
        SysFreeString(exception.bstrSource);
        SysFreeString(exception.bstrDescription);
        SysFreeString(exception.bstrHelpFile);
        return answer;
    }

    std::atomic<ULONG> refs_{1};
    // Created in the constructor; the browser's own reference is released only in the destructor.
    EventPoint* events_;
    AxHostSite* site_ = nullptr;
    HWND window_ = nullptr;
    // Owned by the browser, and reset both by Detach and by the view window's WM_NCDESTROY.
    std::unique_ptr<backend::WebView> view_;
    bool silent_ = false;
    // Tasks for the view window's thread, run one per kRunPending message in queue order.
    std::deque<std::function<void()>> pending_;
};

// Holds a browser reference, so View() and Wait stay usable for as long as the script object
// lives.
ScriptObject::ScriptObject(CWebBrowser* browser) : browser_(browser) {
    browser_->AddRef();
}

ULONG ScriptObject::Release() {
    ULONG left = --refs_;
    if (left == 0) {
        browser_->Release();
        delete this;
    }
    return left;
}

// The flags are ignored: the page is asked whether it has the function, and the name is then
// matched exactly. For example, asking for "foo", then "bar", then "foo" again gives 1, 2 and 1.
HRESULT ScriptObject::GetDispID(BSTR name, DWORD, DISPID* id) {
    if (name == nullptr || id == nullptr) {
        return E_INVALIDARG;
    }
    *id = DISPID_UNKNOWN;
    std::u16string n(name, SysStringLen(name));
    auto* view = browser_->View();
    if (!view) {
        return E_FAIL;
    }
    auto found = std::make_shared<bool>(false);
    // `found` is shared because the page's answer can arrive after Wait has given up; `n` and
    // `view` are used only while start runs.
    bool answered = browser_->Wait([&](std::function<void()> wake) {
        view->FindFunction(n, [found, wake](bool f) {
            *found = f;
            wake();
        });
    });
    if (!answered || !*found) {
        return DISP_E_UNKNOWNNAME;
    }
    for (size_t i = 0; i < names_.size(); ++i) {
        if (names_[i] == n) {
            *id = static_cast<DISPID>(i + 1);
            return S_OK;
        }
    }
    names_.push_back(n);
    *id = static_cast<DISPID>(names_.size());
    return S_OK;
}

HRESULT ScriptObject::InvokeEx(DISPID id, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                               EXCEPINFO*, IServiceProvider*) {
    // Valid ids run from 1 to names_.size(), and only method calls are accepted; property gets and
    // puts are refused.
    if (id < 1 || static_cast<size_t>(id) > names_.size() || !(flags & DISPATCH_METHOD)) {
        return DISP_E_MEMBERNOTFOUND;
    }
    auto* view = browser_->View();
    if (!view) {
        return E_FAIL;
    }
    struct Outcome {
        bool ok = false;
        ScriptValue value;
    };
    auto outcome = std::make_shared<Outcome>();
    // The DISPPARAMS arguments are turned back into the script's order before the page function is
    // called.
    bool answered = browser_->Wait([&](std::function<void()> wake) {
        view->CallFunction(names_[id - 1], ScriptArguments(params),
                           [outcome, wake](bool ok, const ScriptValue& v) {
                               outcome->ok = ok;
                               outcome->value = v;
                               wake();
                           });
    });
    // A timeout and a script failure both give DISP_E_EXCEPTION, and the EXCEPINFO is left
    // untouched.
    if (!answered || !outcome->ok) {
        return DISP_E_EXCEPTION;
    }
    if (result) {
        // Any previous content of the caller's VARIANT is cleared before the result is written.
        VariantClear(result);
        ToVariant(outcome->value, result);
    }
    return S_OK;
}

// Holds a browser reference, so get_readyState can query the view for as long as the document
// lives.
HtmlDocument::HtmlDocument(CWebBrowser* browser) : browser_(browser) {
    static_cast<IWebBrowser2*>(browser_)->AddRef();
}

ULONG HtmlDocument::Release() {
    ULONG left = --refs_;
    if (left == 0) {
        static_cast<IWebBrowser2*>(browser_)->Release();
        delete this;
    }
    return left;
}

// A missing view reports "uninitialized", the same as a view that has not started loading.
HRESULT HtmlDocument::get_readyState(BSTR* state) {
    if (state == nullptr) {
        return E_POINTER;
    }
    const char16_t* text = u"uninitialized";
    if (auto* view = browser_->View()) {
        switch (view->State()) {
            case backend::ReadyState::Uninitialized:
                break;
            case backend::ReadyState::Loading:
                text = u"loading";
                break;
            case backend::ReadyState::Interactive:
                text = u"interactive";
                break;
            case backend::ReadyState::Complete:
                text = u"complete";
                break;
        }
    }
    *state = SysAllocString(text);
    return S_OK;
}

}  // namespace

// The new browser starts with one reference, which passes to the caller; allocation failure gives
// E_OUTOFMEMORY instead of throwing.
HRESULT CreateWebBrowser(IAxHostedControl** control) {
    if (control == nullptr) {
        return E_POINTER;
    }
    *control = new (std::nothrow) CWebBrowser();
    return *control ? S_OK : E_OUTOFMEMORY;
}

}  // namespace platform::webbrowser
