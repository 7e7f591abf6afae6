// The hide-to-tray animation through the GTK backend on a real X server
// (bench/anim.sh runs it under Xvfb, without and with a compositing manager):
//   - one frame: UpdateLayered at 810 × 610 and at 100 × 60, from the call
//     until the X server has the new picture (a round trip after it);
//   - frames on time over whole animations: each frame against its due time
//     on the timer's 15 ms count, and the end against the Start call;
//   - the snapshot of an 810 × 610 window (CaptureWindowImage), shown and hidden;
//   - the snapshot of the program's own main window showing the catalogue
//     page (the service at TAVREL_SERVICE_HOST), written to a PNG to look at.
#include <cairo.h>
#include <gdk/gdk.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "anim/ShowHideAnimate.h"
#include "app/WebPage.h"
#include "base/AppPaths.h"
#include "base/Globals.h"
#include "browser/IEContainer.h"
#include "mainwnd/MainDlg.h"
#include "platform/api/win.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

void Report(const char* what, std::vector<double> v) {
    if (v.empty()) {
        std::printf("%-44s no samples\n", what);
        return;
    }
    std::sort(v.begin(), v.end());
    double sum = 0;
    for (double x : v) {
        sum += x;
    }
    auto at = [&](double q) {
        return v[std::min(v.size() - 1, static_cast<size_t>(q * v.size()))];
    };
    std::printf("%-44s n %3zu  mean %6.3f  p50 %6.3f  p95 %6.3f  p99 %6.3f  max %6.3f ms\n", what,
                v.size(), sum / static_cast<double>(v.size()), at(0.5), at(0.95), at(0.99),
                v.back());
}

void Pump(Clock::duration d) {
    const auto end = Clock::now() + d;
    MSG msg;
    while (Clock::now() < end) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&msg);
        }
        g_main_context_iteration(nullptr, FALSE);
    }
}

// Everything the display has been asked so far is done on the server.
void Sync() {
    gdk_display_sync(gdk_display_get_default());
}

LRESULT CALLBACK TargetProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps{};
        HDC dc = BeginPaint(hwnd, &ps);
        RECT c{};
        GetClientRect(hwnd, &c);
        // Enough detail that the stretch has work to do.
        for (int y = 0; y < c.bottom; y += 10) {
            HBRUSH b = CreateSolidBrush(RGB((y * 7) & 0xFF, (y * 3) & 0xFF, 200));
            RECT row{0, y, c.right, y + 10};
            FillRect(dc, &row, b);
            DeleteObject(b);
        }
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

// ---- One frame ----

void MeasureFrames(HWND target) {
    CLayeredWnd layered;
    layered.m_image = CShowHideAnimate::CaptureWindowImage(target);
    const struct {
        const char* name;
        int width;
        int height;
    } sizes[] = {{"810 x 610", 810, 610},
                 {"100 x 60", 100, 60},
                 // Early in the move: the picture a little smaller than the window.
                 {"720 x 560", 720, 560},
                 {"405 x 305", 405, 305}};
    for (const auto& size : sizes) {
        for (BYTE alpha : {BYTE{255}, BYTE{200}}) {
            layered.m_rect = {300, 200, 300 + size.width, 200 + size.height};
            layered.m_alpha = alpha;
            layered.ShowAtRect();
            Sync();
            std::vector<double> call;
            std::vector<double> onServer;
            for (int i = 0; i < 220; ++i) {
                // Moved by one pixel each time, as a frame moves it.
                const int dx = i % 2;
                layered.m_rect = {300 + dx, 200, 300 + dx + size.width, 200 + size.height};
                const auto t0 = Clock::now();
                layered.UpdateLayered();
                const auto t1 = Clock::now();
                Sync();
                const auto t2 = Clock::now();
                if (i >= 20) {  // the first ones warm up
                    call.push_back(Ms(t1 - t0));
                    onServer.push_back(Ms(t2 - t0));
                }
                Pump(std::chrono::milliseconds(1));
            }
            char what[96];
            std::snprintf(what, sizeof what, "frame %s, opacity %d: the call", size.name, alpha);
            Report(what, call);
            std::snprintf(what, sizeof what, "frame %s, opacity %d: on the server", size.name,
                          alpha);
            Report(what, onServer);
        }
    }
    // The 20 frames of a move back to back: a new size every time.
    {
        const RECT from{100, 100, 910, 710};
        const RECT to{1910, 1060, 1920, 1080};
        std::vector<double> call;
        std::vector<double> onServer;
        for (int run = 0; run < 10; ++run) {
            layered.m_rect = from;
            layered.m_alpha = 255;
            layered.ShowAtRect();
            Sync();
            for (int i = 1; i <= 20; ++i) {
                const float t = static_cast<float>(i) / 20.0f;
                layered.m_rect = CMovingWnd::RectAt(from, to, t);
                layered.m_alpha = CMovingWnd::AlphaAt(150, 255, t);
                const auto t0 = Clock::now();
                layered.UpdateLayered();
                const auto t1 = Clock::now();
                Sync();
                const auto t2 = Clock::now();
                call.push_back(Ms(t1 - t0));
                onServer.push_back(Ms(t2 - t0));
                Pump(std::chrono::milliseconds(1));
            }
        }
        Report("the frames of a move: the call", call);
        Report("the frames of a move: on the server", onServer);
    }
    layered.DestroyWindow();
}

// ---- Whole animations ----

Clock::time_point g_start;
std::vector<Clock::time_point> g_frames;
Clock::time_point g_gone;
WNDPROC g_pictureProc = nullptr;

LRESULT CALLBACK PictureProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_WINDOWPOSCHANGED) {
        g_frames.push_back(Clock::now());  // every frame places the picture
    } else if (msg == WM_DESTROY) {
        g_gone = Clock::now();
        PostMessageW(nullptr, WM_NULL, 0, 0);  // the loop below looks again
    }
    return g_pictureProc(hwnd, msg, wp, lp);
}

void MeasureAnimations(HWND target) {
    CShowHideAnimate animate;
    const int runs = 10;
    int framesTotal = 0;
    int onTimeTotal = 0;
    std::vector<double> late;
    std::vector<double> ends;
    int runsWith19 = 0;
    for (int run = 0; run < runs; ++run) {
        ShowWindow(target, SW_SHOW);
        Pump(std::chrono::milliseconds(150));
        RECT from{};
        GetWindowRect(target, &from);
        const int cx = GetSystemMetrics(SM_CXSCREEN);
        const int cy = GetSystemMetrics(SM_CYSCREEN);
        g_frames.clear();
        g_gone = {};
        animate.Attach(target);
        g_start = Clock::now();
        animate.Start(target, from, RECT{cx - 10, cy - 20, cx, cy});
        HWND picture = animate.m_movingWnd.m_layeredWnd.m_hWnd;
        g_pictureProc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(picture, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&PictureProc)));
        g_frames.clear();  // only the timer's frames from here
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        MSG msg;
        // The frames come as sent messages, served while the loop waits.
        while (IsWindow(picture) && Clock::now() < deadline && GetMessageW(&msg, nullptr, 0, 0)) {
            DispatchMessageW(&msg);
        }
        // The timer serves the handler every 15 ms of its 5 ms ticks: a frame
        // is due 15 ms after the one before was due. When a tick came late the
        // count starts again from it (the timer drops the time that ran
        // over), so a frame that comes 15 ms after a late one is on time too.
        // The first one is due within 15 ms of the Start call.
        int onTime = 0;
        std::printf("  intervals:");
        Clock::time_point due = g_start + std::chrono::milliseconds(15);
        for (size_t i = 0; i < g_frames.size(); ++i) {
            double off = Ms(g_frames[i] - due);
            if (i == 0) {
                off = std::max(0.0, off);
                due = g_frames[0];
            } else {
                std::printf(" %.1f", Ms(g_frames[i] - g_frames[i - 1]));
                const double afterPrevious =
                    Ms(g_frames[i] - g_frames[i - 1]) - 15.0;  // the count restarted
                if (std::fabs(off) > 2.0 && std::fabs(afterPrevious) <= 2.0) {
                    off = afterPrevious;
                    due = g_frames[i];
                }
            }
            late.push_back(off);
            onTime += std::fabs(off) <= 2.0;
            due += std::chrono::milliseconds(15);
        }
        std::printf("\n");
        framesTotal += static_cast<int>(g_frames.size());
        onTimeTotal += onTime;
        runsWith19 += g_frames.size() >= 20 && onTime >= 19;
        const double end = Ms(g_gone - g_start);
        ends.push_back(end);
        std::printf(
            "animation %2d: %2zu frames, %2d within 2 ms of their due time, ended after %.1f ms\n",
            run + 1, g_frames.size(), onTime, end);
    }
    std::printf("frames within 2 ms: %d of %d; runs with at least 19 of 20: %d of %d\n",
                onTimeTotal, framesTotal, runsWith19, runs);
    Report("frame against its due time (signed)", late);
    Report("end after Start", ends);
}

// ---- The snapshot ----

void MeasureSnapshot(HWND target) {
    for (bool visible : {true, false}) {
        ShowWindow(target, visible ? SW_SHOW : SW_HIDE);
        Pump(std::chrono::milliseconds(150));
        std::vector<double> times;
        for (int i = 0; i < 40; ++i) {
            // A window that has changed paints again first, as the real one would.
            InvalidateRect(target, nullptr, FALSE);
            const auto t0 = Clock::now();
            HBITMAP image = CShowHideAnimate::CaptureWindowImage(target);
            times.push_back(Ms(Clock::now() - t0));
            DeleteObject(image);
            Pump(std::chrono::milliseconds(5));
        }
        Report(visible ? "snapshot of the shown 810 x 610 window" : "snapshot of the hidden one",
               times);
    }
}

// ---- The main window with its page ----

// The snapshot's pixels, or nothing when there is none.
std::vector<std::uint32_t> Pixels(HBITMAP image, int* width, int* height) {
    DIBSECTION dib{};
    if (!image || GetObjectW(image, sizeof dib, &dib) != sizeof dib || !dib.dsBm.bmBits) {
        return {};
    }
    *width = dib.dsBm.bmWidth;
    *height = dib.dsBm.bmHeight;
    const auto* bits = static_cast<const std::uint32_t*>(dib.dsBm.bmBits);
    return std::vector<std::uint32_t>(bits, bits + static_cast<size_t>(*width) * *height);
}

void WritePng(const std::vector<std::uint32_t>& pixels, int width, int height, const char* path) {
    cairo_surface_t* s = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(pixels.data())),
        CAIRO_FORMAT_ARGB32, width, height, width * 4);
    cairo_surface_write_to_png(s, path);
    cairo_surface_destroy(s);
}

// The program's main window as it starts (its page unpacked, the update
// check's timer stopped so that no dialog comes up), shown once its page has
// stopped changing.
void MeasureMainWindow(const char* png) {
    InitGlobals();
    InitAppPaths();
    PrepareWebPage();
    CoInitialize(nullptr);
    auto* main = new CMainDlg();
    if (!main->Create(nullptr)) {
        std::printf("main window: not created\n");
        return;
    }
    KillTimer(main->m_hWnd, IDT_UPDATE_CHECK);
    ShowWindow(main->m_hWnd, SW_SHOW);
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < deadline && !(main->Browser() && main->Browser()->IsDocumentComplete())) {
        Pump(std::chrono::milliseconds(50));
    }
    // The catalogue's answers and pictures come after the document.
    std::vector<std::uint32_t> previous;
    int width = 0;
    int height = 0;
    while (Clock::now() < deadline) {
        Pump(std::chrono::milliseconds(500));
        HBITMAP image = CShowHideAnimate::CaptureWindowImage(main->m_hWnd);
        std::vector<std::uint32_t> now = Pixels(image, &width, &height);
        DeleteObject(image);
        if (!now.empty() && now == previous) {
            break;
        }
        previous = std::move(now);
    }
    std::vector<double> times;
    std::vector<double> repainted;
    for (int i = 0; i < 40; ++i) {
        // As the window is when the close button is pressed, and once more
        // after it has changed everywhere and paints all of it first.
        const bool invalidate = i % 2 == 1;
        if (invalidate) {
            InvalidateRect(main->m_hWnd, nullptr, FALSE);
        }
        const auto t0 = Clock::now();
        HBITMAP image = CShowHideAnimate::CaptureWindowImage(main->m_hWnd);
        (invalidate ? repainted : times).push_back(Ms(Clock::now() - t0));
        if (i == 0) {
            std::vector<std::uint32_t> pixels = Pixels(image, &width, &height);
            size_t notOpaque = 0;
            for (std::uint32_t p : pixels) {
                notOpaque += (p >> 24) != 0xFF;
            }
            WritePng(pixels, width, height, png);
            std::printf("main window snapshot %d x %d, %zu pixels not opaque: %s\n", width, height,
                        notOpaque, png);
        }
        DeleteObject(image);
        Pump(std::chrono::milliseconds(20));
    }
    Report("snapshot of the main window with its page", times);
    Report("the same, after it changed everywhere", repainted);

    // Hidden, as a second hide finds it: taken out of sight, the page still in it.
    ShowWindow(main->m_hWnd, SW_HIDE);
    Pump(std::chrono::milliseconds(300));
    std::vector<double> hidden;
    size_t differ = 0;
    for (int i = 0; i < 20; ++i) {
        const auto t0 = Clock::now();
        HBITMAP image = CShowHideAnimate::CaptureWindowImage(main->m_hWnd);
        hidden.push_back(Ms(Clock::now() - t0));
        if (i == 0) {
            std::vector<std::uint32_t> pixels = Pixels(image, &width, &height);
            for (size_t k = 0; k < pixels.size() && k < previous.size(); ++k) {
                differ += pixels[k] != previous[k];
            }
            differ += pixels.size() != previous.size() ? previous.size() : 0;
        }
        DeleteObject(image);
        Pump(std::chrono::milliseconds(20));
    }
    std::printf("hidden main window: %zu pixels differ from the shown one\n", differ);
    Report("snapshot of the hidden main window", hidden);
    DestroyWindow(main->m_hWnd);
    delete main;
}

}  // namespace

// Arguments name the parts to run (frames, animations, snapshot, mainwindow);
// none: all. The main window's snapshot goes to $TAVREL_BENCH_OUT/main-window.png
// (default: the working folder).
int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    WNDCLASSW wc{};
    wc.lpfnWndProc = &TargetProc;
    wc.lpszClassName = u"AnimBenchTarget";
    RegisterClassW(&wc);
    HWND target = CreateWindowExW(0, u"AnimBenchTarget", u"Tavrel", WS_POPUP, 100, 100, 810, 610,
                                  nullptr, nullptr, nullptr, nullptr);
    ShowWindow(target, SW_SHOW);
    UpdateWindow(target);
    Pump(std::chrono::milliseconds(300));
    GdkScreen* screen = gdk_screen_get_default();
    if (!screen) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    std::printf("screen %dx%d, compositing manager: %s\n",
                gdk_window_get_width(gdk_screen_get_root_window(screen)),
                gdk_window_get_height(gdk_screen_get_root_window(screen)),
                gdk_screen_is_composited(screen) ? "yes" : "no");
    auto wanted = [&](const char* part) {
        if (argc < 2) {
            return true;
        }
        for (int i = 1; i < argc; ++i) {
            if (std::strcmp(argv[i], part) == 0) {
                return true;
            }
        }
        return false;
    };
    if (wanted("frames")) {
        MeasureFrames(target);
    }
    if (wanted("animations")) {
        MeasureAnimations(target);
    }
    if (wanted("snapshot")) {
        MeasureSnapshot(target);
    }
    DestroyWindow(target);
    if (wanted("mainwindow")) {
        const char* out = std::getenv("TAVREL_BENCH_OUT");
        const std::string png = std::string(out ? out : ".") + "/main-window.png";
        MeasureMainWindow(png.c_str());
    }
    return 0;
}
