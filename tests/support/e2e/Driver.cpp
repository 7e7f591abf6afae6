/*
 * Starts child programs with fork and execvpe, using an edited copy of the environment and pipes
 * to their stdin and stdout, and reaps them. A Child owns a reader thread that splits stdout into
 * lines under a mutex and wakes WaitLine through a condition variable. WaitExit, Kill and Stop
 * share the cached exit status, so a process is waited for only once. Run is the short-lived form:
 * it reads stdout with poll until end of file or the deadline. Screenshots go through import and
 * libpng, and the cursor and window manager checks use one X connection kept for the whole run.
 */
#include "tests/support/e2e/Driver.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "tests/support/Exec.h"

namespace testsupport {
namespace {

using Clock = std::chrono::steady_clock;

// Every inherited variable named in `changes` is dropped first, then added back only when it has a
// value, so a nullopt removes it. For example, {"DISPLAY": ":2", "LANG": nullopt} replaces DISPLAY
// and removes LANG.
std::vector<std::string> BuildEnv(const EnvChanges& changes) {
    std::vector<std::string> out;
    for (char** e = environ; *e; ++e) {
        std::string kv = *e;
        // An entry without '=' makes the whole string its key.
        std::string key = kv.substr(0, kv.find('='));
        if (!changes.count(key)) {
            out.push_back(kv);
        }
    }
    for (const auto& [key, value] : changes) {
        if (value) {
            out.push_back(key + "=" + *value);
        }
    }
    return out;
}

// fork + exec with the given stdin/stdout ends; the child's stderr is ours.
pid_t Spawn(std::vector<std::string> argv, std::vector<std::string> env, int inFd, int outFd) {
    auto cargv = CStrings(argv);
    auto cenv = CStrings(env);
    pid_t pid = fork();
    if (pid == 0) {
        if (inFd >= 0) {
            dup2(inFd, 0);
        } else {
            // Without an input pipe the child reads /dev/null, so it sees end of file at once
            // instead of sharing the test's stdin.
            int null = open("/dev/null", O_RDONLY);
            dup2(null, 0);
        }
        // dup2 leaves the new descriptors without FD_CLOEXEC, so stdin and stdout survive the exec
        // even though the pipes were made with O_CLOEXEC.
        dup2(outFd, 1);
        // Only the three standard descriptors go to the child.
        for (int fd = 3; fd < 1024; ++fd) {
            close(fd);
        }
        execvpe(cargv[0], cargv.data(), cenv.data());
        std::perror(cargv[0]);
        // 127 is the shell's exit code for a command that could not be run; _exit skips the
        // parent's atexit handlers and stdio buffers copied by fork.
        _exit(127);
    }
    return pid;
}

int ExitCode(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    // A process ended by a signal reports 128 plus the signal number, as a shell does; SIGKILL
    // gives 137.
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

}  // namespace

Child::Child(const std::vector<std::string>& argv, const EnvChanges& env) {
    int in[2];
    int out[2];
    // If either pipe fails, pid_ stays -1, started() is false and no reader thread exists.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
        return;
    }
    pid_ = Spawn(argv, BuildEnv(env), in[0], out[1]);
    // The parent closes the child's ends so that the reader sees end of file once the child closes
    // its stdout, and so that the child sees end of file after CloseInput.
    close(in[0]);
    close(out[1]);
    in_ = in[1];
    reader_ = std::thread([this, fd = out[0]] { ReadLoop(fd); });
}

Child::~Child() {
    // The child is killed first so that its stdout closes, ReadLoop gets end of file, and the join
    // below can return.
    Kill();
    CloseInput();
    if (reader_.joinable()) {
        reader_.join();
    }
}

void Child::ReadLoop(int fd) {
    std::string partial;
    char buf[4096];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        // `partial` is touched only by this thread, so the lock is needed only while lines_
        // changes.
        partial.append(buf, static_cast<size_t>(n));
        size_t nl;
        std::lock_guard lk(mu_);
        while ((nl = partial.find('\n')) != std::string::npos) {
            lines_.push_back(partial.substr(0, nl));
            partial.erase(0, nl + 1);
        }
        cv_.notify_all();
    }
    close(fd);
    std::lock_guard lk(mu_);
    // A last line without a trailing newline is still recorded at end of file.
    if (!partial.empty()) {
        lines_.push_back(partial);
    }
    eof_ = true;
    cv_.notify_all();
}

void Child::Send(const std::string& line) {
    std::string s = line + "\n";
    if (in_ >= 0) {
        // The result is discarded, and nothing is written once the input has been closed.
        ssize_t n = write(in_, s.data(), s.size());
        (void)n;
    }
}

void Child::CloseInput() {
    if (in_ >= 0) {
        close(in_);
        in_ = -1;
    }
}

int Child::WaitLine(const std::function<bool(const std::string&)>& match, size_t from,
                    std::chrono::milliseconds timeout) {
    std::unique_lock lk(mu_);
    auto deadline = Clock::now() + timeout;
    size_t next = from;
    for (;;) {
        // `next` keeps its place across wakeups, so each line is tested once; returning an index
        // lets the caller pass index + 1 as `from` to wait for a later line.
        for (; next < lines_.size(); ++next) {
            if (match(lines_[next])) {
                return static_cast<int>(next);
            }
        }
        // After end of file or the deadline, lines that arrived just before the lock was retaken
        // get one last scan before -1 is returned. Spurious wakeups go round the loop again.
        if (eof_ || cv_.wait_until(lk, deadline) == std::cv_status::timeout) {
            for (; next < lines_.size(); ++next) {
                if (match(lines_[next])) {
                    return static_cast<int>(next);
                }
            }
            return -1;
        }
    }
}

int Child::WaitLine(const std::string& exact, size_t from, std::chrono::milliseconds timeout) {
    return WaitLine([&](const std::string& l) { return l == exact; }, from, timeout);
}

std::vector<std::string> Child::Lines() {
    std::lock_guard lk(mu_);
    return lines_;
}

size_t Child::LineCount() {
    std::lock_guard lk(mu_);
    return lines_.size();
}

std::optional<int> Child::WaitExit(std::chrono::milliseconds timeout) {
    // A cached status is returned without waiting. A child that never started gives nullopt at
    // once.
    if (status_ || pid_ <= 0) {
        return status_;
    }
    auto deadline = Clock::now() + timeout;
    for (;;) {
        int st = 0;
        // WNOHANG lets the deadline be checked between tries, 10 ms apart.
        pid_t r = waitpid(pid_, &st, WNOHANG);
        if (r == pid_) {
            status_ = ExitCode(st);
            return status_;
        }
        if (Clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(10ms);  // polling step, not a synchronisation
    }
}

void Child::Kill() {
    if (pid_ > 0 && !status_) {
        // SIGKILL cannot be caught, so the blocking waitpid after it returns promptly and the
        // child is reaped.
        kill(pid_, SIGKILL);
        int st = 0;
        waitpid(pid_, &st, 0);
        status_ = ExitCode(st);
    }
}

void Child::Stop() {
    if (pid_ > 0 && !status_) {
        kill(pid_, SIGTERM);
        // The child has the full default step timeout to act on SIGTERM before it is killed.
        if (!WaitExit()) {
            Kill();
        }
    }
}

RunResult Run(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
    RunResult result;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        return result;
    }
    pid_t pid = Spawn(argv, BuildEnv({}), -1, out[1]);
    close(out[1]);
    auto deadline = Clock::now() + timeout;
    bool timedOut = false;
    char buf[4096];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // The remaining time is recomputed each round, so several slow reads still share one
        // deadline.
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd p{out[0], POLLIN, 0};
        int r = poll(&p, 1, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r <= 0) {
            // A poll error other than EINTR ends the read without counting as a timeout; the
            // status then comes from waitpid.
            timedOut = r == 0;
            break;
        }
        ssize_t n = read(out[0], buf, sizeof buf);
        // End of file comes when the command closes its stdout, normally by exiting.
        if (n <= 0) {
            break;
        }
        result.out.append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
    if (timedOut) {
        kill(pid, SIGKILL);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    // A timed-out command reports -1 even though it was reaped after SIGKILL.
    result.status = timedOut ? -1 : ExitCode(st);
    return result;
}

std::string ToString(const Rgb& c) {
    char buf[32];
    // Uppercase hex, "#RRGGBB": Rgb{255, 128, 0} gives "#FF8000".
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X", c.r, c.g, c.b);
    return buf;
}

Rgb Image::At(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) {
        // Outside the image the result is the default Rgb of all -1, which no real pixel equals.
        return {};
    }
    // Three bytes a pixel, row after row: in a 10-pixel-wide image, (3, 2) starts at (2 * 10 + 3)
    // * 3 = 69.
    size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

bool ReadPngPixels(const std::string& path, bool alpha, int* width, int* height,
                   std::vector<unsigned char>* pixels) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) {
        return false;
    }
    // The format is set after begin_read so libpng converts any input to 8-bit RGB or RGBA;
    // PNG_IMAGE_SIZE uses it to size the buffer.
    png.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    *width = static_cast<int>(png.width);
    *height = static_cast<int>(png.height);
    pixels->resize(PNG_IMAGE_SIZE(png));
    // A row stride of 0 means rows are packed with no padding.
    if (!png_image_finish_read(&png, nullptr, pixels->data(), 0, nullptr)) {
        png_image_free(&png);
        return false;
    }
    return true;
}

std::optional<Image> Screenshot(const std::string& path) {
    // import writes the PNG to `path`, where it stays after the pixels are read.
    if (Run({"import", "-window", "root", path}).status != 0) {
        return std::nullopt;
    }
    Image img;
    if (!ReadPngPixels(path, false, &img.width, &img.height, &img.rgb)) {
        return std::nullopt;
    }
    return img;
}

// One connection for the whole run, never closed: an X server resets when its
// last client leaves, and a client connecting during the reset fails.
Display* Connection() {
    // The static is set up once; if no display could be opened it stays null for the whole run.
    static Display* d = XOpenDisplay(nullptr);
    return d;
}

std::string CursorName() {
    Display* d = Connection();
    if (!d) {
        return "";
    }
    std::string name;
    int event = 0;
    int error = 0;
    if (XFixesQueryExtension(d, &event, &error)) {
        // This needs the XFixes extension, and a cursor without a name gives "".
        if (XFixesCursorImage* img = XFixesGetCursorImage(d)) {
            name = img->name ? img->name : "";
            XFree(img);
        }
    }
    return name;
}

bool WindowManagerRunning() {
    Display* d = Connection();
    if (!d) {
        return false;
    }
    Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // The EWMH check property on the root window must hold exactly one WINDOW value.
    bool running = XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type,
                                      &format, &count, &after, &data) == Success &&
                   type == XA_WINDOW && count == 1;
    if (data) {
        XFree(data);
    }
    return running;
}

}  // namespace testsupport
