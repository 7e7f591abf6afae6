/*
 * Answers the animation test's questions about the X server through one shared Xlib connection,
 * guarded by g_mu and opened lazily by Connection, whose error handler counts failures and ignores
 * them. Each query function takes the lock, gets the connection, and returns an empty or sentinel
 * result when the display could not be opened. MapRecorder opens a second connection of its own,
 * subscribes to the root's substructure notifications and runs Loop on a thread until Stop sets
 * the flag, joins the thread and closes that connection. mapped_ and pictures_ are meant to be
 * read only after Stop. Grab turns a viewable window's image into packed RGB bytes, which WritePng
 * can save.
 */
#include "tests/e2e/anim/XServer.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <png.h>
#include <poll.h>

#include <map>
#include <mutex>

namespace testsupport {
namespace {

// Errors for windows that went meanwhile are expected: note them, go on.
int g_errors = 0;
// Returning 0 lets Xlib carry on; without an installed handler, Xlib's default handler prints the
// error and exits the process.
int OnError(Display*, XErrorEvent*) {
    ++g_errors;
    return 0;
}

// One connection for the whole run, used under one lock: the sampling thread
// and the test share it. (An X server resets when its last client leaves.)
std::mutex g_mu;
Display* Connection() {
    // The lambda runs once, on first use, so the handler is in place before the first request, and
    // a failed open stays nullptr for the whole run; every caller checks for that.
    static Display* d = [] {
        XSetErrorHandler(&OnError);
        return XOpenDisplay(nullptr);
    }();
    return d;
}

// What a window shows now; empty when it is gone or not shown. The server is
// held meanwhile, so that size and pixels belong together.
Image Grab(Display* d, Window id) {
    Image img;
    // Holding the server keeps other clients from resizing or unmapping the window between the
    // attribute read and XGetImage, so the image matches a.width by a.height.
    XGrabServer(d);
    XWindowAttributes a{};
    XImage* xi = nullptr;
    if (XGetWindowAttributes(d, id, &a) && a.map_state == IsViewable) {
        xi = XGetImage(d, id, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height),
                       AllPlanes, ZPixmap);
    }
    XUngrabServer(d);
    // Flushing sends the ungrab now rather than with some later request, so other clients are
    // released at once.
    XFlush(d);
    if (!xi) {
        return img;
    }
    img.width = a.width;
    img.height = a.height;
    img.rgb.reserve(static_cast<size_t>(a.width) * a.height * 3);
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            // Red, green and blue are taken from bits 16-23, 8-15 and 0-7; for example 0x336699
            // gives the bytes 0x33, 0x66, 0x99, appended row by row.
            const unsigned long p = XGetPixel(xi, x, y);
            img.rgb.push_back(static_cast<unsigned char>((p >> 16) & 0xFF));
            img.rgb.push_back(static_cast<unsigned char>((p >> 8) & 0xFF));
            img.rgb.push_back(static_cast<unsigned char>(p & 0xFF));
        }
    }
    XDestroyImage(xi);
    return img;
}

}  // namespace

std::vector<unsigned long> FindTopLevels(const std::string& name) {
    std::lock_guard lk(g_mu);
    std::vector<unsigned long> out;
    Display* d = Connection();
    if (!d) {
        return out;
    }
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // Only direct children of the root are searched, and they come back bottom first, so out keeps
    // stacking order.
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
        return out;
    }
    for (unsigned int i = 0; i < count; ++i) {
        char* wmName = nullptr;
        // Windows without a readable WM_NAME are skipped, and a name is freed only when one was
        // returned.
        if (XFetchName(d, children[i], &wmName) && wmName) {
            if (name == wmName) {
                out.push_back(children[i]);
            }
            XFree(wmName);
        }
    }
    if (children) {
        XFree(children);
    }
    return out;
}

std::optional<XWindow> Query(unsigned long id) {
    std::lock_guard lk(g_mu);
    Display* d = Connection();
    if (!d) {
        return std::nullopt;
    }
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, id, &a)) {
        return std::nullopt;
    }
    XWindow w;
    w.id = id;
    w.x = a.x;
    w.y = a.y;
    w.width = a.width;
    w.height = a.height;
    // Only IsViewable counts as mapped: a window mapped under an unmapped parent reports
    // IsUnviewable and is treated as not shown.
    w.mapped = a.map_state == IsViewable;
    w.overrideRedirect = a.override_redirect;
    w.depth = a.depth;
    return w;
}

int InputShapeRectangles(unsigned long id) {
    std::lock_guard lk(g_mu);
    Display* d = Connection();
    int event = 0;
    int error = 0;
    // -1 keeps "cannot tell" apart from a real count of 0.
    if (!d || !XShapeQueryExtension(d, &event, &error)) {
        return -1;
    }
    int count = 0;
    int ordering = 0;
    // Only the length of the rectangle list is used; the list itself is freed straight away.
    XRectangle* rects = XShapeGetRectangles(d, id, ShapeInput, &count, &ordering);
    if (rects) {
        XFree(rects);
    }
    return count;
}

bool CompositorRunning() {
    std::lock_guard lk(g_mu);
    Display* d = Connection();
    if (!d) {
        return false;
    }
    Atom cm = XInternAtom(d, "_NET_WM_CM_S0", False);
    // An owner of 0 (None) means no client holds the selection.
    return XGetSelectionOwner(d, cm) != 0;
}

unsigned long FocusWindow() {
    std::lock_guard lk(g_mu);
    Display* d = Connection();
    Window focus = 0;
    int revert = 0;
    if (d) {
        // With no display, focus stays 0; the revert mode is read and not used.
        XGetInputFocus(d, &focus, &revert);
    }
    return focus;
}

MapRecorder::MapRecorder(bool grab) : grab_(grab) {
    // Calling Connection first installs the error handler, which is process-wide in Xlib, before
    // this private connection exists.
    Connection();  // its error handler serves this connection too
    Display* d = XOpenDisplay(nullptr);
    display_ = d;
    if (d) {
        // The root's substructure mask delivers create, configure and map events for every
        // top-level window; XSync puts the selection into effect before the constructor returns,
        // so windows made afterwards are not missed.
        XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
        XSync(d, False);
        // The thread starts only when the display opened; otherwise Stop finds nothing to join and
        // returns an empty list.
        thread_ = std::thread([this] { Loop(); });
    }
}

MapRecorder::~MapRecorder() {
    Stop();
}

std::vector<XWindow> MapRecorder::Stop() {
    // While idle, Loop checks stop_ at least every 5 ms, so the join returns promptly.
    stop_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
    if (display_) {
        XCloseDisplay(static_cast<Display*>(display_));
        display_ = nullptr;
    }
    // A second call, such as the destructor's, does not join or close again and returns the same
    // list.
    return mapped_;
}

void MapRecorder::Loop() {
    Display* d = static_cast<Display*>(display_);
    // Only windows seen created with override_redirect are tracked, and their entries keep the
    // latest geometry; events for other windows are dropped.
    std::map<Window, XWindow> known;  // override-redirect windows made meanwhile
    while (!stop_) {
        if (!XPending(d)) {
            // Waiting on the socket with a 5 ms timeout, rather than blocking in XNextEvent, keeps
            // stop_ checked while no events arrive.
            pollfd p{ConnectionNumber(d), POLLIN, 0};
            poll(&p, 1, 5);
            continue;
        }
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == CreateNotify && e.xcreatewindow.override_redirect) {
            const auto& c = e.xcreatewindow;
            // The event carries no depth, so depth is left 0; mapped starts false and
            // overrideRedirect true.
            known[c.window] = XWindow{c.window, c.x, c.y, c.width, c.height, false, true, 0};
        } else if (e.type == ConfigureNotify && known.count(e.xconfigure.window)) {
            const auto& c = e.xconfigure;
            XWindow& w = known[c.window];
            w.x = c.x;
            w.y = c.y;
            w.width = c.width;
            w.height = c.height;
        } else if (e.type == MapNotify && known.count(e.xmap.window)) {
            // A copy is pushed, so a window that is mapped again after an unmap adds a second
            // entry with its geometry at that time.
            XWindow w = known[e.xmap.window];
            w.mapped = true;
            mapped_.push_back(w);
            // One picture is pushed per geometry, keeping both vectors index-aligned; without
            // grab, or when Grab finds the window gone, the entry is an empty Image.
            pictures_.push_back(grab_ ? Grab(d, w.id) : Image{});
            // seen_ is atomic because the test calls Seen() from its own thread while recording
            // runs.
            ++seen_;
        }
    }
}

bool WritePng(const Image& image, const std::string& path) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_RGB;
    // A row stride of 0 tells libpng the rows are packed at width*3 bytes, which is the layout
    // Grab produces.
    return png_image_write_to_file(&png, path.c_str(), 0, image.rgb.data(), 0, nullptr) != 0;
}

}  // namespace testsupport
