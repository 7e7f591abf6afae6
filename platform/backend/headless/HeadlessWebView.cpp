// The headless backend's native children and its stand-in web view: a page
// that a test plays through HeadlessWebView.h.
#include "platform/backend/headless/HeadlessWebView.h"

#include <algorithm>
#include <deque>
#include <map>

#include "platform/api/user.h"
#include "platform/backend/headless/HeadlessBackend.h"

namespace platform::backend::headless {

// The page a test plays. It logs what the program does to the view (navigations, reloads,
// settings, error pages and delivered input). It answers script and input from the fields that the
// webview functions below read and set directly.
class StandInView : public WebView {
public:
    StandInView(HWND child, WebViewClient* client) : child_(child), client_(client) {}
    // Removing the map entry here keeps ViewOf and Find from handing out this view once its owner
    // drops it.
    ~StandInView() override {
        std::lock_guard lk(Instance().mu);
        Instance().views.erase(child_);
    }

    // Each navigation is logged in order, and the view is Loading until something sets the state
    // again, such as FinishLoad or ShowError.
    void Navigate(const std::u16string& url) override {
        navigations.push_back(url);
        url_ = url;
        state = ReadyState::Loading;
    }
    void Reload() override {
        ++reloads;
        state = ReadyState::Loading;
    }
    std::u16string Url() override { return url_; }
    ReadyState State() override { return state; }
    void Apply(const WebViewSettings& s) override { settings = s; }
    // Showing an error page counts as a finished load, so State reports Complete right away.
    void ShowError(const std::u16string& url, LONG status) override {
        errorPages.emplace_back(url, status);
        state = ReadyState::Complete;
    }
    void FindFunction(const std::u16string& name, std::function<void(bool)> done) override {
        done(functions.count(name) != 0);
    }
    void CallFunction(const std::u16string& name, const std::vector<ScriptValue>& args,
                      std::function<void(bool, const ScriptValue&)> done) override {
        // A name no test defined gives ok false with a default ScriptValue; otherwise ok is what
        // the page function returns, false meaning it threw.
        auto it = functions.find(name);
        ScriptValue result;
        bool ok = it != functions.end() && it->second(args, &result);
        done(ok, result);
    }
    bool DeliverInput(UINT message, WPARAM wParam) override {
        // The oldest held input with this message; older ones were lost.
        while (!held.empty()) {
            auto front = held.front();
            held.pop_front();
            if (front.first == message && front.second == wParam) {
                delivered.push_back(front);
                return true;
            }
        }
        return false;
    }
    bool Draw(cairo_t* cr) override {
        RECT r;
        {
            std::lock_guard lk(Instance().mu);
            // operator[] inserts a zeroed record for a child with no entry, which then draws an
            // empty rectangle.
            r = Instance().children[child_].rect;
        }
        cairo_set_source_rgb(cr, GetRValue(picture) / 255.0, GetGValue(picture) / 255.0,
                             GetBValue(picture) / 255.0);
        // Fills from 0,0 because PaintNativeChildren has already clipped and translated to the
        // child's rect; a picture of RGB(255,0,0) paints with source 1,0,0.
        cairo_rectangle(cr, 0, 0, r.right - r.left, r.bottom - r.top);
        cairo_fill(cr);
        return true;
    }

    WebViewClient* Client() const { return client_; }

    std::u16string url_;
    ReadyState state = ReadyState::Uninitialized;
    WebViewSettings settings;
    std::vector<std::u16string> navigations;
    int reloads = 0;
    std::vector<std::pair<std::u16string, LONG>> errorPages;
    std::map<std::u16string, platform::headless::webview::PageFunction> functions;
    std::deque<std::pair<UINT, WPARAM>> held;
    std::vector<std::pair<UINT, WPARAM>> delivered;
    COLORREF picture = RGB(255, 255, 255);

private:
    HWND child_;
    WebViewClient* client_;
};

void* HeadlessBackend::CreateNativeChild(HWND topLevel, HWND child, const RECT& rectInTop) {
    std::lock_guard lk(mu);
    // Creating again for the same child overwrites its record; the returned pointer addresses the
    // map node, which std::map keeps in place until DestroyNativeChild erases it.
    children[child] = {topLevel, rectInTop, true};
    return &children[child];
}

void HeadlessBackend::SetNativeChildRect(HWND child, const RECT& rectInTop, bool visible) {
    std::lock_guard lk(mu);
    auto it = children.find(child);
    if (it != children.end()) {
        it->second.rect = rectInTop;
        it->second.shown = visible;
    }
}

void HeadlessBackend::DestroyNativeChild(HWND child) {
    std::lock_guard lk(mu);
    children.erase(child);
}

std::unique_ptr<WebView> HeadlessBackend::CreateWebView(HWND child, WebViewClient* client) {
    std::lock_guard lk(mu);
    // One view per existing native child: null when the child was never created or already has a
    // view.
    if (!children.count(child) || views.count(child)) {
        return nullptr;
    }
    auto view = std::make_unique<StandInView>(child, client);
    views[child] = view.get();
    return view;
}

void HeadlessBackend::PaintNativeChildren(HWND topLevel, cairo_t* cr) {
    // Draw locks mu itself, so the children to paint are collected under the lock and drawn after
    // it is released.
    std::vector<std::pair<RECT, StandInView*>> shown;
    {
        std::lock_guard lk(mu);
        for (auto& [hwnd, c] : children) {
            auto v = views.find(hwnd);
            // Only shown children of this top-level window that have a view are painted, in the
            // map's HWND order.
            if (c.top == topLevel && c.shown && v != views.end()) {
                shown.emplace_back(c.rect, v->second);
            }
        }
    }
    for (auto& [r, view] : shown) {
        // Each view is clipped to its rect and moved to its top-left corner; save and restore keep
        // the clip and translation from reaching the next view.
        cairo_save(cr);
        cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
        cairo_clip(cr);
        cairo_translate(cr, r.left, r.top);
        view->Draw(cr);
        cairo_restore(cr);
    }
}

}  // namespace platform::backend::headless

namespace platform::headless {
using backend::headless::Instance;
using backend::headless::StandInView;

bool HasNativeChild(HWND child) {
    std::lock_guard lk(Instance().mu);
    return Instance().children.count(child) != 0;
}

RECT NativeChildRect(HWND child) {
    std::lock_guard lk(Instance().mu);
    auto it = Instance().children.find(child);
    return it == Instance().children.end() ? RECT{} : it->second.rect;
}

bool NativeChildShown(HWND child) {
    std::lock_guard lk(Instance().mu);
    auto it = Instance().children.find(child);
    return it != Instance().children.end() && it->second.shown;
}

namespace webview {
namespace {

StandInView* ViewOf(HWND view) {
    std::lock_guard lk(Instance().mu);
    auto it = Instance().views.find(view);
    return it == Instance().views.end() ? nullptr : it->second;
}

// Handles this thread's pending messages until `done` or none is left.
void PumpUntil(const std::function<bool()>& done) {
    MSG msg;
    // done is checked before each message, so nothing more is dispatched once it holds; an empty
    // queue ends the loop even while done is false.
    while (!done() && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

}  // namespace

// Views are tried in HWND order; the first whose child is the window itself, or by IsChild a
// descendant of it, is returned.
HWND Find(HWND window) {
    std::lock_guard lk(Instance().mu);
    for (auto& [child, view] : Instance().views) {
        if (child == window || IsChild(window, child)) {
            return child;
        }
    }
    return nullptr;
}

std::vector<std::u16string> Navigations(HWND view) {
    auto* v = ViewOf(view);
    return v ? v->navigations : std::vector<std::u16string>{};
}

int Reloads(HWND view) {
    auto* v = ViewOf(view);
    return v ? v->reloads : 0;
}

backend::WebViewSettings Settings(HWND view) {
    auto* v = ViewOf(view);
    return v ? v->settings : backend::WebViewSettings{};
}

ReadyState State(HWND view) {
    auto* v = ViewOf(view);
    return v ? v->state : ReadyState::Uninitialized;
}

void SetState(HWND view, ReadyState state) {
    if (auto* v = ViewOf(view)) {
        v->state = state;
    }
}

void FinishLoad(HWND view, const std::u16string& url, const std::vector<std::u16string>& frames) {
    auto* v = ViewOf(view);
    if (!v) {
        return;
    }
    v->url_ = url;
    int number = 0;
    for (const auto& frame : frames) {
        // Frames are reported first, numbered from 1 in the given order. The top document comes
        // last as number 0, after the url is set and the state is Complete. Frames {f1, f2} give
        // 1:f1, 2:f2, then 0:url.
        v->Client()->OnDocumentComplete(++number, frame);
    }
    v->state = ReadyState::Complete;
    v->Client()->OnDocumentComplete(0, url);
}

// The view's own state is left alone here; ShowError, if the client calls it, marks the view
// Complete.
void FailLoad(HWND view, const std::u16string& url, LONG status) {
    if (auto* v = ViewOf(view)) {
        v->Client()->OnLoadFailed(url, status);
    }
}

std::vector<std::pair<std::u16string, LONG>> ErrorPages(HWND view) {
    auto* v = ViewOf(view);
    return v ? v->errorPages : std::vector<std::pair<std::u16string, LONG>>{};
}

void RequestNewWindow(HWND view, const std::u16string& url, const std::u16string& referrer,
                      bool userGesture) {
    if (auto* v = ViewOf(view)) {
        v->Client()->OnNewWindow(url, referrer, userGesture);
    }
}

void ChangeTitle(HWND view, const std::u16string& title) {
    if (auto* v = ViewOf(view)) {
        v->Client()->OnTitleChanged(title);
    }
}

void DefineFunction(HWND view, const std::u16string& name, PageFunction function) {
    if (auto* v = ViewOf(view)) {
        v->functions[name] = std::move(function);
    }
}

CallResult CallExternal(HWND view, const std::u16string& member,
                        const std::vector<ScriptValue>& args) {
    auto* v = ViewOf(view);
    // threw starts true, so an unknown view or a failed lookup reads as a throw with an empty
    // value.
    CallResult out{true, {}};
    if (!v) {
        return out;
    }
    auto ask = [&](backend::ExternalCall call) {
        bool answered = false;
        backend::ExternalAnswer answer;
        v->Client()->OnExternalCall(std::move(call), [&](const backend::ExternalAnswer& a) {
            answer = a;
            answered = true;
        });
        // The client may answer inside OnExternalCall or later from a message; messages are pumped
        // until it has, and if the queue empties first the call counts as failed.
        PumpUntil([&] { return answered; });
        if (!answered) {
            answer.ok = false;  // nobody answered: the page sees an error
        }
        return answer;
    };
    backend::ExternalCall lookup;
    lookup.kind = backend::ExternalCall::Kind::Lookup;
    lookup.name = member;
    auto found = ask(lookup);
    if (!found.ok) {
        return out;
    }
    backend::ExternalCall invoke;
    invoke.kind = backend::ExternalCall::Kind::Invoke;
    // The lookup's answer supplies the id that the invoke passes back: a lookup answering id 7 is
    // followed by Invoke with id 7.
    invoke.id = found.id;
    invoke.args = args;
    auto done = ask(invoke);
    out.threw = !done.ok;
    out.value = done.value;
    return out;
}

void Input(HWND view, UINT message, WPARAM wParam, LPARAM lParam) {
    if (auto* v = ViewOf(view)) {
        // The input is held before the client hears of it, so a client that delivers it from
        // inside OnInput finds it queued.
        v->held.emplace_back(message, wParam);
        v->Client()->OnInput(message, wParam, lParam);
    }
}

std::vector<std::pair<UINT, WPARAM>> Delivered(HWND view) {
    auto* v = ViewOf(view);
    return v ? v->delivered : std::vector<std::pair<UINT, WPARAM>>{};
}

void SetPicture(HWND view, COLORREF color) {
    if (auto* v = ViewOf(view)) {
        v->picture = color;
    }
}

ScriptValue String(std::u16string text) {
    ScriptValue v;
    v.kind = ScriptValue::Kind::String;
    v.string = std::move(text);
    return v;
}

ScriptValue Number(double value) {
    ScriptValue v;
    v.kind = ScriptValue::Kind::Number;
    v.number = value;
    return v;
}

}  // namespace webview
}  // namespace platform::headless
