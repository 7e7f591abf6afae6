#pragma once
// What the small skinned dialogs share: their background, their caption test,
// and the set-up of their title, close button and text buttons.
#include "skin/SomButton.h"
#include "skin/SomTextWnd.h"
#include "skin/SomWnd.h"

// Fills with an opaque empty text; skipped when the colour cannot be set.
void FillSolid(HDC dc, const RECT& rect, COLORREF color);

// A one-pixel dark grey border, the teal title band, and the light body below it.
void DrawSkinnedDialogBackground(HDC dc, const RECT& client);

// HTCAPTION in the title band outside the close button, HTCLIENT elsewhere. A
// drag that starts takes the hover look off the host's controls first.
LRESULT SkinnedDialogHitTest(HWND hwnd, CSomWndManager& manager, LPARAM lParam,
                             const RECT& closeRect);

// The title band's close button (IDCANCEL), sized on its face; placed later.
void CreateCloseButton(CSomWndManager* host, CSomButton4& button);
// A body button with its caption, sized on the button face; placed later.
void CreateTextButton(CSomWndManager* host, CSomButton4& button, int id, LPCWSTR text);
// The white title at the left of the title band.
void CreateDialogTitle(CSomWndManager* host, CSomTextWnd& title, LPCWSTR text);
// Puts the close button at the right end of the title band of a dialog `width`
// wide; its rectangle, for SkinnedDialogHitTest.
RECT PlaceCloseButton(CSomWndManager* host, CSomButton4& button, int width);
