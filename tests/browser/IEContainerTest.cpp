// The browser container on the headless web view: construction, the twelve
// slots, window.external, the relayed events, the message filter, drawing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "tests/browser/BrowserTestSupport.h"
#include "tests/support/TestEnv.h"
#include "browser/IEContainerImpl.h"
#include "platform/api/kernel.h"
#include "platform/api/text.h"

namespace testsupport {
namespace {

using platform::backend::ReadyState;
namespace headless = platform::headless;

// A main window that creates its browser the way the program's does.
class MainWindowBrowser : public CCreateIeClass {
public:
    // Forwards all four callback overrides to a RecordingCallback, so CreateIE's container reports
    // what the program's main window would receive.
    explicit MainWindowBrowser(RecordingCallback* record) : record_(record) {}
    void OnDocumentComplete(IDispatch* d, VARIANT* u) override {
        record_->OnDocumentComplete(d, u);
    }
    void OnNavigateError(IDispatch* d, VARIANT* u, VARIANT* f, VARIANT* s,
                         VARIANT_BOOL* c) override {
        record_->OnNavigateError(d, u, f, s, c);
    }
    void OnNewWindow3(IDispatch** d, VARIANT_BOOL* c, DWORD f, BSTR ctx, BSTR u) override {
        record_->OnNewWindow3(d, c, f, ctx, u);
    }
    void OnClientAPI(DISPPARAMS* p, VARIANT* r) override { record_->OnClientAPI(p, r); }
    // The container CreateIE stored in the base class; null until CreateIE succeeds.
    IEContainer* Container() const { return m_pIEContainer; }
    // The owner deletes its own container; as a local of the test body it goes before the
    // fixture's TearDown.
    ~MainWindowBrowser() override { delete m_pIEContainer; }

private:
    RecordingCallback* record_;
};

class IEContainerTest : public BrowserFixture {
protected:
    // Each test gets a minimal page file to navigate to.
    void SetUp() override {
        BrowserFixture::SetUp();
        page_ = testsupport::MakeDir("page") + "/tavrel.html";
        testsupport::WriteText(page_, "<html></html>");
    }
    void TearDown() override {
        // The container is deleted first, while the main window and loop_ still exist, and only
        // then does the base TearDown destroy them.
        delete container_;
        container_ = nullptr;
        BrowserFixture::TearDown();
    }

    // A container over (1, 63)-(808, 607) of the main window.
    void Make(IBrowserCallback* callback) {
        RECT r{1, 63, 808, 607};
        // Places the host at the given rectangle of the main window, then finds the headless view
        // inside the host.
        container_ = CreateIEContainer(main_, &r, callback);
        ASSERT_NE(container_, nullptr);
        view_ = webview::Find(container_->GetHostWindow());
        ASSERT_NE(view_, nullptr) << "no web view in the host window";
    }

    // The container's implementation object, which the page sees as window.external.
    IDispatch* External() { return static_cast<IDispatch*>(Impl()); }
    // Null if the container is not an IEContainerImpl.
    IEContainerImpl* Impl() { return dynamic_cast<IEContainerImpl*>(container_); }

    CComPtr<IWebBrowser2> Browser() {
        CComPtr<IWebBrowser2> b;
        // The host's control, asked for as IWebBrowser2.
        CAxWindow(container_->GetHostWindow()).QueryControl(&b);
        return b;
    }

    std::string page_;
    IEContainer* container_ = nullptr;
    HWND view_ = nullptr;
};

// Widens each byte to one character, so it matches only for ASCII paths such as the test folders.
std::u16string FileUri(const std::string& path) {
    return u"file://" + std::u16string(path.begin(), path.end());
}

TEST_F(IEContainerTest, CreateIePlacesTheHostBelowTheTitleBandAndShowsThePageOnce) {
    MainWindowBrowser owner(&callback_);
    ASSERT_TRUE(owner.CreateIE(main_, std::u16string(page_.begin(), page_.end()).c_str()));
    HWND host = owner.Container()->GetHostWindow();
    ASSERT_TRUE(IsWindow(host));
    EXPECT_EQ(GetParent(host), main_);
    // The host is created with exactly this style value.
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(host, GWL_STYLE)), 0x54000000u);
    RECT r;
    GetWindowRect(host, &r);
    // The window rectangle is in screen coordinates; mapping its two corner points gives
    // main-window client coordinates.
    MapWindowPoints(nullptr, main_, reinterpret_cast<POINT*>(&r), 2);
    EXPECT_EQ(r.left, 1);
    EXPECT_EQ(r.top, 63);
    EXPECT_EQ(r.right, 808);
    EXPECT_EQ(r.bottom, 607);

    HWND view = webview::Find(host);
    ASSERT_NE(view, nullptr);
    // The native view has the same rectangle as the host and is shown.
    RECT native = headless::NativeChildRect(view);
    EXPECT_EQ(native.left, 1);
    EXPECT_EQ(native.top, 63);
    EXPECT_EQ(native.right, 808);
    EXPECT_EQ(native.bottom, 607);
    EXPECT_TRUE(headless::NativeChildShown(view));

    // Configured as the main window wants it, then navigated to the page.
    auto settings = webview::Settings(view);
    EXPECT_FALSE(settings.contextMenu);
    EXPECT_FALSE(settings.scrollbars);
    EXPECT_TRUE(settings.silent);
    EXPECT_EQ(webview::Navigations(view), std::vector<std::u16string>{FileUri(page_)});

    // A second call keeps the first container and does not navigate again.
    IEContainer* first = owner.Container();
    // The second call fails, keeps the same container and does not navigate again.
    EXPECT_FALSE(owner.CreateIE(main_, u"/elsewhere.html"));
    EXPECT_EQ(owner.Container(), first);
    EXPECT_EQ(webview::Navigations(view).size(), 1u);
}

TEST_F(IEContainerTest, ConstructionConnectsEverythingAndAddsTheFilterAfterTheMainWindows) {
    MainFilter mainFilter;
    // The main window's filter is added before the container exists, so the container's filter
    // must come after it.
    loop_.AddMessageFilter(&mainFilter);
    Make(&callback_);
    // The host holds window.external, the creator the other reference.
    EXPECT_EQ(External()->AddRef(), 3u);
    EXPECT_EQ(External()->Release(), 2u);
    ASSERT_EQ(loop_.m_aMsgFilter.size(), 2u);
    EXPECT_EQ(loop_.m_aMsgFilter[0], &mainFilter);
    EXPECT_EQ(loop_.m_aMsgFilter[1], static_cast<CMessageFilter*>(Impl()));
    EXPECT_TRUE(webview::Settings(view_).silent);
    // Before any configuration the context menu is still on, as the view starts.
    EXPECT_TRUE(webview::Settings(view_).contextMenu) << "nothing configured yet";
    EXPECT_FALSE(container_->IsDocumentComplete()) << "no document before a navigation";

    // Deleting the container must take out its filter, its host window and the view.
    delete container_;
    container_ = nullptr;
    ASSERT_EQ(loop_.m_aMsgFilter.size(), 1u) << "the filter goes with the container";
    loop_.RemoveMessageFilter(&mainFilter);
    EXPECT_EQ(webview::Find(main_), nullptr) << "the host window and its view went too";
}

TEST_F(IEContainerTest, ShowHideAndResizeMoveTheNativeViewWithTheHost) {
    Make(&callback_);
    HWND host = container_->GetHostWindow();
    EXPECT_TRUE(container_->IsVisible());

    // Show(false) answers true when the host was shown and false when it was already hidden; the
    // native view follows the host.
    EXPECT_TRUE(container_->Show(false));
    EXPECT_FALSE(IsWindowVisible(host));
    EXPECT_FALSE(container_->IsVisible());
    EXPECT_FALSE(headless::NativeChildShown(view_));
    EXPECT_FALSE(container_->Show(false)) << "was hidden already";
    container_->Show(true);
    EXPECT_TRUE(container_->IsVisible());
    EXPECT_TRUE(headless::NativeChildShown(view_));

    // ResizeClient sets the client size and keeps the position, so the native view spans (1, 63)
    // to (301, 263).
    EXPECT_TRUE(container_->ResizeClient(300, 200));
    RECT c;
    GetClientRect(host, &c);
    EXPECT_EQ(c.right, 300);
    EXPECT_EQ(c.bottom, 200);
    RECT n = headless::NativeChildRect(view_);
    EXPECT_EQ(n.left, 1) << "no move";
    EXPECT_EQ(n.top, 63);
    EXPECT_EQ(n.right - n.left, 300);
    EXPECT_EQ(n.bottom - n.top, 200);

    // 65535 is an ordinary size; what shows is clipped to the main window.
    EXPECT_TRUE(container_->ResizeClient(65535, 65535));
    GetClientRect(host, &c);
    EXPECT_EQ(c.right, 65535);
    EXPECT_EQ(c.bottom, 65535);
    n = headless::NativeChildRect(view_);
    // The native view is clipped to the 810 by 610 main window, so its right and bottom edges are
    // 810 and 610.
    EXPECT_EQ(n.right, 810);
    EXPECT_EQ(n.bottom, 610);

    // The main window hidden and shown again: the view still shows in it.
    ShowWindow(main_, SW_HIDE);
    ShowWindow(main_, SW_SHOW);
    EXPECT_TRUE(headless::NativeChildShown(view_));
    // Moving the host directly also moves the view: (10, 80) with size 100 by 50 gives right 110
    // and bottom 130.
    MoveWindow(host, 10, 80, 100, 50, FALSE);
    n = headless::NativeChildRect(view_);
    EXPECT_EQ(n.left, 10);
    EXPECT_EQ(n.top, 80);
    EXPECT_EQ(n.right, 110);
    EXPECT_EQ(n.bottom, 130);
}

TEST_F(IEContainerTest, WindowExternalAnswersOnlyClientApiAsAnAutomationObject) {
    Make(&callback_);
    IDispatch* ext = External();
    void* got = nullptr;
    // IUnknown and IDispatch are given out, the latter as the same pointer; IDispatchEx is refused
    // and the out pointer set to null.
    EXPECT_EQ(ext->QueryInterface(IID_IUnknown, &got), S_OK);
    static_cast<IUnknown*>(got)->Release();
    EXPECT_EQ(ext->QueryInterface(IID_IDispatch, &got), S_OK);
    EXPECT_EQ(got, static_cast<void*>(ext));
    static_cast<IUnknown*>(got)->Release();
    EXPECT_EQ(ext->QueryInterface(IID_IDispatchEx, &got), E_NOINTERFACE);
    EXPECT_EQ(got, nullptr);
    UINT count = 7;
    // No type information is offered.
    EXPECT_EQ(ext->GetTypeInfoCount(&count), E_NOTIMPL);
    EXPECT_EQ(ext->GetTypeInfo(0, 0, nullptr), E_NOTIMPL);

    // Only the exact name "clientAPI" maps, to DISPID 0; case changes, a trailing space, other
    // names and the empty name fail with E_FAIL and leave the id as it was (77).
    struct Case {
        const char16_t* name;
        HRESULT result;
        DISPID id;
    } cases[] = {
        {u"clientAPI", S_OK, 0},     {u"ClientAPI", E_FAIL, 77}, {u"clientapi", E_FAIL, 77},
        {u"clientAPI ", E_FAIL, 77}, {u"webAPI", E_FAIL, 77},    {u"", E_FAIL, 77},
    };
    for (const auto& c : cases) {
        std::u16string name = c.name;
        LPOLESTR names[1] = {name.data()};
        DISPID id = 77;
        EXPECT_EQ(ext->GetIDsOfNames(IID_NULL, names, 1, 0, &id), c.result)
            << platform::ToUtf8(name);
        EXPECT_EQ(id, c.id) << platform::ToUtf8(name);
    }

    // Invoke ignores the member and flags, hands block and result over, always succeeds.
    VARIANT arg;
    arg.vt = VT_BSTR;
    arg.bstrVal = SysAllocString(u"GetDecrypt");
    DISPPARAMS params{&arg, nullptr, 1, 0};
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO exception{};
    // Both error outputs are pre-filled, so any write to them would show.
    exception.wCode = 5;
    UINT argError = 9;
    EXPECT_EQ(
        ext->Invoke(42, IID_NULL, 0, DISPATCH_PROPERTYGET, &params, &result, &exception, &argError),
        S_OK);
    EXPECT_EQ(result.vt, VT_BSTR);
    // The main window's contract answers "GetDecrypt" with the callback's decrypt string.
    EXPECT_EQ(std::u16string(result.bstrVal), u"1394090000");
    EXPECT_EQ(exception.wCode, 5) << "never written";
    EXPECT_EQ(argError, 9u) << "never written";
    VariantClear(&result);
    VariantClear(&arg);
}

TEST_F(IEContainerTest, InvokeWithoutCallbackSucceedsAndLeavesTheResultEmpty) {
    // A container without a callback: Invoke still succeeds and the result stays VT_EMPTY.
    Make(nullptr);
    VARIANT result;
    VariantInit(&result);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    EXPECT_EQ(External()->Invoke(0, IID_NULL, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(result.vt, VT_EMPTY);
    // From the page the same call does not throw and returns undefined.
    auto r = webview::CallExternal(view_, u"clientAPI", {webview::String(u"GetDecrypt")});
    EXPECT_FALSE(r.threw);
    EXPECT_EQ(r.value.kind, ScriptValue::Kind::Undefined);
}

// What the page sees of window.external.<member>(args...).
struct PageCall {
    const char* name;
    std::u16string member;
    std::vector<ScriptValue> args;
    bool threw;
    ScriptValue::Kind kind;
    std::u16string text;
};

// Prints only the label, so the parameterized cases are named by it in test output.
void PrintTo(const PageCall& c, std::ostream* os) {
    *os << c.name;
}

// A value of the given kind with no payload, for Null and Object arguments.
ScriptValue Of(ScriptValue::Kind k) {
    ScriptValue v;
    v.kind = k;
    return v;
}

class PageCalls : public IEContainerTest, public ::testing::WithParamInterface<PageCall> {};

TEST_P(PageCalls, AnswerAsTheContractSays) {
    Make(&callback_);
    const PageCall& c = GetParam();
    auto r = webview::CallExternal(view_, c.member, c.args);
    EXPECT_EQ(r.threw, c.threw);
    EXPECT_EQ(r.value.kind, c.kind);
    EXPECT_EQ(r.value.string, c.text);
    if (c.threw) {
        // A member that fails to resolve throws in the page and never reaches OnClientAPI.
        EXPECT_TRUE(callback_.apiCalls.empty()) << "a failed lookup calls nothing";
        return;
    }
    // The block reaches OnClientAPI last argument first, with a result to fill.
    ASSERT_EQ(callback_.apiCalls.size(), 1u);
    const auto& block = callback_.apiCalls[0];
    ASSERT_EQ(block.size(), c.args.size());
    // The block holds the arguments reversed: for three arguments, block[0] is args[2].
    for (size_t i = 0; i < c.args.size(); ++i) {
        EXPECT_EQ(block[i].kind, c.args[c.args.size() - 1 - i].kind) << i;
        EXPECT_EQ(block[i].string, c.args[c.args.size() - 1 - i].string) << i;
    }
    EXPECT_TRUE(callback_.apiHadResult[0]);
}

using K = ScriptValue::Kind;
// Only when the script's last argument is exactly "GetDecrypt" does the page get the string back:
// with {"x", 2, "GetDecrypt"} it is rgvarg[0] and answers, while with "GetDecrypt" first it is
// rgvarg[2] and the result stays undefined.
INSTANTIATE_TEST_SUITE_P(
    Contract, PageCalls,
    ::testing::Values(
        PageCall{"GetDecrypt",
                 u"clientAPI",
                 {webview::String(u"GetDecrypt")},
                 false,
                 K::String,
                 u"1394090000"},
        PageCall{
            "OtherName", u"clientAPI", {webview::String(u"getdecrypt")}, false, K::Undefined, u""},
        PageCall{"NoArgument", u"clientAPI", {}, false, K::Undefined, u""},
        PageCall{"Number", u"clientAPI", {webview::Number(5)}, false, K::Undefined, u""},
        PageCall{"Null", u"clientAPI", {Of(K::Null)}, false, K::Undefined, u""},
        PageCall{"Object", u"clientAPI", {Of(K::Object)}, false, K::Undefined, u""},
        PageCall{"NameLast",
                 u"clientAPI",
                 {webview::String(u"x"), webview::Number(2), webview::String(u"GetDecrypt")},
                 false,
                 K::String,
                 u"1394090000"},
        PageCall{"NameFirstOfThree",
                 u"clientAPI",
                 {webview::String(u"GetDecrypt"), webview::Number(2), webview::String(u"x")},
                 false,
                 K::Undefined,
                 u""},
        PageCall{
            "WrongCase", u"ClientAPI", {webview::String(u"GetDecrypt")}, true, K::Undefined, u""},
        PageCall{"OtherMember", u"webAPI", {}, true, K::Undefined, u""}));

TEST_F(IEContainerTest, ManyPageCallsAnswerAlikeAndLeaveNothingBehind) {
    Make(&callback_);
    // A 1 MiB string, sent on every even call, so the large arguments must leave nothing behind.
    std::u16string big(1 << 20, u'x');
    for (int i = 0; i < 200; ++i) {
        auto r = webview::CallExternal(view_, u"clientAPI",
                                       {webview::String(i % 2 ? u"GetDecrypt" : big)});
        ASSERT_FALSE(r.threw) << i;
        // Odd calls send "GetDecrypt" and get a string back; even calls get undefined.
        ASSERT_EQ(r.value.kind, i % 2 ? K::String : K::Undefined) << i;
    }
    EXPECT_EQ(callback_.apiCalls.size(), 200u);
    MSG msg;
    // Nothing is left in the queue between WM_USER and 0xFFFF after the calls: each one was
    // answered directly.
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_USER, 0xFFFF, PM_NOREMOVE))
        << "nothing left queued";
}

TEST_F(IEContainerTest, DocumentCompleteReachesTheCallbackOncePerDocumentFramesIncluded) {
    Make(&callback_);
    ASSERT_EQ(container_->Navigate(std::u16string(page_.begin(), page_.end()).c_str()), S_OK);
    // Finishing the load with two frames queues one DocumentComplete for each frame and one for
    // the top document.
    webview::FinishLoad(view_, u"file:///page/tavrel.html",
                        {u"file:///page/a.html", u"file:///page/b.html"});
    // Nothing arrives until Pump runs the message loop.
    EXPECT_TRUE(callback_.events.empty()) << "events come through the message loop";
    Pump();
    ASSERT_EQ(callback_.events.size(), 3u);
    CComPtr<IWebBrowser2> browser = Browser();
    CComPtr<IDispatch> browserDispatch;
    browser.QueryInterface(&browserDispatch);
    // The frames come first, in the order given, and the top document last.
    EXPECT_EQ(callback_.events[0].url, u"file:///page/a.html");
    EXPECT_EQ(callback_.events[1].url, u"file:///page/b.html");
    EXPECT_EQ(callback_.events[2].url, u"file:///page/tavrel.html");
    for (auto& e : callback_.events) {
        EXPECT_EQ(e.name, "DocumentComplete");
    }
    // Each frame is reported as a non-null object of its own; the top document is reported as the
    // browser's IDispatch.
    EXPECT_NE(callback_.events[0].frame, browserDispatch.p) << "a frame: an object of its own";
    EXPECT_NE(callback_.events[0].frame, nullptr);
    EXPECT_NE(callback_.events[1].frame, browserDispatch.p);
    EXPECT_EQ(callback_.events[2].frame, browserDispatch.p) << "the top document: the browser";

    // Events outside the three reach nobody.
    callback_.events.clear();
    // A title change is not relayed to the callback.
    webview::ChangeTitle(view_, u"Tavrel");
    Pump();
    EXPECT_TRUE(callback_.events.empty());
}

TEST_F(IEContainerTest, NavigateErrorCarriesItsArgumentsAndTheCancelFlagIsHonoured) {
    Make(&callback_);
    // A failed load is reported with its URL, its status, an empty target frame and the browser as
    // the frame.
    webview::FailLoad(view_, u"http://127.0.0.1:9/x", 404);
    Pump();
    ASSERT_EQ(callback_.events.size(), 1u);
    const auto& e = callback_.events[0];
    EXPECT_EQ(e.name, "NavigateError");
    EXPECT_EQ(e.url, u"http://127.0.0.1:9/x");
    EXPECT_EQ(e.status, 404);
    EXPECT_TRUE(e.targetEmpty);
    CComPtr<IDispatch> browserDispatch;
    Browser().QueryInterface(&browserDispatch);
    EXPECT_EQ(e.frame, browserDispatch.p);
    // Not cancelled: the browser shows its own error page.
    ASSERT_EQ(webview::ErrorPages(view_).size(), 1u);
    EXPECT_EQ(webview::ErrorPages(view_)[0].second, 404);

    // With cancellation the event is still recorded, but no further error page is shown.
    callback_.cancelErrors = true;
    webview::FailLoad(view_, u"http://127.0.0.1:9/y", INET_E_CANNOT_CONNECT);
    Pump();
    EXPECT_EQ(callback_.events.size(), 2u);
    EXPECT_EQ(webview::ErrorPages(view_).size(), 1u) << "cancelled: no error page";
}

TEST_F(IEContainerTest, AMissingOrUnreadablePageFileFailsNavigateAndFiresNavigateError) {
    Make(&callback_);
    std::string dir = testsupport::MakeDir("pages");
    std::string locked = dir + "/locked.html";
    testsupport::WriteText(locked, "<html></html>");
    // Mode 0 makes the file unreadable to anyone but root.
    chmod(locked.c_str(), 0);
    std::string missing = dir + "/missing.html";
    // A missing file fails Navigate at once and queues a NavigateError with
    // INET_E_RESOURCE_NOT_FOUND, and nothing reaches the view to load.
    HRESULT hr = container_->Navigate(std::u16string(missing.begin(), missing.end()).c_str());
    EXPECT_TRUE(FAILED(hr));
    Pump();
    ASSERT_EQ(callback_.events.size(), 1u);
    EXPECT_EQ(callback_.events[0].name, "NavigateError");
    EXPECT_EQ(callback_.events[0].status, INET_E_RESOURCE_NOT_FOUND);
    EXPECT_TRUE(webview::Navigations(view_).empty()) << "nothing to load";

    if (access(locked.c_str(), R_OK) != 0) {  // root reads anything
        EXPECT_TRUE(
            FAILED(container_->Navigate(std::u16string(locked.begin(), locked.end()).c_str())));
        Pump();
        ASSERT_EQ(callback_.events.size(), 2u);
        // An unreadable file is reported with INET_E_DOWNLOAD_FAILURE instead.
        EXPECT_EQ(callback_.events[1].status, INET_E_DOWNLOAD_FAILURE);
    }
}

TEST_F(IEContainerTest, NewWindowRequestsGoToTheCallbackThenToTheUsersBrowser) {
    std::string dir = testsupport::MakeDir("opener");
    std::string opener = dir + "/opener";
    std::string seen = dir + "/opened";
    testsupport::WriteText(opener, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + seen + "'\n");
    chmod(opener.c_str(), 0755);
    // The variable is set before Make.
    setenv("TAVREL_URL_OPENER", opener.c_str(), 1);
    Make(&callback_);

    callback_.cancelNewWindows = true;
    // The first request is cancelled and not user-initiated; the second is neither cancelled and
    // is user-initiated.
    webview::RequestNewWindow(view_, u"http://127.0.0.1:9/cancelled", u"file:///p.html", false);
    Pump();
    callback_.cancelNewWindows = false;
    webview::RequestNewWindow(view_, u"http://127.0.0.1:9/more", u"file:///p.html", true);
    Pump();
    ASSERT_EQ(callback_.events.size(), 2u);
    // A request that was not user-initiated carries flags 0.
    EXPECT_EQ(callback_.events[0].flags, 0u);
    const auto& e = callback_.events[1];
    EXPECT_EQ(e.name, "NewWindow3");
    EXPECT_EQ(e.url, u"http://127.0.0.1:9/more");
    EXPECT_EQ(e.context, u"file:///p.html");
    EXPECT_EQ(e.flags, NWMF_USERINITIATED);
    EXPECT_EQ(e.frame, nullptr) << "no browser offered in";
    // Only the request not cancelled opens, in the user's browser.
    for (int i = 0; i < 200 && !testsupport::Exists(seen); ++i) {
        Sleep(10);
    }
    Sleep(50);
    // One line's length proves that only the request not cancelled was opened.
    EXPECT_EQ(testsupport::ReadBytes(seen).size(), std::string("http://127.0.0.1:9/more\n").size());
    unsetenv("TAVREL_URL_OPENER");
}

TEST_F(IEContainerTest, IsDocumentCompleteOnlyForTheReadyStateComplete) {
    Make(&callback_);
    EXPECT_FALSE(container_->IsDocumentComplete());
    container_->Navigate(std::u16string(page_.begin(), page_.end()).c_str());
    struct {
        ReadyState state;
        bool complete;
    } cases[] = {{ReadyState::Loading, false},
                 {ReadyState::Interactive, false},
                 {ReadyState::Complete, true},
                 {ReadyState::Uninitialized, false}};
    // The state is read at each call: only Complete gives true, and going back to Uninitialized
    // gives false again.
    for (auto& c : cases) {
        webview::SetState(view_, c.state);
        EXPECT_EQ(container_->IsDocumentComplete(), c.complete) << static_cast<int>(c.state);
    }
}

TEST_F(IEContainerTest, ConfigurationReachesTheView) {
    Make(&callback_);
    EXPECT_TRUE(container_->SetDocHostFlags(0));
    // Flags 0 send nothing, so scrollbars stay as the view had them.
    EXPECT_TRUE(webview::Settings(view_).scrollbars) << "flags 0 change nothing";
    // DOCHOSTUIFLAG_SCROLL_NO turns scrollbars off, and a later 0 leaves them off.
    EXPECT_TRUE(container_->SetDocHostFlags(DOCHOSTUIFLAG_SCROLL_NO | DOCHOSTUIFLAG_DIALOG));
    EXPECT_FALSE(webview::Settings(view_).scrollbars);
    EXPECT_TRUE(container_->SetDocHostFlags(0));
    EXPECT_FALSE(webview::Settings(view_).scrollbars) << "0 is not sent";
    EXPECT_TRUE(container_->SetAllowContextMenu(false));
    EXPECT_FALSE(webview::Settings(view_).contextMenu);
    EXPECT_TRUE(container_->SetAllowContextMenu(true));
    EXPECT_TRUE(webview::Settings(view_).contextMenu);

    EXPECT_EQ(container_->Refresh(), S_OK);
    // Refresh reloads the view once.
    EXPECT_EQ(webview::Reloads(view_), 1);
}

TEST_F(IEContainerTest, CallWebApiCallsThePagesFunctionOnlyWhenItExists) {
    Make(&callback_);
    container_->Navigate(std::u16string(page_.begin(), page_.end()).c_str());
    webview::FinishLoad(view_, u"file:///page/tavrel.html");
    Pump();
    VARIANT result;
    VariantInit(&result);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    // Without a webAPI function in the page the call fails.
    EXPECT_FALSE(container_->CallWebAPI(&none, &result)) << "the page has no webAPI";

    std::vector<ScriptValue> seen;
    webview::DefineFunction(view_, u"webAPI",
                            [&](const std::vector<ScriptValue>& args, ScriptValue* out) {
                                seen = args;
                                *out = webview::String(u"done");
                                return true;
                            });
    // The DISPPARAMS array is in reverse: args[1] is the script's first argument, and the function
    // receives "first" then 2.
    VARIANT args[2];
    args[1].vt = VT_BSTR;
    args[1].bstrVal = SysAllocString(u"first");
    args[0].vt = VT_I4;
    args[0].lVal = 2;
    DISPPARAMS two{args, nullptr, 2, 0};
    EXPECT_TRUE(container_->CallWebAPI(&two, &result));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].string, u"first") << "the script gets them in its own order";
    EXPECT_EQ(seen[1].number, 2);
    EXPECT_EQ(result.vt, VT_BSTR);
    EXPECT_EQ(std::u16string(result.bstrVal), u"done");
    // A null result pointer is allowed when no answer is wanted.
    EXPECT_TRUE(container_->CallWebAPI(&two, nullptr)) << "no result wanted";
    VariantClear(&result);
    VariantClear(&args[1]);

    // A function that throws makes CallWebAPI fail.
    webview::DefineFunction(view_, u"webAPI", [](const std::vector<ScriptValue>&, ScriptValue*) {
        return false;  // throws
    });
    EXPECT_FALSE(container_->CallWebAPI(&none, nullptr));
    webview::DefineFunction(view_, u"WebAPI",
                            [](const std::vector<ScriptValue>&, ScriptValue*) { return true; });
}

TEST_F(IEContainerTest, InputOfTheViewGoesToThePageBeforeTheMainWindowsFilter) {
    MainFilter mainFilter;
    loop_.AddMessageFilter(&mainFilter);
    Make(&callback_);
    HWND host = container_->GetHostWindow();

    // Keys and clicks the view took from the display: consumed by the page.
    webview::Input(view_, WM_KEYDOWN, 'A', 0x001E0001);
    webview::Input(view_, WM_CHAR, 'a', 0x001E0001);
    webview::Input(view_, WM_KEYDOWN, VK_RETURN, 0x001C0001);
    webview::Input(view_, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
    webview::Input(view_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 6));
    Pump();
    std::vector<std::pair<UINT, WPARAM>> expected{{WM_KEYDOWN, 'A'},
                                                  {WM_CHAR, 'a'},
                                                  {WM_KEYDOWN, VK_RETURN},
                                                  {WM_KEYDOWN, VK_ESCAPE},
                                                  {WM_LBUTTONDOWN, MK_LBUTTON}};
    EXPECT_EQ(webview::Delivered(view_), expected);
    EXPECT_TRUE(mainFilter.seen.empty()) << "the page consumed them all";

    // A key for the host that the page does not hold is not consumed.
    PostMessageW(host, WM_KEYUP, VK_TAB, 0xC0000001);
    // Input outside the host (the main window's own) is not offered to the page.
    PostMessageW(main_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(720, 10));
    Pump();
    // The host's key-up, which the page does not hold, passes on to the main window's filter, as
    // does the click on the main window itself, and neither reaches the view.
    ASSERT_EQ(mainFilter.seen.size(), 2u);
    EXPECT_EQ(mainFilter.seen[0].hwnd, host);
    EXPECT_EQ(mainFilter.seen[0].message, WM_KEYUP);
    EXPECT_EQ(mainFilter.seen[1].hwnd, main_);
    EXPECT_EQ(webview::Delivered(view_).size(), expected.size());

    loop_.RemoveMessageFilter(&mainFilter);
}

TEST_F(IEContainerTest, TheFilterOffersKeyboardAndMouseMessagesOfTheHostAndItsDescendants) {
    Make(&callback_);
    HWND host = container_->GetHostWindow();
    struct {
        const char* what;
        HWND hwnd;
        UINT message;
        bool consumed;
    } cases[] = {
        {"below the key range", view_, 0x00FF, false},
        {"first key message", view_, 0x0100, true},
        {"last key message", view_, 0x0109, true},
        {"between the ranges", view_, 0x0110, false},
        {"first mouse message", view_, 0x0200, true},
        {"last mouse message", view_, 0x020E, true},
        {"past the mouse range", view_, 0x020F, false},
        {"the host window itself", host, WM_KEYDOWN, true},
        {"the main window", main_, WM_KEYDOWN, false},
    };
    for (auto& c : cases) {
        // The page holds input of this kind: it consumes it if it is offered.
        webview::Input(view_, c.message, 0, 0);
        MSG m{c.hwnd, c.message, 0, 0, 0, {}};
        // Calls the container's filter directly: the key range, the mouse range up to 0x020E, the
        // host itself and its view are offered, while values outside the ranges and the main
        // window are not.
        EXPECT_EQ(Impl()->PreTranslateMessage(&m) != FALSE, c.consumed) << c.what;
    }
}

TEST_F(IEContainerTest, DrawToAndPrintWindowShowThePagesPixels) {
    Make(&callback_);
    webview::SetPicture(view_, RGB(200, 30, 40));
    // Before ResizeClient the draw bounds are empty: nothing is drawn.
    auto before = Picture(20, 20, [&](HDC dc) { EXPECT_EQ(container_->DrawTo(dc), S_OK); });
    EXPECT_EQ(before[0], RGB(0, 0, 0));

    container_->ResizeClient(100, 50);
    auto pic = Picture(120, 60, [&](HDC dc) { EXPECT_EQ(container_->DrawTo(dc), S_OK); });
    EXPECT_EQ(pic[0], RGB(200, 30, 40));
    // With 100 by 50 bounds, pixel (99, 49) is the page's, while (10, 50) below and (100, 10) to
    // the right stay black.
    EXPECT_EQ(pic[49 * 120 + 99], RGB(200, 30, 40));
    EXPECT_EQ(pic[50 * 120 + 10], RGB(0, 0, 0)) << "below the bounds";
    EXPECT_EQ(pic[10 * 120 + 100], RGB(0, 0, 0)) << "right of the bounds";

    // PrintWindow of the main window shows its own colour at (10, 10), and the view's pixels at
    // its offset (1, 63): (11, 73) is red, while (11, 123) lies below the view's 50 rows.
    auto shot = Picture(810, 610, [&](HDC dc) { EXPECT_TRUE(PrintWindow(main_, dc, 0)); });
    EXPECT_EQ(shot[10 * 810 + 10], kMainColour);
    EXPECT_EQ(shot[(63 + 10) * 810 + 1 + 10], RGB(200, 30, 40)) << "the view's pixels";
    EXPECT_EQ(shot[(63 + 60) * 810 + 1 + 10], kMainColour) << "below the view";

    // The largest size: what shows of the page is drawn, and no picture of 65535 by 65535
    // is made for it.
    container_->ResizeClient(65535, 65535);
    // At 65535 the shown part is what the main window leaves: 810 - 1 = 809 columns and 610 - 63 =
    // 547 rows, so (808, 546) is the last red pixel and row 547 stays black.
    auto all = Picture(810, 610, [&](HDC dc) { EXPECT_EQ(container_->DrawTo(dc), S_OK); });
    EXPECT_EQ(all[0], RGB(200, 30, 40));
    EXPECT_EQ(all[546 * 810 + 808], RGB(200, 30, 40)) << "the view's last shown pixel";
    EXPECT_EQ(all[547 * 810 + 10], RGB(0, 0, 0)) << "nothing of the page is shown below";
}

TEST_F(IEContainerTest, NoEventReachesADestroyedContainer) {
    Make(&callback_);
    webview::FinishLoad(view_, u"file:///page/tavrel.html");
    // The load's events are queued before the container is deleted, yet Pump must deliver none of
    // them to the callback.
    delete container_;
    container_ = nullptr;
    Pump();
    EXPECT_TRUE(callback_.events.empty());
}

}  // namespace
}  // namespace testsupport
