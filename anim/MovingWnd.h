#pragma once
// Moves a layered window from one screen rectangle to another within 300 ms
// while its opacity rises, one frame per call of the multimedia timer. Every
// frame is worked out from the wall-clock time since the start, so a late or
// skipped frame never slows the animation down.
#include "anim/LayeredWnd.h"
#include "anim/MultimediaTimer.h"

class CMovingWnd;

// Told about the end of a move; both operations do nothing unless overridden.
class CMovingWndEventHandler {
public:
    // The end is reached; the moving window has not cleaned up yet.
    virtual void OnMoveEnd(CMovingWnd* /*wnd*/) {}
    // The moving window has cleaned up.
    virtual void OnMoveDone(CMovingWnd* /*wnd*/) {}

protected:
    ~CMovingWndEventHandler() = default;
};

class CMovingWnd : public IMMTimerEventHandler {
public:
    CMovingWnd();
    CMovingWnd(const CMovingWnd&) = delete;
    CMovingWnd& operator=(const CMovingWnd&) = delete;
    virtual ~CMovingWnd();

    // Starts a 300 ms move from `from` to `to`, opacity 150 to 255. The caller
    // shows the layered window afterwards (ShowAtRect).
    void StartMove(const RECT& from, const RECT& to);
    // Ends the move at once without telling the event handler.
    void StopMove();
    // One frame.
    void OnMMTimer(UINT id) override;

    // The arithmetic of a frame, on its own for tests.
    // Progress from the tick counts; the difference wraps, capped at 1.
    static float Progress(DWORD now, DWORD start, DWORD duration);
    // Rounded half away from zero.
    static long long Round(float value);
    static LONG EdgeAt(LONG from, LONG to, float t);
    static RECT RectAt(const RECT& from, const RECT& to, float t);
    static BYTE AlphaAt(BYTE from, BYTE to, float t);
    // Whether t counts as the end: exactly 1 or within 0.0001 of it.
    static bool IsEnd(float t);

    CLayeredWnd m_layeredWnd;
    RECT m_from{};
    RECT m_to{};
    BYTE m_alphaFrom = 255;
    BYTE m_alphaTo = 255;
    DWORD m_duration = 0;
    DWORD m_startTime = 0;
    BOOL m_running = FALSE;
    MMTimerRegistration m_timer;
    CMovingWndEventHandler* m_pEventHandler = nullptr;

private:
    void DestroyLayered();
};
