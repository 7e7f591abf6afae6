// The browser container with the real web view, in a main window of ours on
// a bare X server: the page and its frame load, window.external keeps its
// contract, the events arrive, keys typed into the page reach its field and
// never the main window, and pictures of the window include the page.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <png.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/support/e2e/Driver.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestEnv.h"

namespace {

using namespace testsupport;
using Clock = std::chrono::steady_clock;

// Where the test app puts its main window, and its browser inside it.
constexpr int kLeft = 100;
// The main window's top-left corner on screen. The page's rectangle is derived from it, so moving
// the window means changing only this pair.
constexpr int kTop = 80;
// The browser sits 1 pixel right of the main window's left edge and 63 pixels below its top. For
// example, page point (10, 10) is screen point (111, 153). PrintWindow images use the same (1, 63)
// offset.
constexpr int kViewLeft = kLeft + 1;
constexpr int kViewTop = kTop + 63;

std::string OutDir() {
    // mkdir -p creates the folder and leaves an existing one as it is, so every test can call this
    // again and again.
    std::string dir = TAVREL_E2E_OUT;
    Run({"mkdir", "-p", dir});
    return dir;
}

std::string PageFile(const char* name) {
    // Joins the page folder macro and a file name with a slash, for example "<folder>/test.html".
    return std::string(E2E_BROWSER_PAGE) + "/" + name;
}

std::string FileUri(const std::string& path) {
    return "file://" + path;
}

// Indents each line by two spaces and ends it with a newline, so the app's output reads as a block
// under a failure message.
std::string Join(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) {
        out += "  " + l + "\n";
    }
    return out;
}

// Gives nullopt when the file cannot be opened as a PNG or cannot be decoded. Otherwise it gives
// 8-bit RGB pixels packed row after row.
std::optional<Image> ReadPng(const std::string& path) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) {
        return std::nullopt;
    }
    // Setting the format after the header is read makes libpng convert any stored format (grey,
    // alpha, palette) to three bytes per pixel.
    png.format = PNG_FORMAT_RGB;
    Image img;
    img.width = static_cast<int>(png.width);
    img.height = static_cast<int>(png.height);
    // Sized for the RGB format just set: width times height times 3. An 807x544 image takes
    // 1,316,976 bytes.
    img.rgb.resize(PNG_IMAGE_SIZE(png));
    // A row stride of 0 asks for rows packed without padding, which matches the size reserved
    // above.
    if (!png_image_finish_read(&png, nullptr, img.rgb.data(), 0, nullptr)) {
        png_image_free(&png);
        return std::nullopt;
    }
    return img;
}

// Runs xdotool with the given arguments. If it fails, it records a fatal failure that lists the
// full command line. As a gtest fatal assertion, that failure returns from this helper only.
void Xdo(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = Run(argv);
    ASSERT_EQ(r.status, 0) << "xdotool failed:\n" << Join(argv);
}

// Compares each channel separately. Against kBorder (64, 64, 64), the colour (70, 60, 64) differs
// by 6, 4 and 0 and counts as near. The colour (73, 64, 64) differs by 9 and does not.
bool Near(const Rgb& a, const Rgb& b, int tolerance = 8) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

// A loopback port that nobody listens on.
int ClosedPort() {
    // Binding to port 0 makes the kernel pick a free loopback port, and getsockname reads which
    // one it chose. Closing the socket then leaves that port with no listener.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

// Reference colours that screenshots are checked against with Near: the page's mark near its
// top-left, the main window's border, and its title band.
constexpr Rgb kPageMark{0xC8, 0x1E, 0x28};
constexpr Rgb kBorder{64, 64, 64};
constexpr Rgb kBand{110, 215, 219};

// Launches the browser test app as a child process and talks to it line by line. Commands go to
// its input, and its output lines are searched for answers and events. Each test that calls Start
// gets its own app_, and TearDown ends it.
class BrowserE2E : public ::testing::Test {
protected:
    static void SetUpTestSuite() { CursorName(); }  // holds the display from the start

    // Callers may add to env, but the backend and input method keys are always overwritten here.
    // The app gets the page as its only argument. Start returns once the app prints "ready", so
    // commands sent afterwards reach a running app.
    void Start(const std::string& page, EnvChanges env = {}) {
        env["TAVREL_BACKEND"] = "gtk";
        // The simple input method: Ctrl+Shift+U and a code point types any character.
        env["GTK_IM_MODULE"] = "gtk-im-context-simple";
        // The app path comes from a build macro.
        app_ = std::make_unique<Child>(std::vector<std::string>{E2E_BROWSER_APP, page}, env);
        ASSERT_TRUE(app_->started());
        ASSERT_GE(app_->WaitLine("ready"), 0) << Join(app_->Lines());
    }

    // Runs only when Start created a child. Asking the app to quit, rather than killing it, lets
    // the test require a clean exit code 0 within 30 seconds.
    void TearDown() override {
        if (app_) {
            app_->Send("quit");
            auto code = app_->WaitExit(30s);
            EXPECT_EQ(code, std::optional<int>(0)) << Join(app_->Lines());
        }
    }

    // Sends a command and returns the first line after it starting with `reply`.
    std::string Ask(const std::string& command, const std::string& reply,
                    std::chrono::milliseconds timeout = 60s) {
        // Counting lines before sending means an answer printed for an earlier command cannot be
        // taken for this one.
        size_t from = app_->LineCount();
        app_->Send(command);
        // A line matches when it equals reply or begins with reply and a space. For example,
        // "webapi" matches "webapi 1 {...}" but not "webapis".
        int at = app_->WaitLine(
            [&](const std::string& l) { return l.rfind(reply + " ", 0) == 0 || l == reply; }, from,
            timeout);
        EXPECT_GE(at, 0) << "no \"" << reply << "\" after " << command << ":\n"
                         << Join(app_->Lines());
        // On timeout the caller gets an empty string, so its comparisons fail instead of indexing
        // past the output.
        return at < 0 ? "" : app_->Lines()[static_cast<size_t>(at)];
    }

    // Searches from index `from`, which by default covers the whole output since launch. It
    // returns the line's index so callers can check the order of events, or -1 when the line never
    // came.
    int Expect(const std::string& line, size_t from = 0, std::chrono::milliseconds timeout = 60s) {
        int at = app_->WaitLine(line, from, timeout);
        EXPECT_GE(at, 0) << "never said \"" << line << "\":\n" << Join(app_->Lines());
        return at;
    }

    // Looks at every line since launch, not just those after some point. Callers compare counts
    // before and after an action.
    std::vector<std::string> LinesStarting(const std::string& prefix) {
        std::vector<std::string> out;
        for (const auto& l : app_->Lines()) {
            if (l.rfind(prefix, 0) == 0) {
                out.push_back(l);
            }
        }
        return out;
    }

    // Moves the pointer and then presses button 1 at screen coordinates.
    void ClickAt(int x, int y) {
        Xdo({"mousemove", std::to_string(x), std::to_string(y)});
        Xdo({"click", "1"});
    }

    std::unique_ptr<Child> app_;
};

TEST_F(BrowserE2E, ThePageAndItsFrameLoadAndWindowExternalKeepsItsContract) {
    Start(PageFile("test.html"));
    // Both indices are kept so the next check can compare their order.
    int frame = Expect("DocumentComplete frame " + FileUri(PageFile("frame.html")));
    int top = Expect("DocumentComplete top " + FileUri(PageFile("test.html")));
    EXPECT_LT(frame, top) << "the frame's document completes first";
    // The answer to the complete command after a full load; the hanging page expects "complete 0"
    // instead.
    EXPECT_EQ(Ask("complete", "complete"), "complete 1");
    // Exactly two: one for the frame and one for the top page, with no repeats.
    EXPECT_EQ(LinesStarting("DocumentComplete").size(), 2u) << "once per document";

    std::string r = Ask("webapi contract", "webapi");
    // The reply is "webapi 1 " followed by the page's report. Each check below is a plain
    // substring search in that report.
    ASSERT_EQ(r.rfind("webapi 1 ", 0), 0u) << r;
    struct {
        const char* what;
        const char* expected;
    } checks[] = {
        {"GetDecrypt answers the main window's string",
         "\"decrypt\":{\"type\":\"string\",\"v\":\"1765492800\"}"},
        {"another name gives undefined", "\"other\":{\"type\":\"undefined\",\"v\":null}"},
        {"no argument gives undefined", "\"none\":{\"type\":\"undefined\",\"v\":null}"},
        {"a number gives undefined", "\"number\":{\"type\":\"undefined\",\"v\":null}"},
        {"null gives undefined", "\"nul\":{\"type\":\"undefined\",\"v\":null}"},
        {"an object gives undefined", "\"object\":{\"type\":\"undefined\",\"v\":null}"},
        {"an array gives undefined", "\"array\":{\"type\":\"undefined\",\"v\":null}"},
        {"a function gives undefined", "\"func\":{\"type\":\"undefined\",\"v\":null}"},
        {"the block has the last argument first",
         "\"lastIsFirst\":{\"type\":\"string\",\"v\":\"1765492800\"}"},
        {"so the first of two is not the name", "\"firstIsLast\":{\"type\":\"undefined\""},
        {"ClientAPI is a script error", "\"wrongCase\":{\"threw\":\"TypeError"},
        {"any other member is a script error", "\"otherMember\":{\"threw\":\"TypeError"},
        {"clientAPI is a function", "\"typeofMember\":\"function\""},
        {"a megabyte-long string gives undefined", "\"big\":{\"type\":\"undefined\""},
        {"ten thousand calls each answer", "\"loop\":{\"ok\":10000"},
        {"a silent alert shows nothing", "\"alert\":{\"type\":\"undefined\""},
        {"a silent confirm answers false", "\"confirm\":{\"type\":\"boolean\",\"v\":false}"},
        {"a silent prompt answers null", "\"prompt\":{\"type\":\"object\",\"v\":null}"},
        {"a forged question is the page's own prompt",
         "\"forged\":{\"type\":\"object\",\"v\":null}"},
        {"window.external cannot be replaced",
         "\"replaced\":{\"type\":\"string\",\"v\":\"1765492800\"}"},
        {"no focus change, no blur", "\"quiet\":true"},
    };
    // Each expectation is checked on its own, so one missing entry still lets the others report.
    for (const auto& c : checks) {
        EXPECT_NE(r.find(c.expected), std::string::npos) << c.what << "\n" << r;
    }
    // No dialog, no window of its own: the screen shows the main window only.
    auto shot = Screenshot(OutDir() + "/contract.png");
    ASSERT_TRUE(shot);
    // The page's mark is visible at its place on screen, and the main window's title band is
    // visible above it.
    EXPECT_TRUE(Near(shot->At(kViewLeft + 10, kViewTop + 10), kPageMark));
    EXPECT_TRUE(Near(shot->At(kLeft + 5, kTop + 5), kBand));
    // The pattern "." matches any visible window with a non-empty name. The output is
    // whitespace-separated window ids, counted below.
    auto windows = testsupport::Run({"xdotool", "search", "--onlyvisible", "--name", "."});
    int count = 0;
    std::istringstream in(windows.out);
    std::string id;
    while (in >> id) {
        ++count;
    }
    // Exactly one window: the main window itself.
    EXPECT_EQ(count, 1) << windows.out;
}

TEST_F(BrowserE2E, KeysTypedIntoThePageReachItsFieldAndNeverTheMainWindow) {
    Start(PageFile("test.html"));
    Expect("DocumentComplete top " + FileUri(PageFile("test.html")));
    // Before the page has the focus, keys go to the main window: its filter sees them.
    ClickAt(kLeft + 300, kTop + 30);
    Xdo({"key", "Return"});
    // Shows the Return key reached the main window's filter while the page lacked focus.
    Expect("filter 0100 13");
    // The filter count after this point must stay the same for all the keys typed into the page.
    size_t before = LinesStarting("filter").size();
    // The search field: (200, 20)-(400, 44) in the page.
    ClickAt(kViewLeft + 250, kViewTop + 30);
    // A 30 ms delay between keys. "abc" followed by BackSpace leaves "ab", which the check for
    // "ab中" relies on.
    Xdo({"type", "--delay", "30", "abc"});
    Xdo({"key", "BackSpace"});
    // The keys spell the code point 4e2d, and space commits it.
    Xdo({"key", "ctrl+shift+u", "4", "e", "2", "d", "space"});  // 中 through the input method
    Xdo({"key", "Return"});
    Xdo({"key", "Escape"});
    // Tab is the last key, so once its focus change shows, the earlier keys have been handled too.
    Xdo({"key", "Tab"});
    auto deadline = Clock::now() + 20s;
    std::string state;
    // Polls the page's state for up to 20 seconds, every 100 ms, until the focus has moved to the
    // other element.
    while (Clock::now() < deadline) {
        state = Ask("webapi state", "webapi");
        if (state.find("\"active\":\"other\"") != std::string::npos) {
            break;
        }
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_NE(state.find("\"value\":\"ab中\""), std::string::npos) << state;
    EXPECT_NE(state.find("\"searches\":1"), std::string::npos) << "Enter searched once\n" << state;
    EXPECT_NE(state.find("\"Escape\""), std::string::npos) << state;
    EXPECT_NE(state.find("\"active\":\"other\""), std::string::npos) << "Tab moved on\n" << state;
    // An unchanged filter count means none of the keys typed after clicking the page reached the
    // main window.
    EXPECT_EQ(LinesStarting("filter").size(), before) << "the page consumed every key:\n"
                                                      << Join(app_->Lines());
    // No close or command lines appeared while Escape and Return were pressed in the page.
    EXPECT_TRUE(LinesStarting("close").empty());
    EXPECT_TRUE(LinesStarting("command").empty());
    Screenshot(OutDir() + "/typed.png");
}

TEST_F(BrowserE2E, NewWindowsGoToTheUsersBrowserAndFailuresAreReported) {
    std::string dir = testsupport::MakeDir("opener");
    std::string seen = dir + "/opened";
    std::string opener = dir + "/opener";
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << seen << "'\n";
    // Makes the script executable so the app can run it.
    chmod(opener.c_str(), 0755);
    testsupport::LoopbackHttpServer server;
    server.Serve("/gone", testsupport::HttpReply::Status(404, "<html>gone</html>"));
    // The opener path reaches the app through its environment.
    Start(PageFile("test.html"), {{"TAVREL_URL_OPENER", opener}});
    Expect("DocumentComplete top " + FileUri(PageFile("test.html")));

    size_t from = app_->LineCount();
    // Makes the page open a window by script. The NewWindow3 line must come after this command was
    // sent.
    Ask("webapi open", "webapi");
    Expect("NewWindow3 0 " + FileUri(PageFile("test.html")) +
               " http://tavrel.invalid/opened-by-script",
           from);
    // A click on a link with a target of its own: the user asked for it.
    from = app_->LineCount();
    // Page point (210, 88), where the page's targeted link is clicked.
    ClickAt(kViewLeft + 210, kViewTop + 88);
    Expect("NewWindow3 2 " + FileUri(PageFile("test.html")) + " http://tavrel.invalid/blank-target",
           from);
    // Re-reads the whole file on each pass until the clicked link's URL arrives or 20 seconds
    // pass.
    auto deadline = Clock::now() + 20s;
    std::string opened;
    while (Clock::now() < deadline) {
        std::ifstream f(seen);
        opened.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        if (opened.find("blank-target") != std::string::npos) {
            break;
        }
        std::this_thread::sleep_for(50ms);
    }
    // Both URLs, each exactly once and in the order they were opened.
    EXPECT_EQ(opened,
              "http://tavrel.invalid/opened-by-script\nhttp://tavrel.invalid/blank-target\n");
    // Still two DocumentComplete lines, so neither opened window was loaded in the app.
    EXPECT_EQ(LinesStarting("DocumentComplete").size(), 2u) << "no second window of ours";

    // A missing page file fails Navigate, and NavigateError follows.
    std::string missing = testsupport::MakeDir("pages") + "/missing.html";
    from = app_->LineCount();
    // The Navigate call's result code is printed after "navigate", and the NavigateError event
    // follows with its own code.
    EXPECT_EQ(Ask("navigate " + missing, "navigate"), "navigate 80070002");
    Expect("NavigateError " + missing + " -2146697211", from);
    // Nobody listens there.
    std::string closed = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/";
    // Each step records `from` first, so a NavigateError from the previous step cannot satisfy the
    // next one.
    from = app_->LineCount();
    Ask("navigate " + closed, "navigate");
    Expect("NavigateError " + closed + " -2146697212", from);
    // An HTTP error.
    from = app_->LineCount();
    Ask("navigate " + server.Url("/gone"), "navigate");
    // For an HTTP error, the status code itself is the reported code.
    Expect("NavigateError " + server.Url("/gone") + " 404", from);
    // Any reply at all shows the app still takes commands after the three failures.
    Ask("complete", "complete");  // still answering
}

TEST_F(BrowserE2E, DrawToAndPrintWindowShowThePageAsShown) {
    Start(PageFile("test.html"));
    Expect("DocumentComplete top " + FileUri(PageFile("test.html")));
    // Without a size given, DrawTo draws nothing.
    EXPECT_EQ(Ask("resize 807 544", "resize"), "resize 1");
    std::string drawn = OutDir() + "/drawto.png";
    // The DrawTo image holds the page alone, so its coordinates are page coordinates: the mark at
    // (10, 10) and white at (150, 150).
    EXPECT_EQ(Ask("drawto " + drawn, "drawto"), "drawto 00000000");
    auto d = ReadPng(drawn);
    ASSERT_TRUE(d);
    EXPECT_TRUE(Near(d->At(10, 10), kPageMark)) << ToString(d->At(10, 10));
    EXPECT_TRUE(Near(d->At(150, 150), Rgb{255, 255, 255})) << ToString(d->At(150, 150));

    std::string printed = OutDir() + "/printwindow.png";
    // The PrintWindow image holds the whole main window: its border at (0, 0), the band at (5, 5),
    // and the page shifted by (1, 63).
    EXPECT_EQ(Ask("printwindow " + printed, "printwindow"), "printwindow 1");
    auto p = ReadPng(printed);
    ASSERT_TRUE(p);
    EXPECT_TRUE(Near(p->At(0, 0), kBorder)) << ToString(p->At(0, 0));
    EXPECT_TRUE(Near(p->At(5, 5), kBand)) << ToString(p->At(5, 5));
    EXPECT_TRUE(Near(p->At(1 + 10, 63 + 10), kPageMark)) << ToString(p->At(11, 73));
    EXPECT_TRUE(Near(p->At(1 + 150, 63 + 150), Rgb{255, 255, 255}));

    // Hidden and shown again with the host.
    EXPECT_EQ(Ask("show 0", "shown"), "shown 0");
    auto hidden = Screenshot(OutDir() + "/hidden.png");
    ASSERT_TRUE(hidden);
    EXPECT_FALSE(Near(hidden->At(kViewLeft + 10, kViewTop + 10), kPageMark));
    // Showing again may take some frames, so screenshots are polled for up to 20 seconds until the
    // mark returns.
    EXPECT_EQ(Ask("show 1", "shown"), "shown 1");
    bool back = false;
    auto deadline = Clock::now() + 20s;
    while (!back && Clock::now() < deadline) {
        auto shown = Screenshot(OutDir() + "/shown.png");
        back = shown && Near(shown->At(kViewLeft + 10, kViewTop + 10), kPageMark);
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(back);

    // No scroll bars: the wheel does not scroll the page.
    Xdo({"mousemove", std::to_string(kViewLeft + 300), std::to_string(kViewTop + 300)});
    // X button 5 is wheel-down, pressed five times.
    Xdo({"click", "--repeat", "5", "5"});
    std::this_thread::sleep_for(500ms);
    // The 500 ms pause gives any scroll time to happen before scrollY is read.
    std::string state = Ask("webapi state", "webapi");
    EXPECT_NE(state.find("\"scrollY\":0"), std::string::npos) << state;
}

}  // namespace

namespace {

// Template downloads: into the download folder, never over a file, nothing
// under the final name until complete, a bar in the window saying how it went.
class DownloadE2E : public BrowserE2E {
protected:
    // Each test gets its own folder named after the test. The user-dirs file names the download
    // folder relative to $HOME, so it matches folder_ when HOME is Root()/home.
    void SetUp() override {
        // A download folder of each test's own.
        std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        folder_ = testsupport::Root() + "/home/" + test;
        std::string config = testsupport::Root() + "/home/.config";
        testsupport::Run({"mkdir", "-p", config, folder_});
        std::ofstream(config + "/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/" << test << "\"\n";
        // The same appending opener script as in the browser tests, with a separate file per test.
        opened_ = testsupport::MakeDir("opener-" + test) + "/opened";
        opener_ = testsupport::Root() + "/opener-" + test + "/opener";
        std::ofstream(opener_) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened_ << "'\n";
        chmod(opener_.c_str(), 0755);
    }

    // Takes the reply by value and moves it through the chained WithHeader calls. The attachment
    // disposition with a file name is what makes the response a download under that name.
    static testsupport::HttpReply Attachment(testsupport::HttpReply reply, const char* name) {
        return std::move(reply)
            .WithHeader("Content-Type",
                        "application/vnd.openxmlformats-officedocument.wordprocessingml.document")
            .WithHeader("Content-Disposition",
                        std::string("attachment; filename=\"") + name + "\"");
    }

    // The user clicks the page's template link, pointed at `url`.
    void ClickDownload(const std::string& url) {
        // Points the page's template link at `url` before clicking it at page point (215, 127).
        Ask("webapi href:" + url, "webapi");
        ClickAt(kViewLeft + 215, kViewTop + 127);
    }

    std::vector<std::string> Files() {
        // -A includes dot files but leaves out . and .., so hidden temporary files are counted
        // too. The comparison of the whole list relies on the order ls prints.
        auto r = testsupport::Run({"ls", "-A", folder_});
        std::vector<std::string> out;
        std::istringstream in(r.out);
        std::string line;
        while (std::getline(in, line)) {
            out.push_back(line);
        }
        return out;
    }

    // Checks every 100 ms and once more after the deadline, so a condition that turns true at the
    // last moment still counts.
    bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
        auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            if (done()) {
                return true;
            }
            std::this_thread::sleep_for(100ms);
        }
        return done();
    }

    std::string folder_;
    std::string opened_;
    std::string opener_;
};

TEST_F(DownloadE2E, ACompleteDownloadGetsAFreeNameAndOpensWithOneClick) {
    testsupport::LoopbackHttpServer server;
    // 200,000 bytes, so the download can be judged complete by its size alone.
    std::string body(200000, 'x');
    server.Serve("/moban/a.docx", Attachment(testsupport::HttpReply::Ok(body), "合同.docx"));
    // A 4-byte file already under the attachment's name, so the download must pick another name.
    std::ofstream(folder_ + "/合同.docx") << "mine";
    Start(PageFile("test.html"), {{"TAVREL_URL_OPENER", opener_}});
    Expect("DocumentComplete top " + FileUri(PageFile("test.html")));

    ClickDownload(server.Url("/moban/a.docx"));
    // The free name puts " (1)" before the extension.
    std::string saved = folder_ + "/合同 (1).docx";
    ASSERT_TRUE(WaitFor([&] { return testsupport::ReadBytes(saved).size() == body.size(); }, 30s))
        << Join(Files());
    EXPECT_EQ(testsupport::ReadBytes(folder_ + "/合同.docx").size(), 4u) << "never overwritten";
    // Exactly the two files, in ls order: the new one and the untouched one.
    EXPECT_EQ(Files(), (std::vector<std::string>{"合同 (1).docx", "合同.docx"}))
        << "no temporary file is left";

    // The bar along the bottom of the page, in the title band's colour.
    std::optional<Image> shot;
    // The bar is checked 3 pixels in from the page's bottom-left corner, whose height is 544.
    ASSERT_TRUE(WaitFor(
        [&] {
            shot = Screenshot(OutDir() + "/download-done.png");
            return shot && Near(shot->At(kViewLeft + 3, kViewTop + 544 - 3), kBand);
        },
        20s));
    // "打开" follows the file's name; a click opens the file.
    ClickAt(kViewLeft + 12 + 5, kViewTop + 544 - 15);
    EXPECT_FALSE(WaitFor([&] { return testsupport::Exists(opened_); }, 2s)) << "the name is no link";
    bool opened = false;
    // Scans along the bar from page x 100 to 700 in 12-pixel steps, with up to 50 clicks, giving
    // each click 300 ms to start the opener.
    for (int x = 100; x < 700 && !opened; x += 12) {
        ClickAt(kViewLeft + x, kViewTop + 544 - 15);
        opened = WaitFor([&] { return testsupport::Exists(opened_); }, 300ms);
    }
    ASSERT_TRUE(opened) << "no link opened anything";
    std::ifstream f(opened_);
    std::string line;
    std::getline(f, line);
    // Either the saved file's URI, with the name percent-encoded and the space written as %20, or
    // the download folder's URI is accepted.
    EXPECT_TRUE(line == "file://" + folder_ + "/%E5%90%88%E5%90%8C%20(1).docx" ||
                line == "file://" + folder_)
        << line;
}

TEST_F(DownloadE2E, DownloadsCutShortOrStalledFailVisiblyAndLeaveNothing) {
    testsupport::LoopbackHttpServer server;
    server.Serve(
        "/moban/cut.docx",
        Attachment(testsupport::HttpReply::Truncated(std::string(5000, 'c'), 100000), "cut.docx"));
    server.Serve("/moban/stalled.docx",
                 Attachment(testsupport::HttpReply::Stalled(std::string(5000, 's'), 100000),
                            "stalled.docx"));
    Start(PageFile("test.html"));
    Expect("DocumentComplete top " + FileUri(PageFile("test.html")));

    ClickDownload(server.Url("/moban/cut.docx"));
    // The first request has arrived. The extra two seconds let the cut-short transfer end before
    // the folder is checked.
    ASSERT_TRUE(server.WaitForRequests(1));
    std::this_thread::sleep_for(2s);
    EXPECT_TRUE(WaitFor([&] { return Files().empty(); }, 20s)) << Join(Files());
    auto shot = Screenshot(OutDir() + "/download-cut.png");
    ASSERT_TRUE(shot);
    // The bar also shows after a failed download.
    EXPECT_TRUE(Near(shot->At(kViewLeft + 3, kViewTop + 544 - 3), kBand)) << "the bar shows";

    ClickDownload(server.Url("/moban/stalled.docx"));
    ASSERT_TRUE(server.WaitForRequests(2));
    // Running: only temporary files exist.
    bool running = WaitFor(
        [&] {
            auto f = Files();
            bool partial = !f.empty();
            for (const auto& name : f) {
                partial = partial && name.rfind("stalled.docx.", 0) == 0;
            }
            return partial;
        },
        10s);
    Screenshot(OutDir() + "/download-running.png");
    EXPECT_TRUE(running) << Join(Files());
    // Given up after 30 seconds without data: nothing is left.
    EXPECT_TRUE(WaitFor([&] { return Files().empty(); }, 60s)) << Join(Files());
    Screenshot(OutDir() + "/download-stalled.png");
    // A reply shows the app still takes commands after the stalled download.
    Ask("complete", "complete");  // still answering
}

}  // namespace

namespace {

// Every Ask and Expect here uses 20 seconds instead of the default 60, so an app stuck on the page
// fails sooner.
TEST_F(BrowserE2E, APageThatThrowsAndLoopsForeverLeavesTheProgramResponsive) {
    Start(PageFile("hang.html"));
    // The page's script never ends; the program answers all the same.
    EXPECT_EQ(Ask("complete", "complete", 20s), "complete 0");
    EXPECT_EQ(Ask("show 0", "shown", 20s), "shown 0");
    EXPECT_EQ(Ask("show 1", "shown", 20s), "shown 1");
    std::string missing = testsupport::MakeDir("hang") + "/missing.html";
    size_t from = app_->LineCount();
    Ask("navigate " + missing, "navigate", 20s);
    // Navigation away from the hanging page still reports its error.
    Expect("NavigateError " + missing + " -2146697211", from, 20s);
    // TearDown ends the program: it must exit.
}

}  // namespace
