/*
 * Animates the layered window between two rectangles. StartMove stores both ends and registers
 * with the multimedia timer. Each OnMMTimer call derives progress t from GetTickCount,
 * interpolates the rectangle and opacity, and pushes them with UpdateLayered. At the end it calls
 * OnMoveEnd, tears down the window and the registration, then calls OnMoveDone. StopMove does the
 * same teardown without either call.
 */
#include "anim/MovingWnd.h"

#include <cmath>

#include "platform/api/win.h"

namespace {
constexpr DWORD kDuration = 300;
constexpr BYTE kAlphaFrom = 150;
constexpr BYTE kAlphaTo = 255;
}  // namespace

CMovingWnd::CMovingWnd() {
    // The record points at this object, so registering it makes the timer call OnMMTimer here.
    m_timer.handler = this;
}

CMovingWnd::~CMovingWnd() {
    // Unregistering here means the timer never calls a destroyed object.
    UnregisterMMTimerRecord(m_timer);
}

float CMovingWnd::Progress(DWORD now, DWORD start, DWORD duration) {
    if (duration == 0) {
        return 1.0f;  // nothing to wait for, and no division by zero
    }
    // DWORD subtraction wraps, so a tick count that overflows mid-move still gives the true gap:
    // start 0xFFFFFF00 and now 0x2C give 300, so t is 1.
    float t = static_cast<float>(now - start) / static_cast<float>(duration);
    if (t > 1.0f) {
        t = 1.0f;
    }
    return t;
}

long long CMovingWnd::Round(float value) {
    // Truncation toward zero of value ± 0.5.
    return value >= 0 ? static_cast<long long>(value + 0.5) : static_cast<long long>(value - 0.5);
}

LONG CMovingWnd::EdgeAt(LONG from, LONG to, float t) {
    // The difference is taken in 64 bits so it cannot overflow LONG. From 100 to 20 at t 0.5 gives
    // d −80, p −40 and an edge at 60.
    const float d = static_cast<float>(static_cast<long long>(to) - from);
    const float p = d * t;
    // Wraps like the 32-bit sum it stands for instead of overflowing.
    return static_cast<LONG>(static_cast<long long>(from) + Round(p));
}

RECT CMovingWnd::RectAt(const RECT& from, const RECT& to, float t) {
    return RECT{EdgeAt(from.left, to.left, t), EdgeAt(from.top, to.top, t),
                EdgeAt(from.right, to.right, t), EdgeAt(from.bottom, to.bottom, t)};
}

BYTE CMovingWnd::AlphaAt(BYTE from, BYTE to, float t) {
    const float a = static_cast<float>(from) + static_cast<float>(to - from) * t;
    // From 150 to 255 at t 0.5: 150 + 52.5 = 202.5, which rounds to 203.
    return static_cast<BYTE>(Round(a) & 0xFF);
}

bool CMovingWnd::IsEnd(float t) {
    return t == 1.0f || std::fabs(t - 1.0f) < 0.0001f;
}

void CMovingWnd::StartMove(const RECT& from, const RECT& to) {
    m_from = from;
    m_to = to;
    m_alphaFrom = kAlphaFrom;
    m_alphaTo = kAlphaTo;
    m_duration = kDuration;
    m_startTime = 0;
    // A restart drops the earlier registration first; a late tick for it carries the old id and
    // OnMMTimer ignores it.
    UnregisterMMTimerRecord(m_timer);
    m_running = TRUE;
    CMultimediaTimer::GetInstance()->RegisterMMTimerHandler(m_timer);
    m_startTime = GetTickCount();
    m_layeredWnd.m_rect = from;
    m_layeredWnd.m_alpha = kAlphaFrom;
    // This does nothing before the window exists; the caller's ShowAtRect makes the window appear.
    m_layeredWnd.UpdateLayered();
}

void CMovingWnd::StopMove() {
    m_running = FALSE;
    DestroyLayered();
    UnregisterMMTimerRecord(m_timer);
}

void CMovingWnd::OnMMTimer(UINT id) {
    if (!m_running || id != m_timer.id) {
        return;  // a late call for an earlier registration
    }
    const float t = Progress(GetTickCount(), m_startTime, m_duration);
    m_layeredWnd.m_rect = RectAt(m_from, m_to, t);
    m_layeredWnd.m_alpha = AlphaAt(m_alphaFrom, m_alphaTo, t);
    m_layeredWnd.UpdateLayered();
    if (!IsEnd(t)) {
        return;
    }
    // Each step below checks its own state, so none of them repeats work a handler already did
    // through StopMove.
    if (m_pEventHandler) {
        m_pEventHandler->OnMoveEnd(this);
    }
    m_running = FALSE;
    DestroyLayered();
    UnregisterMMTimerRecord(m_timer);
    m_startTime = 0;
    if (m_pEventHandler) {
        m_pEventHandler->OnMoveDone(this);
    }
}

void CMovingWnd::DestroyLayered() {
    if (m_layeredWnd.m_hWnd) {
        m_layeredWnd.DestroyWindow();
        m_layeredWnd.m_hWnd = nullptr;
    }
}
