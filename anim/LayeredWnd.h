#pragma once
// The picture the animations move about: a borderless top-level window with
// per-pixel alpha that shows one bitmap stretched to its rectangle, with an
// overall opacity. It takes no mouse input and never becomes active.
#include "platform/atl/atlwin.h"

class CLayeredWnd : public CWindowImpl<CLayeredWnd> {
public:
    DECLARE_WND_CLASS_EX(u"CLayeredWnd_className", CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS,
                         COLOR_WINDOW)

    CLayeredWnd() = default;
    CLayeredWnd(const CLayeredWnd&) = delete;
    CLayeredWnd& operator=(const CLayeredWnd&) = delete;
    // Deletes the image; a window still on screen goes with the object.
    ~CLayeredWnd() override;

    // Removes the picture from the screen and makes `owner` the owner of the next one.
    BOOL SetOwner(HWND owner);
    // Creates the window if needed, places it at m_rect, shows it without
    // activating it, and paints it.
    void ShowAtRect();
    // Hands the image, stretched over black to the size of m_rect, the
    // position of m_rect and m_alpha to the platform in one call.
    void UpdateLayered();

    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID = 0) override;

    // Set directly by the animations. The image is a 32-bit top-down DIB
    // section, owned: whoever replaces or clears it deletes the old one.
    HBITMAP m_image = nullptr;
    BYTE m_alpha = 255;
    RECT m_rect{};
    HWND m_owner = nullptr;

private:
    void OnPaint();
};
