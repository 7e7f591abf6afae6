#include "browser/CreateIeClass.h"

#include "platform/api/webbrowser.h"

bool CCreateIeClass::CreateIE(HWND hWndParent, LPCWSTR lpszUrl) {
    if (m_pIEContainer) {
        return false;
    }
    RECT rc;
    ::GetClientRect(hWndParent, &rc);
    rc.top += 63;
    rc.left += 1;
    rc.right -= 2;
    rc.bottom -= 3;
    m_pIEContainer = CreateIEContainer(hWndParent, &rc, this);
    if (!m_pIEContainer) {
        return false;
    }
    m_pIEContainer->SetAllowContextMenu(false);
    m_pIEContainer->SetDocHostFlags(DOCHOSTUIFLAG_DIALOG | DOCHOSTUIFLAG_DISABLE_HELP_MENU |
                                    DOCHOSTUIFLAG_NO3DBORDER | DOCHOSTUIFLAG_SCROLL_NO |
                                    DOCHOSTUIFLAG_DISABLE_SCRIPT_INACTIVE | DOCHOSTUIFLAG_THEME |
                                    DOCHOSTUIFLAG_NO3DOUTERBORDER);
    m_pIEContainer->Navigate(lpszUrl);
    return true;
}
