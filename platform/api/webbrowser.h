#pragma once
// The web browser control ("Shell.Explorer") as the program reaches it: the
// browser, its document and the document's script, its picture, and the
// connection that carries its events. Only the members the program uses are
// declared.
#include "platform/api/com.h"
#include "platform/api/user.h"

struct IServiceProvider;  // not offered; only passed as null
struct IStream;           // not offered; only passed as null
struct DVTARGETDEVICE;    // not offered; only passed as null

// ---------------------------------------------------------------------------
// Connection points.

struct IConnectionPoint : IUnknown {
    virtual HRESULT GetConnectionInterface(IID* iid) = 0;
    // Connects `sink` (answering IDispatch); `cookie` names the connection.
    virtual HRESULT Advise(IUnknown* sink, DWORD* cookie) = 0;
    virtual HRESULT Unadvise(DWORD cookie) = 0;

protected:
    ~IConnectionPoint() = default;
};

struct IConnectionPointContainer : IUnknown {
    virtual HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) = 0;

protected:
    ~IConnectionPointContainer() = default;
};

TAVREL_DEFINE_IID(IConnectionPoint, 0xB196B286, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34,
                  0x1D, 0x07);
TAVREL_DEFINE_IID(IConnectionPointContainer, 0xB196B284, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA,
                  0x00, 0x34, 0x1D, 0x07);

inline constexpr HRESULT CONNECT_E_NOCONNECTION = static_cast<HRESULT>(0x80040200u);
inline constexpr HRESULT CONNECT_E_CANNOTCONNECT = static_cast<HRESULT>(0x80040202u);

// ---------------------------------------------------------------------------
// The object's picture.

inline constexpr DWORD DVASPECT_CONTENT = 1;

struct IViewObject : IUnknown {
    // Draws the object into `bounds` (logical coordinates of `hdcDraw`).
    virtual HRESULT Draw(DWORD aspect, LONG index, void* aspectData, DVTARGETDEVICE* targetDevice,
                         HDC hdcTargetDevice, HDC hdcDraw, const RECT* bounds,
                         const RECT* windowBounds, BOOL (*pfnContinue)(ULONG_PTR),
                         ULONG_PTR continueArg) = 0;

protected:
    ~IViewObject() = default;
};

TAVREL_DEFINE_IID(IViewObject, 0x0000010D, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                  0x46);

// ---------------------------------------------------------------------------
// A document's script: names looked up with flags, members called with a locale.

inline constexpr DWORD fdexNameCaseSensitive = 0x1;
inline constexpr DWORD fdexNameEnsure = 0x2;
inline constexpr DWORD fdexNameImplicit = 0x4;
inline constexpr DWORD fdexNameCaseInsensitive = 0x8;

inline constexpr LCID LOCALE_USER_DEFAULT = 0x0400;

struct IDispatchEx : IDispatch {
    virtual HRESULT GetDispID(BSTR name, DWORD flags, DISPID* id) = 0;
    virtual HRESULT InvokeEx(DISPID id, LCID locale, WORD flags, DISPPARAMS* params,
                             VARIANT* result, EXCEPINFO* exception, IServiceProvider* caller) = 0;

protected:
    ~IDispatchEx() = default;
};

TAVREL_DEFINE_IID(IDispatchEx, 0xA6EF9860, 0xC720, 0x11D0, 0x93, 0x37, 0x00, 0xA0, 0xC9, 0x0D, 0xCA,
                  0xA9);

// ---------------------------------------------------------------------------
// The document.

struct IHTMLDocument2 : IDispatch {
    // The global object of the document's script (answers IDispatchEx).
    virtual HRESULT get_Script(IDispatch** script) = 0;
    // "uninitialized", "loading", "interactive" or "complete".
    virtual HRESULT get_readyState(BSTR* state) = 0;

protected:
    ~IHTMLDocument2() = default;
};

TAVREL_DEFINE_IID(IHTMLDocument2, 0x332C4425, 0x26CB, 0x11D0, 0xB4, 0x83, 0x00, 0xC0, 0x4F, 0xD9,
                  0x01, 0x19);

// ---------------------------------------------------------------------------
// The browser.

struct IWebBrowser2 : IDispatch {
    // Goes to an address (a web address, or an absolute file path). Flags,
    // target frame, post data and headers are not supported; pass null or empty.
    virtual HRESULT Navigate(BSTR url, VARIANT* flags, VARIANT* targetFrameName, VARIANT* postData,
                             VARIANT* headers) = 0;
    virtual HRESULT Refresh() = 0;
    // The current document, or S_FALSE and null before the first one.
    virtual HRESULT get_Document(IDispatch** document) = 0;
    virtual HRESULT get_LocationURL(BSTR* url) = 0;
    // Silent: the browser shows no dialog boxes, the page's own included.
    virtual HRESULT get_Silent(VARIANT_BOOL* silent) = 0;
    virtual HRESULT put_Silent(VARIANT_BOOL silent) = 0;

protected:
    ~IWebBrowser2() = default;
};

TAVREL_DEFINE_IID(IWebBrowser2, 0xD30C1661, 0xCDAF, 0x11D0, 0x8A, 0x3E, 0x00, 0xC0, 0x4F, 0xC9,
                  0xE2, 0x6E);
TAVREL_DEFINE_GUID(CLSID_WebBrowser, 0x8856F961, 0x340A, 0x11D0, 0xA9, 0x6B, 0x00, 0xC0, 0x4F, 0xD7,
                   0x05, 0xA2);
// The browser's type library, version 1.1.
TAVREL_DEFINE_GUID(LIBID_SHDocVw, 0xEAB22AC0, 0x30C1, 0x11CF, 0xA7, 0xEB, 0x00, 0x00, 0xC0, 0x5B,
                   0xAE, 0x0B);

// The browser's events: a dispatch interface whose members are the DISPIDs below.
struct DWebBrowserEvents2 : IDispatch {
protected:
    ~DWebBrowserEvents2() = default;
};
TAVREL_DEFINE_IID(DWebBrowserEvents2, 0x34A715A0, 0x6587, 0x11D0, 0x92, 0x4A, 0x00, 0x20, 0xAF,
                  0xC7, 0xAC, 0x4D);
inline constexpr const IID& DIID_DWebBrowserEvents2 = IID_DWebBrowserEvents2;

// TitleChange(BSTR text)
inline constexpr DISPID DISPID_TITLECHANGE = 113;
// NavigateComplete2(IDispatch* frame, VARIANT* url)
inline constexpr DISPID DISPID_NAVIGATECOMPLETE2 = 252;
// DocumentComplete(IDispatch* frame, VARIANT* url)
inline constexpr DISPID DISPID_DOCUMENTCOMPLETE = 259;
// NavigateError(IDispatch* frame, VARIANT* url, VARIANT* targetFrame, VARIANT* statusCode,
//               VARIANT_BOOL* cancel)
inline constexpr DISPID DISPID_NAVIGATEERROR = 271;
// NewWindow3(IDispatch** newBrowser, VARIANT_BOOL* cancel, DWORD flags, BSTR contextUrl, BSTR url)
inline constexpr DISPID DISPID_NEWWINDOW3 = 273;

// NewWindow3 flags: the user asked for the window (a click, not a script on its own).
inline constexpr DWORD NWMF_USERINITIATED = 0x2;

// NavigateError status codes other than HTTP statuses.
inline constexpr LONG INET_E_CANNOT_CONNECT = static_cast<LONG>(0x800C0004u);
inline constexpr LONG INET_E_RESOURCE_NOT_FOUND = static_cast<LONG>(0x800C0005u);
inline constexpr LONG INET_E_OBJECT_NOT_FOUND = static_cast<LONG>(0x800C0006u);
inline constexpr LONG INET_E_DOWNLOAD_FAILURE = static_cast<LONG>(0x800C0008u);
inline constexpr LONG INET_E_CONNECTION_TIMEOUT = static_cast<LONG>(0x800C000Bu);

// Document host flags, given to the control by its host.
inline constexpr DWORD DOCHOSTUIFLAG_DIALOG = 0x00000001;
inline constexpr DWORD DOCHOSTUIFLAG_DISABLE_HELP_MENU = 0x00000002;
inline constexpr DWORD DOCHOSTUIFLAG_NO3DBORDER = 0x00000004;
inline constexpr DWORD DOCHOSTUIFLAG_SCROLL_NO = 0x00000008;
inline constexpr DWORD DOCHOSTUIFLAG_DISABLE_SCRIPT_INACTIVE = 0x00000010;
inline constexpr DWORD DOCHOSTUIFLAG_THEME = 0x00040000;
inline constexpr DWORD DOCHOSTUIFLAG_NO3DOUTERBORDER = 0x00200000;
