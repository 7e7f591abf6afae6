// The dialog manager: dialogs from templates, modal loops, dialog keys.
#include <cstring>
#include <map>
#include <mutex>

#include "platform/api/errors.h"
#include "platform/api/gdi.h"
#include "platform/api/kernel.h"
#include "platform/api/resource.h"
#include "platform/api/text.h"
#include "platform/user/DialogTemplate.h"
#include "platform/user/WindowManager.h"

namespace platform::dialog {
namespace {
// Every encoded template starts with this 32-bit value. Decode rejects bytes whose first four
// bytes, read little-endian, differ from it, and it also requires the 16-bit format number that
// follows to be 1.
constexpr DWORD kMagic = 0x474C4454;
// Byte count given to Decode for a template passed by pointer to the Indirect entry points, since
// those callers supply no size; it bounds how far the Reader may advance (1 << 20 = 1,048,576
// bytes).
constexpr size_t kIndirectLimit = 1 << 20;

// Serializes a template into a growing byte vector, with every multi-byte value little-endian:
// U16(0x1234) appends 0x34 then 0x12, and U32 writes its low half before its high half.
struct Writer {
    std::vector<BYTE> out;
    void U8(BYTE v) { out.push_back(v); }
    void U16(WORD v) {
        out.push_back(static_cast<BYTE>(v));
        out.push_back(static_cast<BYTE>(v >> 8));
    }
    void U32(DWORD v) {
        U16(static_cast<WORD>(v));
        U16(static_cast<WORD>(v >> 16));
    }
    // A string is a 16-bit count of UTF-16 code units followed by the units. Units past 0xFFFF are
    // dropped so that the count written always matches the units written.
    void Str(const std::u16string& s) {
        U16(static_cast<WORD>(std::min<size_t>(s.size(), 0xFFFF)));
        for (size_t i = 0; i < s.size() && i < 0xFFFF; ++i) {
            U16(s[i]);
        }
    }
};

// Reads the layout that Writer produces from a bounded buffer. The first read that would pass the
// end clears ok, and after that every read returns 0 or an empty string without moving, so a
// caller can read a whole record and check ok once at the end.
struct Reader {
    const BYTE* p;
    size_t left;
    bool ok = true;
    // Reserves n bytes against the remaining count before the caller advances p; once ok is false
    // it never becomes true again.
    bool Take(size_t n) {
        if (!ok || left < n) {
            ok = false;
            return false;
        }
        left -= n;
        return true;
    }
    BYTE U8() {
        if (!Take(1)) {
            return 0;
        }
        return *p++;
    }
    WORD U16() {
        if (!Take(2)) {
            return 0;
        }
        WORD v = static_cast<WORD>(p[0] | (p[1] << 8));
        p += 2;
        return v;
    }
    DWORD U32() {
        DWORD lo = U16();
        return lo | (static_cast<DWORD>(U16()) << 16);
    }
    // The length is checked against the bytes left before any unit is read, so an oversized count
    // fails at once: a count of 5 with 8 bytes left needs 10 bytes and sets ok false.
    std::u16string Str() {
        WORD n = U16();
        std::u16string s;
        if (!ok || left < static_cast<size_t>(n) * 2) {
            ok = false;
            return s;
        }
        for (WORD i = 0; i < n; ++i) {
            s.push_back(static_cast<char16_t>(U16()));
        }
        return s;
    }
};

// Guards g_templates, which RegisterTemplate writes and FindTemplate reads.
std::mutex g_mu;
// Encoded templates registered at run time, keyed by NameKey; FindTemplate looks here before it
// looks at the program's resources.
std::map<std::u16string, std::vector<BYTE>> g_templates;

// An integer resource id becomes "#" followed by its decimal digits (id 101 gives "#101"). A
// string name is case-folded, so names that differ only in letter case share one entry.
std::u16string NameKey(LPCWSTR name) {
    if (IS_INTRESOURCE(name)) {
        auto id = static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(name));
        std::u16string k = u"#";
        for (char c : std::to_string(id)) {
            k.push_back(static_cast<char16_t>(c));
        }
        return k;
    }
    return platform::FoldCase(platform::View(name));
}
}  // namespace

// The field order here must match Decode exactly. Short coordinates are stored as their 16-bit
// pattern, so -5 is written as 0xFFFB and Decode's cast back to short restores -5.
std::vector<BYTE> Encode(const DialogTemplate& t) {
    Writer w;
    w.U32(kMagic);
    w.U16(1);
    w.U32(t.style);
    w.U32(t.exStyle);
    for (short v : {t.x, t.y, t.cx, t.cy}) {
        w.U16(static_cast<WORD>(v));
    }
    w.U16(t.pointSize);
    w.U16(t.weight);
    w.U8(t.italic);
    w.U8(t.charset);
    w.Str(t.className);
    w.Str(t.title);
    w.Str(t.face);
    w.U16(static_cast<WORD>(t.controls.size()));
    for (const auto& c : t.controls) {
        w.U32(c.style);
        w.U32(c.exStyle);
        for (short v : {c.x, c.y, c.cx, c.cy}) {
            w.U16(static_cast<WORD>(v));
        }
        w.U32(c.id);
        w.Str(c.className);
        w.Str(c.text);
    }
    return w.out;
}

// Returns nullopt for a null pointer, a wrong header or format number, or any field that runs past
// size. A truncated control list fails as a whole rather than yielding the controls read so far.
std::optional<DialogTemplate> Decode(const BYTE* data, size_t size) {
    if (!data) {
        return std::nullopt;
    }
    Reader r{data, size};
    if (r.U32() != kMagic || r.U16() != 1) {
        return std::nullopt;
    }
    DialogTemplate t;
    t.style = r.U32();
    t.exStyle = r.U32();
    t.x = static_cast<short>(r.U16());
    t.y = static_cast<short>(r.U16());
    t.cx = static_cast<short>(r.U16());
    t.cy = static_cast<short>(r.U16());
    t.pointSize = r.U16();
    t.weight = r.U16();
    t.italic = r.U8();
    t.charset = r.U8();
    t.className = r.Str();
    t.title = r.Str();
    t.face = r.Str();
    WORD n = r.U16();
    // Stops early once a read has failed; the ok check below then discards the partial result.
    for (WORD i = 0; i < n && r.ok; ++i) {
        ControlTemplate c;
        c.style = r.U32();
        c.exStyle = r.U32();
        c.x = static_cast<short>(r.U16());
        c.y = static_cast<short>(r.U16());
        c.cx = static_cast<short>(r.U16());
        c.cy = static_cast<short>(r.U16());
        c.id = r.U32();
        c.className = r.Str();
        c.text = r.Str();
        t.controls.push_back(std::move(c));
    }
    if (!r.ok) {
        return std::nullopt;
    }
    return t;
}

// Replaces any template already stored under the same key; the bytes are stored as given and only
// decoded when looked up.
void RegisterTemplate(LPCWSTR name, std::vector<BYTE> bytes) {
    std::lock_guard lk(g_mu);
    g_templates[NameKey(name)] = std::move(bytes);
}

// A registered template wins over a resource of the same name. Each call decodes a fresh
// DialogTemplate, so every caller gets its own copy.
std::optional<DialogTemplate> FindTemplate(HINSTANCE instance, LPCWSTR name) {
    {
        std::lock_guard lk(g_mu);
        // The lock stays held while decoding from the stored vector, so a concurrent
        // RegisterTemplate cannot replace it mid-read.
        auto it = g_templates.find(NameKey(name));
        if (it != g_templates.end()) {
            return Decode(it->second.data(), it->second.size());
        }
    }
    // The program's own dialog resources, in the same byte form.
    HRSRC res = FindResourceW(instance, name, RT_DIALOG);
    // A failure at any step of find, load or lock gives null, and the function returns nullopt.
    HGLOBAL data = res ? LoadResource(instance, res) : nullptr;
    const void* bytes = data ? LockResource(data) : nullptr;
    if (!bytes) {
        return std::nullopt;
    }
    return Decode(static_cast<const BYTE*>(bytes), SizeofResource(instance, res));
}

// Template coordinates are dialog units: x scales by 6/4 and y by 13/8, so 100 units give 150
// pixels across and 80 units give 130 pixels down.
int UnitsToPixelsX(int units) {
    return MulDiv(units, 6, 4);
}
int UnitsToPixelsY(int units) {
    return MulDiv(units, 13, 8);
}

}  // namespace platform::dialog

namespace platform::user {
namespace {

// Returns the window only if it exists and carries dialog state, so EndDialog and RunModal treat a
// non-dialog handle as unknown.
std::shared_ptr<Window> DialogWindow(HWND hwnd) {
    auto w = Find(hwnd);
    return w && w->dialog ? w : nullptr;
}

// Tab order follows the dialog's children list, filtered to visible, enabled windows with
// WS_TABSTOP; the list is built under S().mu, and the lock is released before the search. A from
// that is not a stop, or is null, gives the first stop (the last when going backwards). Otherwise
// the search wraps: with three stops, forward from index 2 gives index 0, and backward from index
// 0 gives index 2.
HWND NextTabStop(HWND dlg, HWND from, bool backwards) {
    std::vector<HWND> stops;
    {
        std::lock_guard lk(S().mu);
        auto d = FindLocked(dlg);
        if (!d) {
            return nullptr;
        }
        for (HWND c : d->children) {
            auto cw = FindLocked(c);
            if (cw && (cw->style & WS_TABSTOP) && (cw->style & WS_VISIBLE) &&
                !(cw->style & WS_DISABLED)) {
                stops.push_back(c);
            }
        }
    }
    if (stops.empty()) {
        return nullptr;
    }
    auto it = std::find(stops.begin(), stops.end(), from);
    if (it == stops.end()) {
        return backwards ? stops.back() : stops.front();
    }
    size_t i = static_cast<size_t>(it - stops.begin());
    size_t n = stops.size();
    return stops[backwards ? (i + n - 1) % n : (i + 1) % n];
}

// Creates the dialog window hidden, attaches the dialog state and procedure, creates the font and
// controls, and sends WM_INITDIALOG; only after that does it show the window if the template asked
// for WS_VISIBLE. Returns null if the window is destroyed at any point in this sequence, including
// from inside WM_INITDIALOG.
HWND CreateFromTemplate(HINSTANCE instance, const dialog::DialogTemplate& t, HWND parent,
                        DLGPROC proc, LPARAM param, bool modal) {
    EnsureSystemClasses();
    const bool child = (t.style & WS_CHILD) != 0;
    int x = dialog::UnitsToPixelsX(t.x);
    int y = dialog::UnitsToPixelsY(t.y);
    int cx = dialog::UnitsToPixelsX(t.cx);
    int cy = dialog::UnitsToPixelsY(t.cy);
    // A popup dialog is owned by the root of the given parent, while a WS_CHILD dialog keeps the
    // parent itself.
    HWND owner = parent && !child ? GetAncestor(parent, GA_ROOT) : parent;
    // A popup's position is taken relative to the owner's client area and shifted to the screen:
    // with the owner's client origin at (200, 100) and x = 15 pixels, the dialog lands at screen x
    // 215.
    if (!child && owner) {
        POINT o{0, 0};
        ClientToScreen(owner, &o);
        x += o.x;
        y += o.y;
    }
    const char16_t* cls = t.className.empty() ? u"#32770" : t.className.c_str();
    // WS_VISIBLE is stripped so the dialog does not appear before its controls exist and
    // WM_INITDIALOG has run.
    HWND dlg = CreateWindowExW(t.exStyle, cls, t.title.c_str(), t.style & ~WS_VISIBLE, x, y, cx, cy,
                               owner, nullptr, instance, nullptr);
    if (!dlg) {
        return nullptr;
    }
    auto win = Find(dlg);
    {
        std::lock_guard lk(S().mu);
        // The dialog state is attached right after creation; DialogWindow, EndDialog and
        // DefDlgProcW all depend on it being there.
        win->dialog = std::make_unique<DialogState>();
        win->dialog->modal = modal;
    }
    // DefDlgProcW reads the procedure back from DWLP_DLGPROC for every message.
    SetWindowLongPtrW(dlg, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(proc));
    HFONT font = nullptr;
    if (t.style & DS_SETFONT) {
        LOGFONTW lf{};
        GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
        // Converts points to a pixel height at 96 pixels per inch. The value is negative so the
        // font is matched by character height: 9 points gives -MulDiv(9, 96, 72) = -12.
        lf.lfHeight = -MulDiv(t.pointSize, 96, 72);
        lf.lfWeight = t.weight;
        lf.lfItalic = t.italic;
        lf.lfCharSet = t.charset;
        platform::CopyToBuffer(lf.lfFaceName, LF_FACESIZE, t.face);
        font = CreateFontIndirectW(&lf);
        {
            std::lock_guard lk(S().mu);
            // ownFont marks the font as created here, so WM_NCDESTROY in DefDlgProcW deletes it.
            win->dialog->font = font;
            win->dialog->ownFont = true;
        }
        SendMessageW(dlg, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
    for (const auto& c : t.controls) {
        // Creating a control can run code that destroys the dialog; the loop then stops instead of
        // creating more controls on a dead handle.
        if (!IsWindow(dlg)) {
            return nullptr;
        }
        HWND h = CreateWindowExW(c.exStyle, c.className.c_str(), c.text.c_str(), c.style | WS_CHILD,
                                 dialog::UnitsToPixelsX(c.x), dialog::UnitsToPixelsY(c.y),
                                 dialog::UnitsToPixelsX(c.cx), dialog::UnitsToPixelsY(c.cy), dlg,
                                 reinterpret_cast<HMENU>(static_cast<UINT_PTR>(c.id)), instance,
                                 nullptr);
        // A single control that fails to be created aborts the whole dialog.
        if (!h) {
            DestroyWindow(dlg);
            return nullptr;
        }
        if (font) {
            SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        }
    }
    // The first tab stop is passed as WM_INITDIALOG's wParam; a nonzero reply from the dialog
    // procedure asks for the focus to go there.
    HWND first = NextTabStop(dlg, nullptr, false);
    LRESULT setFocus = SendMessageW(dlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param);
    if (!IsWindow(dlg)) {
        return nullptr;
    }
    if (setFocus && first && IsWindow(first)) {
        SetFocus(first);
    }
    bool ended;
    {
        std::lock_guard lk(S().mu);
        // EndDialog may already have been called from WM_INITDIALOG; such a dialog is never shown.
        ended = win->dialog && win->dialog->ended;
    }
    if ((t.style & WS_VISIBLE) && !ended) {
        ShowWindow(dlg, SW_SHOWNORMAL);
    }
    return dlg;
}

// Disables the owner while the dialog runs and pumps messages until EndDialog marks the dialog
// ended or the window is gone. The result is the EndDialog value, or -1 if the loop ended without
// it. Afterwards the owner is re-enabled only if it was enabled before, and the dialog is
// destroyed.
INT_PTR RunModal(HWND dlg, HWND owner) {
    auto win = DialogWindow(dlg);
    bool ownerWasEnabled = owner && IsWindowEnabled(owner);
    if (ownerWasEnabled) {
        EnableWindow(owner, FALSE);
    }
    auto ended = [&] {
        std::lock_guard lk(S().mu);
        return win->dialog->ended;
    };
    if (!ended()) {
        ShowWindow(dlg, SW_SHOWNORMAL);
    }
    MSG msg;
    while (!ended() && IsWindow(dlg)) {
        if (!GetMessageW(&msg, nullptr, 0, 0)) {
            // The quit belongs to the outer loop.
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        // Messages for this dialog are handled, and dispatched, by IsDialogMessageW; all other
        // messages go through the usual translate and dispatch.
        if (!IsDialogMessageW(dlg, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    INT_PTR result;
    {
        std::lock_guard lk(S().mu);
        result = win->dialog->ended ? win->dialog->result : -1;
    }
    if (ownerWasEnabled) {
        EnableWindow(owner, TRUE);
    }
    if (IsWindow(dlg)) {
        // Activation returns to the owner before the dialog is destroyed, and only when the dialog
        // still held it.
        if (owner && IsWindow(owner) && IsWindowVisible(owner) && GetActiveWindow() == dlg) {
            SetActiveWindow(owner);
        }
        DestroyWindow(dlg);
    }
    return result;
}

}  // namespace
}  // namespace platform::user

using namespace platform::user;
namespace dialog = platform::dialog;

namespace platform::dialog {
std::optional<DialogTemplate> FindTemplate(HINSTANCE instance, LPCWSTR name);
}

// Calls the stored dialog procedure first. For most messages a nonzero reply means the message was
// handled, and the value returned is what the procedure put in DWLP_MSGRESULT; for WM_INITDIALOG
// and the two control-color messages, the reply itself is returned. A zero reply falls through to
// the default handling below.
LRESULT DefDlgProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto proc = reinterpret_cast<DLGPROC>(GetWindowLongPtrW(hwnd, DWLP_DLGPROC));
    if (proc) {
        // The previous DWLP_MSGRESULT is saved and the slot zeroed so the procedure starts from 0;
        // the old value is put back only when the procedure returns zero.
        LONG_PTR saved = GetWindowLongPtrW(hwnd, DWLP_MSGRESULT);
        SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, 0);
        INT_PTR r = proc(hwnd, msg, wParam, lParam);
        if (r) {
            switch (msg) {
                case WM_INITDIALOG:
                case WM_CTLCOLORDLG:
                case WM_CTLCOLORLISTBOX:
                    return r;
                default:
                    // The procedure may have destroyed the dialog while handling the message, in
                    // which case no result slot is left to read.
                    return IsWindow(hwnd) ? GetWindowLongPtrW(hwnd, DWLP_MSGRESULT) : 0;
            }
        }
        if (IsWindow(hwnd)) {
            SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, saved);
        }
    }
    auto win = Find(hwnd);
    if (!win) {
        return 0;
    }
    switch (msg) {
        case WM_CLOSE: {
            // A close request is the Cancel command.
            HWND cancel = GetDlgItem(hwnd, IDCANCEL);
            // Posted rather than sent, so the command arrives after the current message finishes.
            // lParam is the Cancel control's handle, or null when the dialog has none.
            PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0),
                         reinterpret_cast<LPARAM>(cancel));
            return 0;
        }
        case WM_ERASEBKGND: {
            RECT r;
            GetClientRect(hwnd, &r);
            FillRect(reinterpret_cast<HDC>(wParam), &r, GetSysColorBrush(COLOR_BTNFACE));
            return 1;
        }
        case WM_GETFONT: {
            std::lock_guard lk(S().mu);
            return win->dialog ? reinterpret_cast<LRESULT>(win->dialog->font) : 0;
        }
        case WM_ACTIVATE: {
            // On deactivation the focused child is remembered. On activation that child gets the
            // focus back; if it is gone, the first tab stop gets it, and if there are no tab
            // stops, the dialog itself does.
            if (LOWORD(wParam) == WA_INACTIVE) {
                HWND focus = GetFocus();
                if (focus && IsChild(hwnd, focus)) {
                    std::lock_guard lk(S().mu);
                    if (win->dialog) {
                        win->dialog->lastFocus = focus;
                    }
                }
                return 0;
            }
            HWND restore = nullptr;
            {
                std::lock_guard lk(S().mu);
                restore = win->dialog ? win->dialog->lastFocus : nullptr;
            }
            if (!restore || !IsWindow(restore)) {
                restore = NextTabStop(hwnd, nullptr, false);
            }
            SetFocus(restore ? restore : hwnd);
            return 0;
        }
        case WM_NCDESTROY: {
            // The font is detached under the lock and deleted outside it, and only when ownFont
            // shows that CreateFromTemplate created it.
            HFONT font = nullptr;
            {
                std::lock_guard lk(S().mu);
                if (win->dialog && win->dialog->ownFont) {
                    font = win->dialog->font;
                    win->dialog->font = nullptr;
                }
            }
            if (font) {
                DeleteObject(font);
            }
            return DefWindowProcW(hwnd, msg, wParam, lParam);
        }
        default:
            return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

HWND CreateDialogIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW tmpl, HWND parent, DLGPROC proc,
                                LPARAM param) {
    // No size comes with the pointer, so Decode is bounded by kIndirectLimit; a template that
    // fails to decode sets ERROR_INVALID_PARAMETER.
    auto t = dialog::Decode(reinterpret_cast<const BYTE*>(tmpl), dialog::kIndirectLimit);
    if (!t) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Both CreateDialog entry points make modeless dialogs, so EndDialog on them records the
    // result but neither hides nor destroys them.
    return CreateFromTemplate(instance, *t, parent, proc, param, false);
}

HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param) {
    auto t = dialog::FindTemplate(instance, name);
    if (!t) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    return CreateFromTemplate(instance, *t, parent, proc, param, false);
}

namespace {
// Shared by both modal entry points. A missing template or a failed creation returns -1; otherwise
// the dialog is created owned by the root of parent and runs in RunModal until it ends.
INT_PTR Modal(HINSTANCE instance, const std::optional<dialog::DialogTemplate>& t, HWND parent,
              DLGPROC proc, LPARAM param) {
    if (!t) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return -1;
    }
    HWND owner = parent ? GetAncestor(parent, GA_ROOT) : nullptr;
    HWND dlg = CreateFromTemplate(instance, *t, owner, proc, param, true);
    if (!dlg) {
        return -1;
    }
    return RunModal(dlg, owner);
}
}  // namespace

INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW tmpl, HWND parent, DLGPROC proc,
                                LPARAM param) {
    return Modal(instance,
                 dialog::Decode(reinterpret_cast<const BYTE*>(tmpl), dialog::kIndirectLimit),
                 parent, proc, param);
}

INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param) {
    return Modal(instance, dialog::FindTemplate(instance, name), parent, proc, param);
}

// Marks the dialog ended and records the result without destroying the window. A modal dialog is
// also hidden, and the posted WM_NULL makes GetMessageW in RunModal return so the loop sees ended;
// RunModal then destroys the window.
BOOL EndDialog(HWND hwnd, INT_PTR result) {
    auto win = DialogWindow(hwnd);
    if (!win) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    bool modal;
    {
        std::lock_guard lk(S().mu);
        win->dialog->ended = true;
        win->dialog->result = result;
        modal = win->dialog->modal;
    }
    if (modal) {
        ShowWindow(hwnd, SW_HIDE);
        PostMessageW(hwnd, WM_NULL, 0, 0);  // wakes the modal loop
    }
    return TRUE;
}

// Only messages for the dialog or one of its children are taken. For those it always returns TRUE,
// and it dispatches the message itself when it is not a dialog key.
BOOL IsDialogMessageW(HWND dlg, LPMSG msg) {
    if (!msg || !dlg || !IsWindow(dlg)) {
        return FALSE;
    }
    if (msg->hwnd != dlg && !IsChild(dlg, msg->hwnd)) {
        return FALSE;
    }
    if (msg->message == WM_KEYDOWN || msg->message == WM_CHAR) {
        // A control's WM_GETDLGCODE reply decides the keys: DLGC_WANTALLKEYS or DLGC_WANTMESSAGE
        // leaves every key to the control, and DLGC_WANTTAB leaves Tab to it.
        LRESULT code =
            SendMessageW(msg->hwnd, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
        if (!(code & (DLGC_WANTALLKEYS | DLGC_WANTMESSAGE))) {
            WPARAM key = msg->wParam;
            if (msg->message == WM_CHAR) {
                // The characters of these keys were handled with their key-down.
                if (key == u'\r' || key == 0x1B || (key == u'\t' && !(code & DLGC_WANTTAB))) {
                    return TRUE;
                }
            } else if (key == VK_RETURN || key == VK_ESCAPE) {
                // Enter sends IDOK and Escape sends IDCANCEL to the dialog synchronously; lParam
                // is the button's handle, or null when no such button exists.
                int id = key == VK_RETURN ? IDOK : IDCANCEL;
                SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), 0),
                             reinterpret_cast<LPARAM>(GetDlgItem(dlg, id)));
                return TRUE;
            } else if (key == VK_TAB && !(code & DLGC_WANTTAB)) {
                // Tab moves to the stop after the focused window and wraps to the first; the key
                // is consumed even when there is no stop to move to.
                if (HWND next = NextTabStop(dlg, GetFocus(), false)) {
                    SetFocus(next);
                }
                return TRUE;
            }
        }
    }
    // A message that is not a dialog key is translated and dispatched here, so after a TRUE return
    // the caller must not dispatch it again.
    TranslateMessage(msg);
    DispatchMessageW(msg);
    return TRUE;
}

// Searches only the dialog's direct children, in list order, and returns the first whose id
// matches; returns null when the dialog is unknown or no child has the id.
HWND GetDlgItem(HWND dlg, int id) {
    std::lock_guard lk(S().mu);
    auto d = FindOrFailLocked(dlg);
    if (!d) {
        return nullptr;
    }
    for (HWND c : d->children) {
        auto cw = FindLocked(c);
        if (cw && static_cast<int>(cw->id) == id) {
            return c;
        }
    }
    return nullptr;
}
