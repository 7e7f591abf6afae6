// The hide-to-tray animation of a window of ours through the GTK backend on a
// bare X server, without or with (TAVREL_E2E_COMPOSITOR=1: xcompmgr) a
// compositing manager: the picture as the X server has it while it moves,
// the window hidden throughout, clicks through the picture, its opacity on
// screen, and nothing left behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "tests/support/e2e/Driver.h"
#include "tests/e2e/anim/XServer.h"
#include "tests/support/e2e/ServiceProcess.h"
#include "tests/support/TestEnv.h"

namespace {

using namespace testsupport;
using Clock = std::chrono::steady_clock;

constexpr Rgb kBand{0x20, 0x60, 0xC0};
constexpr Rgb kBody{0xE0, 0x90, 0x20};
constexpr Rgb kBelow{0x30, 0xA0, 0x40};
constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;

bool g_composited = false;

struct Box {
    int left, top, right, bottom;
};
constexpr Box kWindow{100, 100, 910, 710};
constexpr Box kCorner{kScreenWidth - 10, kScreenHeight - 20, kScreenWidth, kScreenHeight};

std::string Join(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) {
        out += "  " + l + "\n";
    }
    return out;
}

std::string Text(const XWindow& w) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "(%d, %d) %d x %d%s", w.x, w.y, w.width, w.height,
                  w.mapped ? "" : " unmapped");
    return buf;
}

bool Eventually(const std::function<bool()>& probe,
                std::chrono::milliseconds timeout = kStepTimeout) {
    auto deadline = Clock::now() + timeout;
    for (;;) {
        if (probe()) {
            return true;
        }
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);  // polling step
    }
}

std::string OutDir() {
    std::string dir = TAVREL_E2E_OUT;
    Run({"mkdir", "-p", dir});
    return dir + (g_composited ? "/composited-" : "/bare-");
}

int Distance(const Rgb& a, const Rgb& b) {
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

// What the X server says about the picture and the window, sampled as fast as
// it answers from another thread while the animation runs.
struct Sample {
    Clock::time_point at;
    std::vector<XWindow> pictures;  // every top-level named "AnimateWnd"
    bool windowMapped = false;
};

class Sampler {
public:
    explicit Sampler(unsigned long window) : window_(window) {
        thread_ = std::thread([this] { Loop(); });
    }
    ~Sampler() { Stop(); }
    std::vector<Sample> Stop() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        return samples_;
    }

private:
    void Loop() {
        while (!stop_) {
            Sample s;
            s.at = Clock::now();
            for (unsigned long id : FindTopLevels("AnimateWnd")) {
                if (auto w = Query(id)) {
                    s.pictures.push_back(*w);
                }
            }
            auto w = Query(window_);
            s.windowMapped = w && w->mapped;
            samples_.push_back(s);
            std::this_thread::sleep_for(1ms);  // sampling step
        }
    }

    unsigned long window_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::vector<Sample> samples_;
};

// The rectangle of the move at progress t, as the frames compute it.
Box PathAt(const Box& from, const Box& to, double t) {
    auto edge = [t](int a, int b) {
        double p = static_cast<float>(static_cast<float>(b - a) * static_cast<float>(t));
        return a + static_cast<int>(p >= 0 ? p + 0.5 : p - 0.5);
    };
    return {edge(from.left, to.left), edge(from.top, to.top), edge(from.right, to.right),
            edge(from.bottom, to.bottom)};
}

// Whether a picture lies on the straight path from `from` to `to`: its left
// edge gives the progress, and every other edge must agree with it.
bool OnPath(const XWindow& w, const Box& from, const Box& to, std::string* why) {
    const double t = static_cast<double>(w.x - from.left) / (to.left - from.left);
    const Box want = PathAt(from, to, t);
    const bool ok = std::abs(w.y - want.top) <= 2 && std::abs(w.x + w.width - want.right) <= 2 &&
                    std::abs(w.y + w.height - want.bottom) <= 2;
    if (!ok) {
        std::ostringstream out;
        out << Text(w) << " is not on the path; at t = " << t << " it would be (" << want.left
            << ", " << want.top << ") " << want.right - want.left << " x "
            << want.bottom - want.top;
        *why = out.str();
    }
    return ok;
}

class AnimE2E : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CompositorRunning(), g_composited)
            << (g_composited ? "no compositing manager runs" : "a compositing manager runs");
        Start(kWindow);
    }

    void TearDown() override {
        if (app_ && app_->started()) {
            app_->Send("quit");
            EXPECT_EQ(app_->WaitExit(), std::optional<int>(0)) << Join(app_->Lines());
        }
    }

    void Start(const Box& at) {
        static int serial = 0;
        title_ = "tavrel-e2e-anim-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
        app_ = std::make_unique<Child>(
            std::vector<std::string>{E2E_ANIM_APP, title_, std::to_string(at.left),
                                     std::to_string(at.top), std::to_string(at.right - at.left),
                                     std::to_string(at.bottom - at.top)},
            EnvChanges{{"TAVREL_BACKEND", "gtk"}});
        ASSERT_TRUE(app_->started());
        char shown[96];
        std::snprintf(shown, sizeof shown, "shown %d %d %d %d", at.left, at.top, at.right,
                      at.bottom);
        ASSERT_GE(app_->WaitLine(shown), 0) << Join(app_->Lines());
        ASSERT_TRUE(Eventually([&] {
            auto found = FindTopLevels(title_);
            if (found.size() != 1) {
                return false;
            }
            window_ = found[0];
            auto w = Query(window_);
            return w && w->mapped && w->x == at.left && w->y == at.top;
        })) << "the window never showed at its place";
    }

    // Sends a command and waits for its answer, at or after the current line.
    int Ask(const std::string& command, const std::string& answer) {
        size_t from = app_->LineCount();
        app_->Send(command);
        int at =
            app_->WaitLine([&](const std::string& l) { return l.rfind(answer, 0) == 0; }, from);
        EXPECT_GE(at, 0) << "no \"" << answer << "\" after \"" << command << "\":\n"
                         << Join(app_->Lines());
        return at;
    }

    // The "ended <ms>" line at or after `from`; -1 when none came.
    int WaitEnded(size_t from) {
        int at =
            app_->WaitLine([](const std::string& l) { return l.rfind("ended ", 0) == 0; }, from);
        if (at < 0) {
            return -1;
        }
        return std::atoi(app_->Lines()[static_cast<size_t>(at)].c_str() + 6);
    }

    std::unique_ptr<Child> app_;
    std::string title_;
    unsigned long window_ = 0;
};

TEST_F(AnimE2E, ThePictureShrinksIntoTheCornerWhileTheWindowStaysHidden) {
    MapRecorder maps;
    Sampler sampler(window_);
    const size_t from = app_->LineCount();
    app_->Send("hide");
    const int ms = WaitEnded(from);
    ASSERT_GE(ms, 0) << "the animation never ended:\n" << Join(app_->Lines());
    EXPECT_GE(ms, 300) << "ended before its time";
    ASSERT_TRUE(Eventually([] { return FindTopLevels("AnimateWnd").empty(); }))
        << "the picture is still there after the end";
    const auto samples = sampler.Stop();

    std::vector<XWindow> seen;  // each geometry once, in order
    bool hiddenSeen = false;
    bool mappedAgain = false;
    for (const Sample& s : samples) {
        ASSERT_LE(s.pictures.size(), 1u) << "two pictures at once";
        if (hiddenSeen && s.windowMapped) {
            mappedAgain = true;
        }
        hiddenSeen = hiddenSeen || (!s.pictures.empty() && !s.windowMapped);
        if (s.pictures.empty() || !s.pictures[0].mapped) {
            continue;
        }
        const XWindow& p = s.pictures[0];
        if (seen.empty() || seen.back().x != p.x || seen.back().y != p.y ||
            seen.back().width != p.width || seen.back().height != p.height) {
            seen.push_back(p);
            // The window is hidden once the picture has left its place.
            EXPECT_TRUE(seen.size() == 1 || !s.windowMapped)
                << "the window shows while the picture is at " << Text(p);
        }
    }
    EXPECT_TRUE(hiddenSeen);
    EXPECT_FALSE(mappedAgain) << "the window showed again during the animation";
    ASSERT_GE(seen.size(), 5u) << "too few frames seen";
    // Where the picture first showed, as the X server reported it: a sampler
    // may come too late for the first frame on a busy machine.
    const auto firstShown = maps.Stop();
    ASSERT_EQ(firstShown.size(), 1u) << "one picture, mapped once";
    EXPECT_EQ(Text(firstShown[0]), Text(XWindow{0, 100, 100, 810, 610, true, false, 0}))
        << "the first picture is at the window's own rectangle";
    for (size_t i = 0; i < seen.size(); ++i) {
        std::string why;
        EXPECT_TRUE(OnPath(seen[i], kWindow, kCorner, &why)) << why;
        if (i > 0) {
            EXPECT_GE(seen[i].x, seen[i - 1].x) << "the picture went back";
            EXPECT_LE(seen[i].width, seen[i - 1].width) << "the picture grew";
        }
    }
    EXPECT_LT(seen.back().width, 200)
        << "the last frame seen is far from the corner: " << Text(seen.back());

    // It comes back when shown again.
    app_->Send("show");
    ASSERT_TRUE(Eventually([&] {
        auto w = Query(window_);
        return w && w->mapped;
    }));
}

TEST_F(AnimE2E, ThePictureIsAnOverrideRedirectWindowThatTakesNoInput) {
    ASSERT_GE(Ask("still 300 200 700 500 255", "still"), 0);
    unsigned long picture = 0;
    ASSERT_TRUE(Eventually([&] {
        auto found = FindTopLevels("AnimateWnd");
        picture = found.empty() ? 0 : found[0];
        auto w = picture ? Query(picture) : std::nullopt;
        return w && w->mapped;
    }));
    auto w = Query(picture);
    ASSERT_TRUE(w);
    EXPECT_EQ(Text(*w), Text(XWindow{0, 300, 200, 400, 300, true, false, 0}));
    EXPECT_TRUE(w->overrideRedirect) << "no frame, no taskbar entry, not the desktop's to place";
    EXPECT_EQ(InputShapeRectangles(picture), 0) << "clicks must pass through";
    EXPECT_EQ(w->depth, g_composited ? 32 : 24)
        << "per-pixel alpha only with a compositing manager";
    EXPECT_NE(FocusWindow(), picture);
}

TEST_F(AnimE2E, ClicksGoThroughThePictureToTheWindowBelow) {
    ASSERT_GE(Ask("below 1000 300 1700 900", "below"), 0);
    ASSERT_TRUE(Eventually([] {
        auto found = FindTopLevels("tavrel-e2e-below");
        auto w = found.empty() ? std::nullopt : Query(found[0]);
        return w && w->mapped;
    }));
    ASSERT_GE(Ask("still 1100 400 1500 700 255", "still"), 0);

    // The picture shows opaque over the window below: the window's band at
    // the top (60 of 610 rows, shrunk to 300), its body under it.
    const std::string path = OutDir() + "click-through.png";
    Rgb band;
    Rgb body;
    Rgb outside;
    const bool seen = Eventually([&] {
        auto img = Screenshot(path);
        if (!img) {
            return false;
        }
        band = img->At(1300, 410);
        body = img->At(1300, 600);
        outside = img->At(1050, 350);
        return Distance(band, kBand) <= 8 && Distance(body, kBody) <= 8 && outside == kBelow;
    });
    EXPECT_TRUE(seen) << "band " << ToString(band) << ", body " << ToString(body) << ", below "
                      << ToString(outside) << " (see " << path << ")";

    size_t from = app_->LineCount();
    ASSERT_EQ(testsupport::Run({"xdotool", "mousemove", "1300", "600", "click", "1"}).status, 0);
    EXPECT_GE(app_->WaitLine("below down 1300 600", from), 0)
        << "the click did not reach the window below:\n"
        << Join(app_->Lines());
    auto found = FindTopLevels("AnimateWnd");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NE(FocusWindow(), found[0]) << "the picture took the focus";
}

TEST_F(AnimE2E, OpacityShowsOnlyWithACompositingManager) {
    ASSERT_GE(Ask("below 1000 300 1700 900", "below"), 0);
    ASSERT_GE(Ask("still 1100 400 1500 700 128", "still"), 0);
    // Over the window below, half the body's colour and half the other's;
    // without a compositing manager the picture is drawn opaque.
    auto mix = [](int a, int b) { return (a * 128 + b * 127 + 127) / 255; };
    const Rgb want =
        g_composited ? Rgb{mix(kBody.r, kBelow.r), mix(kBody.g, kBelow.g), mix(kBody.b, kBelow.b)}
                     : kBody;
    const std::string path = OutDir() + "opacity.png";
    Rgb got;
    EXPECT_TRUE(Eventually([&] {
        auto img = Screenshot(path);
        got = img ? img->At(1300, 600) : Rgb{};
        return Distance(got, want) <= 4;
    })) << "the picture shows "
        << ToString(got) << " instead of " << ToString(want) << " (see " << path << ")";
}

TEST_F(AnimE2E, ASecondStartRemovesTheFirstPictureAndStartsAgain) {
    size_t from = app_->LineCount();
    app_->Send("hide");
    ASSERT_GE(app_->WaitLine("hidden", from), 0);
    ASSERT_TRUE(Eventually([&] {
        auto w = Query(window_);
        return w && !w->mapped;
    }));
    MapRecorder maps;
    Sampler sampler(window_);
    from = app_->LineCount();
    app_->Send("again 300 200 700 500");
    ASSERT_GE(app_->WaitLine("hidden", from), 0);
    ASSERT_GE(WaitEnded(from), 0) << Join(app_->Lines());
    ASSERT_TRUE(Eventually([] { return FindTopLevels("AnimateWnd").empty(); }));
    const auto samples = sampler.Stop();

    for (const Sample& s : samples) {
        EXPECT_FALSE(s.windowMapped) << "the hidden window showed for its capture";
        ASSERT_LE(s.pictures.size(), 1u) << "two pictures at once";
    }
    // The second picture first showed at its own start, as the X server said.
    const auto shown = maps.Stop();
    ASSERT_EQ(shown.size(), 1u) << "one new picture, mapped once";
    EXPECT_EQ(Text(shown[0]), Text(XWindow{0, 300, 200, 400, 300, true, false, 0}));
    auto w = Query(window_);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->x, kWindow.left) << "the window was not put back";
    EXPECT_EQ(w->y, kWindow.top);
}

TEST_F(AnimE2E, EndingTheProcessDuringTheAnimationLeavesNothingOnScreen) {
    app_->Send("hide");
    XWindow last;
    ASSERT_TRUE(Eventually(
        [&] {
            auto found = FindTopLevels("AnimateWnd");
            auto w = found.empty() ? std::nullopt : Query(found[0]);
            if (w && w->mapped && w->x > kWindow.left) {
                last = *w;
                return true;
            }
            return false;
        },
        5s))
        << "the picture was never seen moving";
    app_->Kill();
    app_.reset();
    EXPECT_TRUE(Eventually([] { return FindTopLevels("AnimateWnd").empty(); }))
        << "a picture outlived its process";
    const std::string path = OutDir() + "after-kill.png";
    auto img = Screenshot(path);
    ASSERT_TRUE(img);
    const Rgb centre = img->At(last.x + last.width / 2, last.y + last.height / 2);
    EXPECT_GT(Distance(centre, kBody), 8) << "the picture is still on screen (see " << path << ")";
    EXPECT_GT(Distance(centre, kBand), 8) << "the picture is still on screen (see " << path << ")";
}

TEST_F(AnimE2E, AWindowWithoutPixelsStillHidesAndTheAnimationEnds) {
    app_->Send("quit");
    ASSERT_EQ(app_->WaitExit(), std::optional<int>(0));
    const Box empty{100, 100, 100, 100};
    ASSERT_NO_FATAL_FAILURE(Start(empty));
    size_t from = app_->LineCount();
    app_->Send("hide");
    ASSERT_GE(WaitEnded(from), 0) << Join(app_->Lines());
    auto w = Query(window_);
    ASSERT_TRUE(w);
    EXPECT_FALSE(w->mapped);
    EXPECT_TRUE(Eventually([] { return FindTopLevels("AnimateWnd").empty(); }));
}

// ---- The program itself ----

// The main window's skin around the page: its title band.
constexpr Rgb kSkinBand{110, 215, 219};

// How much of a rectangle, given in the 810 x 610 main window's own pixels
// and scaled to the picture, is within 12 of `colour`.
double Share(const Image& picture, const Box& area, const Rgb& colour) {
    const double sx = picture.width / 810.0;
    const double sy = picture.height / 610.0;
    int near = 0;
    int all = 0;
    for (int y = static_cast<int>(area.top * sy) + 1; y < static_cast<int>(area.bottom * sy) - 1;
         ++y) {
        for (int x = static_cast<int>(area.left * sx) + 1;
             x < static_cast<int>(area.right * sx) - 1; ++x) {
            ++all;
            near += Distance(picture.At(x, y), colour) <= 12;
        }
    }
    return all ? static_cast<double>(near) / all : 1.0;
}

// Whether a picture shows the main window with its page: the skin's band at
// the top, and in the web view's place neither the skin (a hole) nor white
// (a window that could not draw itself).
::testing::AssertionResult ShowsWindowWithPage(const Image& picture, const std::string& path) {
    WritePng(picture, path);
    if (picture.width < 100 || picture.height < 60) {
        return ::testing::AssertionFailure() << "no picture was read (see " << path << ")";
    }
    const double band = Share(picture, {220, 4, 700, 60}, kSkinBand);
    const Box page{1, 63, 808, 607};
    const double hole = Share(picture, page, kSkinBand);
    const double white = Share(picture, page, Rgb{255, 255, 255});
    if (band < 0.9 || hole > 0.5 || white > 0.9) {
        return ::testing::AssertionFailure()
               << "band " << band << ", skin where the page is " << hole << ", white there "
               << white << " (see " << path << ")";
    }
    return ::testing::AssertionSuccess();
}

// build/AppTavrel with its page from the catalogue service, hidden to the
// tray by its close button and then, already hidden, once more by another
// process (WM_COPYDATA 1): the picture shows the window with its page both
// times, and the window itself never shows.
class ProgramE2E : public ::testing::Test {
protected:
    void SetUp() override {
        service_ = std::make_unique<ServiceProcess>(
            TAVREL_SERVICE_BIN, testsupport::MakeDir("service-data"), TAVREL_PAGE_STAGE_DIR);
        ASSERT_TRUE(service_->Running());
        const std::string host = service_->Base().substr(7, service_->Base().size() - 8);
        env_ = EnvChanges{{"TAVREL_BACKEND", "gtk"},
                          {"TAVREL_SERVICE_HOST", host},
                          {"TAVREL_HOME_HOST", host},
                          {"TAVREL_FORUM_HOST", host}};
        app_ = std::make_unique<Child>(std::vector<std::string>{TAVREL_APP}, env_);
        ASSERT_TRUE(app_->started());
    }
    void TearDown() override {
        if (app_) {
            app_->Stop();
        }
    }

    // The main window once its page has stopped changing on the screen.
    std::optional<XWindow> WindowWithSettledPage() {
        std::optional<XWindow> w;
        Image before;
        const bool settled = Eventually(
            [&] {
                auto found = FindTopLevels("Tavrel");
                w = found.size() == 1 ? Query(found[0]) : std::nullopt;
                auto shot = w && w->mapped ? Screenshot(OutDir() + "program.png") : std::nullopt;
                if (!shot) {
                    return false;
                }
                Image now{w->width, w->height, {}};
                for (int y = 0; y < w->height; ++y) {
                    for (int x = 0; x < w->width; ++x) {
                        const Rgb c = shot->At(w->x + x, w->y + y);
                        now.rgb.insert(now.rgb.end(), {static_cast<unsigned char>(c.r),
                                                       static_cast<unsigned char>(c.g),
                                                       static_cast<unsigned char>(c.b)});
                    }
                }
                const bool same = now.rgb == before.rgb &&
                                  ShowsWindowWithPage(now, OutDir() + "program-window.png");
                before = std::move(now);
                return same;
            },
            60s);
        return settled ? w : std::nullopt;
    }

    std::unique_ptr<ServiceProcess> service_;
    EnvChanges env_;
    std::unique_ptr<Child> app_;
};

TEST_F(ProgramE2E, ThePictureOfTheMainWindowShowsItsPage) {
    const auto window = WindowWithSettledPage();
    ASSERT_TRUE(window) << "the main window never showed its page (see " << OutDir()
                        << "program.png)";

    // Hidden by its close button (the right one of the caption buttons).
    MapRecorder maps(true);
    Sampler sampler(window->id);
    ASSERT_EQ(testsupport::Run({"xdotool", "mousemove", std::to_string(window->x + 791),
                                std::to_string(window->y + 11), "click", "1"})
                  .status,
              0);
    ASSERT_TRUE(Eventually([&] {
        auto w = Query(window->id);
        return w && !w->mapped && maps.Seen() > 0 && FindTopLevels("AnimateWnd").empty();
    })) << "the window did not hide with its picture";
    bool hiddenSeen = false;
    for (const Sample& s : sampler.Stop()) {
        const bool moved = !s.pictures.empty() && s.pictures[0].width < window->width;
        EXPECT_FALSE(s.windowMapped && (moved || hiddenSeen))
            << "the window shows while its picture moves";
        hiddenSeen = hiddenSeen || !s.windowMapped;
    }
    auto shown = maps.Stop();
    ASSERT_EQ(shown.size(), 1u) << "one picture, mapped once";
    EXPECT_EQ(Text(shown[0]), Text(XWindow{0, window->x, window->y, 810, 610, true, false, 0}))
        << "the picture first shows at the window's rectangle";
    EXPECT_TRUE(ShowsWindowWithPage(maps.Pictures()[0], OutDir() + "program-picture.png"));

    // Hidden already: the picture is taken with the window out of sight.
    MapRecorder again(true);
    Sampler hidden(window->id);
    Child sender({E2E_ANIM_APP, "--copydata", "Tavrel", "1"}, env_);
    ASSERT_GE(sender.WaitLine("copydata 1"), 0) << Join(sender.Lines());
    ASSERT_TRUE(Eventually([&] { return again.Seen() > 0 && FindTopLevels("AnimateWnd").empty(); }))
        << "no picture came and went";
    for (const Sample& s : hidden.Stop()) {
        EXPECT_FALSE(s.windowMapped) << "the hidden window showed for its picture";
    }
    shown = again.Stop();
    ASSERT_EQ(shown.size(), 1u) << "one picture, mapped once";
    EXPECT_EQ(Text(shown[0]), Text(XWindow{0, window->x, window->y, 810, 610, true, false, 0}));
    EXPECT_TRUE(ShowsWindowWithPage(again.Pictures()[0], OutDir() + "program-hidden-picture.png"));
    auto w = Query(window->id);
    ASSERT_TRUE(w);
    EXPECT_FALSE(w->mapped);
    EXPECT_EQ(w->x, window->x) << "the window was not put back";
    EXPECT_EQ(w->y, window->y);
}

// Without a compositing manager, or with xcompmgr when TAVREL_E2E_COMPOSITOR
// is 1: started before the first test, stopped after the last.
class Compositor : public ::testing::Environment {
public:
    void SetUp() override {
        const char* mode = std::getenv("TAVREL_E2E_COMPOSITOR");
        g_composited = mode && std::strcmp(mode, "1") == 0;
        // Holds the display from the start: the X server resets when its last client leaves.
        ASSERT_FALSE(CompositorRunning()) << "a compositing manager runs already";
        if (!g_composited) {
            return;
        }
        xcompmgr_ = std::make_unique<Child>(std::vector<std::string>{"xcompmgr"}, EnvChanges{});
        ASSERT_TRUE(Eventually(&CompositorRunning)) << "xcompmgr did not start";
    }
    void TearDown() override {
        if (xcompmgr_) {
            xcompmgr_->Stop();
        }
    }

private:
    std::unique_ptr<Child> xcompmgr_;
};

const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new Compositor);

}  // namespace
