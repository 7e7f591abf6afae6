#pragma once
// Base of the main window: makes the one browser container, configures it
// and shows the page in it.
#include "browser/IEContainer.h"

class CCreateIeClass : public IBrowserCallback {
public:
    // The container lives as long as the program: it is never released here.
    virtual ~CCreateIeClass() = default;
    // Once: a container over the parent's client area below the title band,
    // showing lpszUrl. False when there is one already or none could be made.
    virtual bool CreateIE(HWND hWndParent, LPCWSTR lpszUrl);

protected:
    IEContainer* m_pIEContainer = nullptr;
};
