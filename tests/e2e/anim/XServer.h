#pragma once
// What the animation test asks of the X server directly: top-level windows
// by name, their geometry, map state, visual depth, override-redirect and
// input shape, and whether a compositing manager owns the screen.
#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/e2e/Driver.h"

namespace testsupport {

struct XWindow {
    unsigned long id = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool mapped = false;
    bool overrideRedirect = false;
    int depth = 0;
};

// The root's children named `name` (WM_NAME), bottom to top.
std::vector<unsigned long> FindTopLevels(const std::string& name);
// The window's state now, or nullopt when it is gone.
std::optional<XWindow> Query(unsigned long id);
// How many rectangles the window's input shape has (0: clicks pass through);
// -1 when it cannot be read.
int InputShapeRectangles(unsigned long id);
// Whether a compositing manager owns _NET_WM_CM_S0.
bool CompositorRunning();
// The window that has the keyboard focus.
unsigned long FocusWindow();

// Records, from the X server's own notifications and so without missing any,
// where each new override-redirect top-level window was when it was mapped,
// and with `grab` what it showed as soon as it was seen mapped.
class MapRecorder {
public:
    explicit MapRecorder(bool grab = false);
    ~MapRecorder();
    // The geometries at mapping, in order, once the recording is stopped.
    std::vector<XWindow> Stop();
    // The pictures, one per geometry (empty when none could be read), after Stop.
    const std::vector<Image>& Pictures() const { return pictures_; }
    // How many have been mapped so far.
    size_t Seen() const { return seen_; }

private:
    void Loop();
    void* display_ = nullptr;
    bool grab_;
    std::atomic<bool> stop_{false};
    std::atomic<size_t> seen_{0};
    std::thread thread_;
    std::vector<XWindow> mapped_;
    std::vector<Image> pictures_;
};

// Writes an image as a PNG file, for people to look at.
bool WritePng(const Image& image, const std::string& path);

}  // namespace testsupport
