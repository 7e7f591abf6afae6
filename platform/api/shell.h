#pragma once
// Shell: special folders, path helpers and starting programs or addresses.
#include "platform/api/types.h"

BOOL PathFileExistsW(LPCWSTR path);
BOOL PathFileExistsA(LPCSTR path);
// Removes the last path component and its separator; true when something was removed.
BOOL PathRemoveFileSpecW(LPWSTR path);
// Joins path and more with one "/" in a buffer of MAX_PATH units.
BOOL PathAppendW(LPWSTR path, LPCWSTR more);

// Special folders: application data is $XDG_CONFIG_HOME (~/.config), the desktop the
// XDG desktop folder, the common programs folder "applications" under the first
// entry of $XDG_DATA_DIRS.
constexpr int CSIDL_DESKTOPDIRECTORY = 0x10;
constexpr int CSIDL_COMMON_PROGRAMS = 0x17;
constexpr int CSIDL_APPDATA = 0x1A;
constexpr int CSIDL_FLAG_CREATE = 0x8000;
constexpr DWORD SHGFP_TYPE_CURRENT = 0;

// Path buffers hold MAX_PATH units.
HRESULT SHGetFolderPathW(HWND owner, int folder, HANDLE token, DWORD flags, LPWSTR path);
BOOL SHGetSpecialFolderPathW(HWND owner, LPWSTR path, int folder, BOOL create);

// Failure codes of ShellExecuteW (a result of 32 or less).
constexpr int SE_ERR_FNF = 2;
constexpr int SE_ERR_PNF = 3;
constexpr int SE_ERR_ACCESSDENIED = 5;
constexpr int SE_ERR_OOM = 8;
constexpr int SE_ERR_NOASSOC = 31;

// "open" of an address goes to the user's browser (xdg-open, or the program named by
// $TAVREL_URL_OPENER); a program is started directly, never through a shell.
HINSTANCE ShellExecuteW(HWND hwnd, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters,
                        LPCWSTR directory, INT showCommand);

constexpr ULONG SEE_MASK_DEFAULT = 0x0;
constexpr ULONG SEE_MASK_NOCLOSEPROCESS = 0x40;
constexpr ULONG SEE_MASK_FLAG_NO_UI = 0x400;

struct SHELLEXECUTEINFOW {
    DWORD cbSize;
    ULONG fMask;
    HWND hwnd;
    LPCWSTR lpVerb;
    LPCWSTR lpFile;
    LPCWSTR lpParameters;
    LPCWSTR lpDirectory;
    int nShow;
    HINSTANCE hInstApp;
    void* lpIDList;
    LPCWSTR lpClass;
    HKEY hkeyClass;
    DWORD dwHotKey;
    union {
        HANDLE hIcon;
        HANDLE hMonitor;
    };
    HANDLE hProcess;
};
using LPSHELLEXECUTEINFOW = SHELLEXECUTEINFOW*;

// Starts lpFile with lpParameters split by the platform's command-line rules; with
// SEE_MASK_NOCLOSEPROCESS, hProcess is a process handle for WaitForSingleObject,
// GetExitCodeProcess and CloseHandle. Failure: FALSE and the last error, no dialog.
BOOL ShellExecuteExW(SHELLEXECUTEINFOW* executeInfo);

// ---- Notification area (tray) icons ----
// Shown by the desktop's tray: a StatusNotifierItem host, else the XEmbed system
// tray. The owner gets uCallbackMessage posted with wParam = uID and lParam =
// the mouse message (WM_LBUTTONUP, WM_RBUTTONUP...).
struct NOTIFYICONDATAW {
    DWORD cbSize;
    HWND hWnd;
    UINT uID;
    UINT uFlags;
    UINT uCallbackMessage;
    HICON hIcon;
    WCHAR szTip[128];
    DWORD dwState;
    DWORD dwStateMask;
    WCHAR szInfo[256];
    union {
        UINT uTimeout;
        UINT uVersion;
    };
    WCHAR szInfoTitle[64];
    DWORD dwInfoFlags;
    GUID guidItem;
    HICON hBalloonIcon;
};
using PNOTIFYICONDATAW = NOTIFYICONDATAW*;

constexpr DWORD NIM_ADD = 0x0;
constexpr DWORD NIM_MODIFY = 0x1;
constexpr DWORD NIM_DELETE = 0x2;
// Which members NIM_ADD and NIM_MODIFY take; the others are not used.
constexpr UINT NIF_MESSAGE = 0x1;
constexpr UINT NIF_ICON = 0x2;
constexpr UINT NIF_TIP = 0x4;

// cbSize must be the full size of the structure. Icons are copied: the caller
// may destroy its icon afterwards. FALSE when the icon of (hWnd, uID) is
// already there (NIM_ADD), not there (NIM_MODIFY, NIM_DELETE), or when there
// is no display. An icon added while no tray runs shows when one starts.
BOOL Shell_NotifyIconW(DWORD message, PNOTIFYICONDATAW data);
