#pragma once
// The program's one top-level window: the skinned frame with its caption
// buttons, the browser showing the catalogue page, the tray icon and the two
// menus. Closing it hides it to the tray; the program ends only through it.
#include <cstdint>
#include <string>

#include "browser/CreateIeClass.h"
#include "platform/atl/atl.h"
#include "skin/SomButton.h"
#include "skin/SomTextWnd.h"
#include "skin/SomWnd.h"

class CShowHideAnimate;

constexpr int IDD_MAIN_DLG = 101;

// Caption buttons, and the error banner's link.
constexpr WORD IDC_MENU_BUTTON = 1000;
constexpr WORD IDC_MIN_BUTTON = 1001;
constexpr WORD IDC_CLOSE_BUTTON = 1002;
constexpr WORD ID_OPEN_WEB_VERSION = 168;

// The main menu (menu 113).
constexpr UINT ID_MAIN_SETTINGS = 40007;
constexpr UINT ID_MAIN_CHECK_UPDATE = 40008;
constexpr UINT ID_MAIN_FORUM = 40009;
constexpr UINT ID_MAIN_HOMEPAGE = 40010;
constexpr UINT ID_MAIN_ABOUT = 40011;
// The tray menu (menu 114).
constexpr UINT ID_TRAY_SETTINGS = 40016;
constexpr UINT ID_TRAY_CHECK_UPDATE = 40017;
constexpr UINT ID_TRAY_HOMEPAGE = 40019;
constexpr UINT ID_TRAY_OPEN = 40020;
constexpr UINT ID_TRAY_EXIT = 40021;

constexpr UINT_PTR IDT_UPDATE_CHECK = 1000;
constexpr UINT kTrayIconId = 102;

class CMainDlg : public CDialogImpl<CMainDlg>,
                 public CSomWndManager,
                 public CMessageFilter,
                 public CCreateIeClass {
public:
    enum { IDD = IDD_MAIN_DLG };

    CMainDlg() = default;
    ~CMainDlg() override;

    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID = 0) override;
    void OnFinalMessage(HWND /*hWnd*/) override {}
    int DrawBackground(HDC dc, const RECT* rect) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;

    void OnDocumentComplete(IDispatch* /*pDisp*/, VARIANT* /*URL*/) override {}
    void OnNavigateError(IDispatch* /*pDisp*/, VARIANT* /*URL*/, VARIANT* /*TargetFrameName*/,
                         VARIANT* /*StatusCode*/, VARIANT_BOOL* /*Cancel*/) override {}
    void OnNewWindow3(IDispatch** /*ppDisp*/, VARIANT_BOOL* /*Cancel*/, DWORD /*dwFlags*/,
                      BSTR /*bstrUrlContext*/, BSTR /*bstrUrl*/) override {}
    void OnClientAPI(DISPPARAMS* pDispParams, VARIANT* pVarResult) override;

    LRESULT HideToTray();

    // The tray icon and the menus.
    BOOL AddTrayIcon();
    LRESULT OnTrayNotify(LPARAM mouseMessage);
    LRESULT ShowMainMenu();
    void ShowTrayMenu();
    LRESULT RestoreFromTray();
    static int ClampMenuX(int x, int y);

    // The answer to "GetDecrypt" at `seconds` since 1970: the time in decimal
    // with its sixth character replaced by "9".
    static std::u16string DecryptAnswer(std::int64_t seconds);

    IEContainer* Browser() const { return m_pIEContainer; }

    NOTIFYICONDATAW m_nid{};
    CShowHideAnimate* m_pAnimate = nullptr;
    WCHAR m_szPagePath[MAX_PATH] = {};
    CSomButton4 m_btnClose;
    CSomButton4 m_btnMin;
    CSomButton4 m_btnMenu;
    CSomTextWnd m_errorBanner;
    RECT m_rcDrag{};
    int m_minimizedByButton = 0;
    int m_updateDlgOpen = 0;

private:
    LRESULT OnInitDialog();
    void CreateCaptionControls();
    void LoadPage();
    LRESULT OnNcHitTest(LPARAM lParam);
    LRESULT OnCopyData(LPARAM lParam);
    LRESULT OnUpdateResult();
    void OnMenuCommand(UINT id);
};
