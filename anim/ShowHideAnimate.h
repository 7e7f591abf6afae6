#pragma once
// The hide-to-tray animation: the real window is hidden at once, and a
// picture of it, taken just before, shrinks from its rectangle into a small
// one within 300 ms and vanishes.
#include "anim/MovingWnd.h"

// The frame of such animations: a running flag and the hooks a concrete
// animation fills in.
class CAnimateBase {
public:
    CAnimateBase() = default;
    CAnimateBase(const CAnimateBase&) = delete;
    CAnimateBase& operator=(const CAnimateBase&) = delete;
    virtual ~CAnimateBase() = default;

    // Takes the window that is to own the animation's picture.
    virtual bool Attach(HWND /*owner*/) { return true; }
    // An animation has been started.
    virtual void OnAnimateBegin() {}
    // The animation has reached its end.
    virtual void OnAnimateEnd() {}
    // A new animation starts while this one still runs.
    virtual void OnAnimateAbort() {}

    BOOL m_running = FALSE;
};

class CShowHideAnimate : public CAnimateBase, public CMovingWndEventHandler {
public:
    // Points the moving window's events here and hands `owner` to the
    // picture, which removes a picture still on screen.
    bool Attach(HWND owner) override;
    // Takes the snapshot of `target`, puts it on screen at `from`, hides the
    // target and starts the move to `to`.
    void Start(HWND target, const RECT& from, const RECT& to);
    // A new 32-bit top-down snapshot of the whole window, fully opaque, or
    // null. A hidden window is shown far below its place for the moment of
    // the capture.
    static HBITMAP CaptureWindowImage(HWND hwnd);

    void OnAnimateBegin() override;
    void OnAnimateEnd() override;
    void OnAnimateAbort() override;
    void OnMoveEnd(CMovingWnd* wnd) override;

    CMovingWnd m_movingWnd;

private:
    void Finish();
};
