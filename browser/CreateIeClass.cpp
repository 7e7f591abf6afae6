#include "browser/CreateIeClass.h"

#include "platform/api/webbrowser.h"

#include <vector>

namespace {

// The container is never released: it ends with the process. Held here, it
// stays reachable after the main window object that made it is gone.
void KeepForTheProcess(IEContainer* container) {
    static std::vector<IEContainer*>* kept = new std::vector<IEContainer*>;
    kept->push_back(container);
}

}  // namespace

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
    KeepForTheProcess(m_pIEContainer);
    m_pIEContainer->SetAllowContextMenu(false);
    m_pIEContainer->SetDocHostFlags(DOCHOSTUIFLAG_DIALOG | DOCHOSTUIFLAG_DISABLE_HELP_MENU |
                                    DOCHOSTUIFLAG_NO3DBORDER | DOCHOSTUIFLAG_SCROLL_NO |
                                    DOCHOSTUIFLAG_DISABLE_SCRIPT_INACTIVE | DOCHOSTUIFLAG_THEME |
                                    DOCHOSTUIFLAG_NO3DOUTERBORDER);
    m_pIEContainer->Navigate(lpszUrl);
    return true;
}
