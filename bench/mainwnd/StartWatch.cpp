// Starts a program and watches the X server: when its window is mapped, and
// when the catalogue list inside it is painted for good. Prints
//   mapped <ms> painted <ms>
// counted from just before the program was started ("-" for what never came).
//
//   start_watch [--name TITLE] [--offset X,Y] [--region X,Y,W,H] [--settle MS]
//               [--max MS] [--end "COMMAND ARGS"] -- PROGRAM ARGS...
//
// --name      the window's WM_NAME; without it, the first mapped window at least 500 wide
// --offset    where the page lies in that window (the browser's place)
// --region    the list area in page coordinates
// --settle    how long the window must stay unchanged before the list counts as final
// --end       run to end the program afterwards; its standard input is closed as well
// --save      write the whole page area, as it was at the end, to a PPM file (to look at)
//
// "Painted" is the first moment from which the list area looked as it did at the end, so
// thumbnails that arrive late count; the area is read again at every change the X server
// reports for the window (Damage extension).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/Exec.h"

namespace {

using testsupport::CStrings;

double NowMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct Options {
    std::string name;
    int offsetX = 0;
    int offsetY = 0;
    int regionX = 60;
    int regionY = 140;
    int regionW = 690;
    int regionH = 330;
    double settleMs = 1500;
    double maxMs = 30000;
    std::vector<std::string> end;
    std::string save;
    std::vector<std::string> program;
};

std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;) {
        out.push_back(w);
    }
    return out;
}

bool Parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--") {
            for (++i; i < argc; ++i) {
                o.program.push_back(argv[i]);
            }
        } else if (a == "--name" && hasValue) {
            o.name = argv[++i];
        } else if (a == "--offset" && hasValue) {
            if (std::sscanf(argv[++i], "%d,%d", &o.offsetX, &o.offsetY) != 2) {
                return false;
            }
        } else if (a == "--region" && hasValue) {
            if (std::sscanf(argv[++i], "%d,%d,%d,%d", &o.regionX, &o.regionY, &o.regionW,
                            &o.regionH) != 4) {
                return false;
            }
        } else if (a == "--settle" && hasValue) {
            o.settleMs = std::atof(argv[++i]);
        } else if (a == "--max" && hasValue) {
            o.maxMs = std::atof(argv[++i]);
        } else if (a == "--save" && hasValue) {
            o.save = argv[++i];
        } else if (a == "--end" && hasValue) {
            o.end = Words(argv[++i]);
        } else {
            return false;
        }
    }
    return !o.program.empty() && o.regionW > 0 && o.regionH > 0;
}

// Starts `argv` with its standard input on a pipe of ours (written to: *input) and its
// standard output on /dev/null.
pid_t Start(std::vector<std::string> argv, int* input) {
    int in[2] = {-1, -1};
    if (input != nullptr && pipe2(in, O_CLOEXEC) != 0) {
        return -1;
    }
    auto args = CStrings(argv);
    const pid_t pid = fork();
    if (pid == 0) {
        if (in[0] >= 0) {
            dup2(in[0], 0);
        }
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        execvp(args[0], args.data());
        std::perror(args[0]);
        _exit(127);
    }
    if (in[0] >= 0) {
        close(in[0]);
        *input = in[1];
    }
    return pid;
}

bool WaitExit(pid_t pid, double timeoutMs) {
    const double deadline = NowMs() + timeoutMs;
    for (;;) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            return true;
        }
        if (NowMs() > deadline) {
            return false;
        }
        usleep(10000);
    }
}

std::string WindowName(Display* d, Window w) {
    char* name = nullptr;
    std::string out;
    if (XFetchName(d, w, &name) && name != nullptr) {
        out = name;
        XFree(name);
    }
    return out;
}

bool IsTheWindow(Display* d, Window w, const Options& o) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, w, &a) || a.override_redirect) {
        return false;
    }
    return o.name.empty() ? a.width >= 500 : WindowName(d, w) == o.name;
}

struct Sample {
    double at;
    std::uint64_t hash;
};

int IgnoreErrors(Display*, XErrorEvent*) {
    return 0;  // the window may go while it is read
}

// FNV-1a of every eighth row of the list area, through the thumbnails and their names.
std::uint64_t ReadArea(Display* d, Window w, const Options& o, bool* ok) {
    std::uint64_t h = 1469598103934665603ULL;
    *ok = false;
    for (int y = 0; y < o.regionH; y += 8) {
        XImage* img = XGetImage(d, w, o.offsetX + o.regionX, o.offsetY + o.regionY + y,
                                static_cast<unsigned>(o.regionW), 1, AllPlanes, ZPixmap);
        if (img == nullptr) {
            return h;
        }
        for (int x = 0; x < o.regionW; ++x) {
            const unsigned long p = XGetPixel(img, x, 0) & 0xFFFFFF;
            for (int b = 0; b < 3; ++b) {
                h = (h ^ ((p >> (8 * b)) & 0xFF)) * 1099511628211ULL;
            }
        }
        XDestroyImage(img);
    }
    *ok = true;
    return h;
}

// The page area (807 x 544 from the offset) as a binary PPM.
void Save(Display* d, Window w, const Options& o) {
    XImage* img = XGetImage(d, w, o.offsetX, o.offsetY, 807, 544, AllPlanes, ZPixmap);
    FILE* f = std::fopen(o.save.c_str(), "wb");
    if (img == nullptr || f == nullptr) {
        if (img != nullptr) {
            XDestroyImage(img);
        }
        if (f != nullptr) {
            std::fclose(f);
        }
        return;
    }
    std::fprintf(f, "P6\n%d %d\n255\n", img->width, img->height);
    for (int y = 0; y < img->height; ++y) {
        for (int x = 0; x < img->width; ++x) {
            const unsigned long p = XGetPixel(img, x, y);
            const unsigned char rgb[3] = {static_cast<unsigned char>(p >> 16),
                                          static_cast<unsigned char>(p >> 8),
                                          static_cast<unsigned char>(p)};
            std::fwrite(rgb, 1, 3, f);
        }
    }
    std::fclose(f);
    XDestroyImage(img);
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!Parse(argc, argv, o)) {
        std::fprintf(stderr,
                     "usage: %s [--name TITLE] [--offset X,Y] [--region X,Y,W,H] [--settle MS] "
                     "[--max MS] [--end COMMAND] -- PROGRAM ARGS...\n",
                     argv[0]);
        return 2;
    }
    Display* d = XOpenDisplay(nullptr);
    int damageEvent = 0;
    int damageError = 0;
    if (d == nullptr || !XDamageQueryExtension(d, &damageEvent, &damageError)) {
        std::fprintf(stderr, "no display, or no Damage extension\n");
        return 2;
    }
    XSetErrorHandler(&IgnoreErrors);
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
    XSync(d, False);

    int input = -1;
    const double t0 = NowMs();
    const pid_t child = Start(o.program, &input);
    if (child < 0) {
        return 2;
    }

    Window window = None;
    Damage damage = None;
    double mapped = -1;
    double lastChange = -1;
    std::vector<Sample> samples;
    const int fd = ConnectionNumber(d);
    for (;;) {
        const double now = NowMs();
        if (now - t0 > o.maxMs) {
            break;
        }
        if (lastChange >= 0 && now - lastChange > o.settleMs) {
            break;
        }
        if (!XPending(d)) {
            pollfd p{fd, POLLIN, 0};
            poll(&p, 1, 50);
            int status = 0;
            if (waitpid(child, &status, WNOHANG) == child) {
                std::fprintf(stderr, "the program ended early\n");
                return 1;
            }
            continue;
        }
        XEvent e;
        XNextEvent(d, &e);
        const double at = NowMs();
        if (e.type == MapNotify && window == None && IsTheWindow(d, e.xmap.window, o)) {
            window = e.xmap.window;
            mapped = at;
            damage = XDamageCreate(d, window, XDamageReportNonEmpty);
            lastChange = at;
        } else if (e.type == damageEvent + XDamageNotify && damage != None) {
            XDamageSubtract(d, damage, None, None);
            bool ok = false;
            const std::uint64_t h = ReadArea(d, window, o, &ok);
            if (ok) {
                if (samples.empty() || samples.back().hash != h) {
                    samples.push_back({at, h});
                }
                lastChange = at;
            }
        } else if (e.type == UnmapNotify && e.xunmap.window == window) {
            break;
        }
    }

    double painted = -1;
    if (!samples.empty()) {
        painted = samples.back().at;
    }
    if (mapped < 0) {
        std::printf("mapped - painted -\n");
    } else if (painted < 0) {
        std::printf("mapped %.1f painted -\n", mapped - t0);
    } else {
        std::printf("mapped %.1f painted %.1f\n", mapped - t0, painted - t0);
    }
    std::fflush(stdout);

    if (window != None && !o.save.empty()) {
        Save(d, window, o);
    }
    if (damage != None) {
        XDamageDestroy(d, damage);
    }
    XCloseDisplay(d);
    if (!o.end.empty()) {
        const pid_t ender = Start(o.end, nullptr);
        WaitExit(ender, 10000);
    }
    close(input);
    if (!WaitExit(child, 10000)) {
        kill(child, SIGKILL);
        WaitExit(child, 10000);
    }
    return mapped < 0 ? 1 : 0;
}
