#pragma once
// The embedded browser as the rest of the program sees it.
#include "browser/BrowserCallback.h"
#include "platform/api/com.h"
#include "platform/api/user.h"

class IEContainer {
public:
    virtual ~IEContainer() = default;
    virtual HRESULT Navigate(LPCWSTR lpszUrl) = 0;
    // Makes the host window's client area width by height.
    virtual BOOL ResizeClient(WORD nWidth, WORD nHeight) = 0;
    virtual HWND GetHostWindow() = 0;
    virtual BOOL Show(bool bShow) = 0;
    virtual bool IsVisible() = 0;
    // Paints the page, as shown, into the device context.
    virtual HRESULT DrawTo(HDC hDC) = 0;
    virtual HRESULT Refresh() = 0;
    virtual bool SetAllowContextMenu(bool bAllow) = 0;
    virtual bool SetDocHostFlags(DWORD dwFlags) = 0;
    // True only when the current document's ready state is "complete".
    virtual bool IsDocumentComplete() = 0;
    // Calls the page's global script function "webAPI".
    virtual bool CallWebAPI(DISPPARAMS* pDispParams, VARIANT* pVarResult) = 0;
};

// A new container in a child window of hWndParent over *pRect (client
// coordinates; null: the host's default), reporting to pCallback (may be null).
IEContainer* CreateIEContainer(HWND hWndParent, const RECT* pRect, IBrowserCallback* pCallback);
