/*
 * Tests CUpdateDlg, the modal dialog that offers a pending version and its description, by running
 * it headless through RunModal with a callback that inspects the window and then closes it. Before
 * each test the fixture takes the shared updater object, saves its version and description,
 * deletes the updater file and its args file, and sets NeedUpdate=1 in the status file. TearDown
 * restores the saved values. PlaceUpdaterScript writes a shell script at the updater path that
 * saves its arguments, so a test can tell whether the dialog launched it and with what arguments.
 * The checks cover layout, pixels, list contents, every way of closing, and dragging by the title
 * band.
 */
#include "update/UpdateDlg.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TestEnv.h"
#include "base/AppPaths.h"
#include "base/Globals.h"
#include "tests/support/SkinnedDialog.h"
#include "skin/SomBitmap.h"
#include "update/BriskoUpdater.h"

using platform::FromUtf8;
using platform::ToUtf8;

namespace {

constexpr int kWidth = 310;
constexpr int kHeight = 170;

// The buffer is sized to the length LB_GETTEXTLEN reports, and LB_GETTEXT fills it with line i.
std::vector<std::u16string> ListLines(HWND list) {
    std::vector<std::u16string> lines;
    const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        std::u16string text(static_cast<size_t>(SendMessageW(list, LB_GETTEXTLEN, i, 0)), u'\0');
        SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text.data()));
        lines.push_back(text);
    }
    return lines;
}

// Gives the child's window rectangle in the parent's client coordinates by mapping the screen RECT
// as two POINTs.
RECT ChildRect(HWND parent, HWND child) {
    RECT r{};
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// The program's folders, the updater object, and an updater script that
// records its arguments.
class UpdateDlgTest : public ::testing::Test {
protected:
    // Done once per suite, before SetUp calls GetUpdater.
    static void SetUpTestSuite() {
        InitGlobals();
        InitAppPaths();
    }
    void SetUp() override {
        updater_ = GetUpdater();
        savedVersion_ = updater_->m_newVersion;
        savedInfo_ = updater_->m_updateInfo;
        // With both files removed, a test that places no script has no updater to run, and a
        // leftover .args cannot satisfy WaitForArgs.
        remove(Exe().c_str());
        remove(Args().c_str());
        // NeedUpdate=1 is the starting state; tests read it back to see whether the dialog cleared
        // it.
        WritePrivateProfileStringW(u"Update", u"NeedUpdate", u"1", updater_->m_statusFile);
    }
    void TearDown() override {
        updater_->m_newVersion = savedVersion_;
        updater_->m_updateInfo = savedInfo_;
    }

    std::string Exe() { return ToUtf8(updater_->m_updaterPath); }
    std::string Args() { return Exe() + ".args"; }
    void PlaceUpdaterScript() {
        // "$0.args" is the script's own path plus ".args", the same file Args() names.
        testsupport::WriteText(Exe(), "#!/bin/sh\necho \"$@\" > \"$0.args\"\n");
        chmod(Exe().c_str(), 0700);
    }
    std::string Status(const char16_t* key) {
        WCHAR value[64] = {};
        GetPrivateProfileStringW(u"Update", key, u"<missing>", value, 64, updater_->m_statusFile);
        return ToUtf8(value);
    }
    std::string WaitForArgs() {
        // Polls up to 3000 times at 10 ms, about 30 seconds, because the script runs as a separate
        // process and writes later. If nothing arrives it returns empty text.
        for (int i = 0; i < 3000 && testsupport::ReadBytes(Args()).empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const auto bytes = testsupport::ReadBytes(Args());
        return std::string(bytes.begin(), bytes.end());
    }
    // Sets what the dialog reads from the shared updater; TearDown puts the saved values back.
    void Offer(const char16_t* version, const std::u16string& info) {
        updater_->m_newVersion = version;
        updater_->m_updateInfo = info;
    }

    CBriskoUpdater* updater_ = nullptr;
    std::u16string savedVersion_;
    std::u16string savedInfo_;
};

TEST_F(UpdateDlgTest,
       ADescriptionShowsHeadingSortedListAndBothButtonsAndTheUpdateButtonRunsTheUpdater) {
    PlaceUpdaterScript();
    // "b|a" splits into two pieces that the list must show sorted as a, b.
    Offer(u"1.0.0.2", u"b|a");
    CUpdateDlg dlg;
    INT_PTR result = testsupport::RunModal(dlg, [&](HWND hwnd) {
        const RECT w = testsupport::WindowRect(hwnd);
        EXPECT_EQ(w.right - w.left, kWidth);
        EXPECT_EQ(w.bottom - w.top, kHeight);
        const POINT centred = testsupport::CentredInWorkArea(kWidth, kHeight);
        EXPECT_EQ(w.left, centred.x);
        EXPECT_EQ(w.top, centred.y);

        // The close button fills the 32×22 top-right corner, both as the skinned control and as
        // m_rcClose.
        EXPECT_EQ(dlg.m_btnClose.GetRect(), testsupport::Rect(278, 0, 310, 22));
        EXPECT_EQ(dlg.m_rcClose, testsupport::Rect(278, 0, 310, 22));
        EXPECT_EQ(dlg.m_btnUpdate.GetRect(), testsupport::Rect(132, 139, 196, 165));
        EXPECT_EQ(dlg.m_btnLater.GetRect(), testsupport::Rect(226, 139, 290, 165));
        EXPECT_EQ(dlg.m_btnUpdate.m_text, u"立即升级");
        EXPECT_EQ(dlg.m_btnLater.m_text, u"暂不升级");
        EXPECT_EQ(dlg.m_title.GetRect().left, 5);
        EXPECT_EQ(dlg.m_title.GetRect().top, 8);
        EXPECT_EQ(dlg.m_title.m_markup, u"Tavrel升级提醒");
        EXPECT_EQ(dlg.m_title.m_hFont, g_somFonts[5]);
        EXPECT_EQ(dlg.m_message.GetRect().left, 5);
        EXPECT_EQ(dlg.m_message.GetRect().top, 40);
        EXPECT_EQ(dlg.m_message.m_markup, u"1.0.0.2 版本升级描述:");
        EXPECT_EQ(dlg.m_message.m_hFont, g_somFonts[5]);
        // All three buttons must be visible and enabled.
        for (CSomWnd* b :
             {static_cast<CSomWnd*>(&dlg.m_btnClose), static_cast<CSomWnd*>(&dlg.m_btnUpdate),
              static_cast<CSomWnd*>(&dlg.m_btnLater)}) {
            EXPECT_EQ(b->GetStyle() & (SWS_VISIBLE | SWS_DISABLED), SWS_VISIBLE);
        }

        // The list box of the template, 3,37 200 × 47 dialog units, sorted.
        HWND list = GetDlgItem(hwnd, IDC_UPDATE_LIST);
        ASSERT_EQ(dlg.m_hList, list);
        ASSERT_NE(list, nullptr);
        EXPECT_TRUE(IsWindowVisible(list));
        EXPECT_EQ(ChildRect(hwnd, list), testsupport::Rect(5, 60, 305, 136));
        EXPECT_EQ(ListLines(list), (std::vector<std::u16string>{u"a", u"b"}));

        // Checks that the skinned background fills the 310×170 window at the given sample points.
        testsupport::ExpectSkinnedBackground(hwnd, kWidth, kHeight, {200, 20}, {300, 45});
        EXPECT_TRUE(
            testsupport::AnyPixel(hwnd, testsupport::Rect(5, 8, 120, 28), testsupport::kWhite))
            << "the white title on the band";
        EXPECT_FALSE(
            testsupport::AnyPixel(hwnd, testsupport::Rect(5, 40, 150, 58), testsupport::kWhite));
        EXPECT_TRUE(testsupport::AnyPixel(hwnd, testsupport::Rect(5, 40, 150, 58), RGB(0, 0, 0)))
            << "the black heading on the body";

        // Update ends the dialog with IDOK, runs the script with "/S {/run=manualUpdate}", and
        // sets NeedUpdate to 0.
        testsupport::ClickCentre(hwnd, dlg.m_btnUpdate.GetRect());
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(WaitForArgs(), "/S {/run=manualUpdate}\n");
    EXPECT_EQ(Status(u"NeedUpdate"), "0");
    EXPECT_EQ(updater_->m_updateInfo, u"b|a") << "the updater's own text is left as it was";
}

// With no updater file, Update still returns IDOK and still clears NeedUpdate.
TEST_F(UpdateDlgTest, TheUpdateButtonWithoutAnUpdaterClosesWithOneAndClearsThePendingUpdate) {
    Offer(u"2.0", u"x");
    CUpdateDlg dlg;
    INT_PTR result = testsupport::RunModal(
        dlg, [&](HWND hwnd) { testsupport::ClickCentre(hwnd, dlg.m_btnUpdate.GetRect()); });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(Status(u"NeedUpdate"), "0");
}

// A named way of dismissing the dialog without choosing Update.
struct CloseWay {
    const char* name;
    void (*close)(CUpdateDlg& dlg, HWND hwnd);
};

void PrintTo(const CloseWay& c, std::ostream* os) {
    *os << c.name;
}

class UpdateDlgClose : public UpdateDlgTest, public ::testing::WithParamInterface<CloseWay> {};

// Every close way must return IDCANCEL and leave NeedUpdate at 1. With no args file, the script
// was never run.
TEST_P(UpdateDlgClose, EndsWithTwoAndStartsNothing) {
    PlaceUpdaterScript();
    Offer(u"2.0", u"one|two");
    CUpdateDlg dlg;
    INT_PTR result = testsupport::RunModal(dlg, [&](HWND hwnd) { GetParam().close(dlg, hwnd); });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(Status(u"NeedUpdate"), "1");
    EXPECT_FALSE(testsupport::Exists(Args()));
}

INSTANTIATE_TEST_SUITE_P(
    Ways, UpdateDlgClose,
    ::testing::Values(
        CloseWay{
            "LaterButton",
            [](CUpdateDlg& d, HWND h) { testsupport::ClickCentre(h, d.m_btnLater.GetRect()); }},
        CloseWay{
            "CloseButton",
            [](CUpdateDlg& d, HWND h) { testsupport::ClickCentre(h, d.m_btnClose.GetRect()); }},
        CloseWay{"Escape", [](CUpdateDlg&, HWND) { testsupport::headless::KeyPress(VK_ESCAPE); }},
        CloseWay{"SystemClose",
                 [](CUpdateDlg&, HWND h) { testsupport::headless::RequestClose(h); }}),
    [](const auto& info) { return std::string(info.param.name); });

// A description with no non-empty piece (empty, one separator or three) switches the dialog to its
// other state. The list and Later are hidden, Update is disabled as well as hidden, and the
// message moves to 85,70.
TEST_F(UpdateDlgTest, NoDescriptionLeavesOnlyTheMessageAndTheCloseButtonAndEnterStartsNothing) {
    PlaceUpdaterScript();
    for (const char16_t* info : {u"", u"|", u"|||"}) {
        SCOPED_TRACE(ToUtf8(info));
        Offer(u"9.9", info);
        CUpdateDlg dlg;
        INT_PTR result = testsupport::RunModal(dlg, [&](HWND hwnd) {
            EXPECT_FALSE(IsWindowVisible(GetDlgItem(hwnd, IDC_UPDATE_LIST)));
            EXPECT_EQ(dlg.m_btnClose.GetStyle() & SWS_VISIBLE, SWS_VISIBLE);
            EXPECT_EQ(dlg.m_btnUpdate.GetStyle() & (SWS_VISIBLE | SWS_DISABLED), SWS_DISABLED);
            EXPECT_EQ(dlg.m_btnLater.GetStyle() & SWS_VISIBLE, 0u);
            EXPECT_EQ(dlg.m_message.m_markup, u"已经是最新版本");
            EXPECT_EQ(dlg.m_message.GetRect().left, 85);
            EXPECT_EQ(dlg.m_message.GetRect().top, 70);
            // Where the hidden controls were, only the body shows.
            EXPECT_FALSE(
                testsupport::AnyPixel(hwnd, testsupport::Rect(132, 139, 290, 165), RGB(0, 0, 0)));
            EXPECT_EQ(testsupport::Pixel(hwnd, 20, 120), testsupport::kBody);
            EXPECT_TRUE(
                testsupport::AnyPixel(hwnd, testsupport::Rect(85, 70, 200, 90), RGB(0, 0, 0)));
            // Enter sends the update command, which has nothing to start here.
            SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
        });
        // The command reaches a disabled Update, so the dialog still ends with IDCANCEL and the
        // status is left at 1.
        EXPECT_EQ(result, IDCANCEL);
        EXPECT_EQ(Status(u"NeedUpdate"), "1");
        EXPECT_FALSE(testsupport::Exists(Args()));
    }
}

// Only non-empty pieces are listed, in sorted order, with duplicates kept: "c|b|a|b" gives a, b,
// b, c.
TEST_F(UpdateDlgTest, TheListHoldsExactlyTheNonEmptyPiecesInSortedOrder) {
    struct Case {
        std::u16string info;
        std::vector<std::u16string> lines;
    };
    std::vector<Case> cases = {
        {u"b|a", {u"a", u"b"}},
        {u"||x|||y||", {u"x", u"y"}},
        {u"单行", {u"单行"}},
        {u"c|b|a|b", {u"a", u"b", u"b", u"c"}},
    };
    // Thousands of separators, most pieces empty, lines given in reverse order.
    Case big;
    // Builds "|||2999|||2998...|||0000" and then 5000 separators, so sorting must fully reverse
    // 3000 pieces. Zero padding makes text order equal numeric order; for example, i=7 gives
    // "0007".
    for (int i = 2999; i >= 0; --i) {
        std::string n = std::to_string(i);
        big.info += u"|||" + FromUtf8(std::string(4 - n.size(), '0') + n);
    }
    big.info += std::u16string(5000, u'|');
    for (int i = 0; i < 3000; ++i) {
        std::string n = std::to_string(i);
        big.lines.push_back(FromUtf8(std::string(4 - n.size(), '0') + n));
    }
    cases.push_back(big);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines.size());
        Offer(u"1.1", c.info);
        // Showing the same description twice checks that opening the dialog leaves m_updateInfo
        // unchanged, which is confirmed after the loop.
        for (int showing = 0; showing < 2; ++showing) {
            CUpdateDlg dlg;
            INT_PTR result = testsupport::RunModal(dlg, [&](HWND hwnd) {
                EXPECT_EQ(ListLines(GetDlgItem(hwnd, IDC_UPDATE_LIST)), c.lines);
                EXPECT_EQ(dlg.m_btnUpdate.GetStyle() & SWS_VISIBLE, SWS_VISIBLE);
                // Posted rather than sent, so the modal loop handles the close after the callback
                // returns.
                PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
            });
            EXPECT_EQ(result, IDCANCEL);
        }
        EXPECT_EQ(updater_->m_updateInfo, c.info);
    }
}

// Rows above y=35 answer HTCAPTION, except inside the close button (x from 278), which answers
// HTCLIENT; x=277 is still caption.
TEST_F(UpdateDlgTest, TheTitleBandDragsExceptOnTheCloseButton) {
    Offer(u"2.0", u"x");
    CUpdateDlg dlg;
    testsupport::RunModal(dlg, [&](HWND hwnd) {
        EXPECT_EQ(testsupport::HitTest(hwnd, 100, 20), HTCAPTION);
        EXPECT_EQ(testsupport::HitTest(hwnd, 1, 34), HTCAPTION);
        EXPECT_EQ(testsupport::HitTest(hwnd, 100, 35), HTCLIENT);
        EXPECT_EQ(testsupport::HitTest(hwnd, 100, 40), HTCLIENT);
        EXPECT_EQ(testsupport::HitTest(hwnd, 290, 10), HTCLIENT);
        EXPECT_EQ(testsupport::HitTest(hwnd, 277, 10), HTCAPTION);
        // Screen points left of the screen edge are signed.
        SetWindowPos(hwnd, nullptr, -300, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        EXPECT_EQ(testsupport::HitTest(hwnd, 290, 10), HTCLIENT);
        EXPECT_EQ(testsupport::HitTest(hwnd, 100, 10), HTCAPTION);

        // A drag starting in the band takes the hover look off the buttons.
        SetWindowPos(hwnd, nullptr, 100, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        const RECT later = dlg.m_btnLater.GetRect();
        POINT over = testsupport::ToScreen(hwnd, later.left + 5, later.top + 5);
        testsupport::headless::MouseMove(over.x, over.y);
        MSG msg;
        // Drains the queue so the mouse move reaches the dialog and sets Later as the hover
        // window.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&msg);
        }
        EXPECT_EQ(dlg.GetHoverWnd(), &dlg.m_btnLater);
        // The caption hit test itself is what clears the hover.
        EXPECT_EQ(testsupport::HitTest(hwnd, 100, 20), HTCAPTION);
        EXPECT_EQ(dlg.GetHoverWnd(), nullptr);
        PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
    });
}

// Splitting is on '|', and empty pieces are dropped: 100000 separators give nothing, and the space
// inside "b c" is kept.
TEST(UpdateInfoSplit, DropsEmptyPieces) {
    EXPECT_TRUE(CUpdateDlg::SplitUpdateInfo(u"").empty());
    EXPECT_TRUE(CUpdateDlg::SplitUpdateInfo(std::u16string(100000, u'|')).empty());
    EXPECT_EQ(CUpdateDlg::SplitUpdateInfo(u"|a||b c|"),
              (std::vector<std::u16string>{u"a", u"b c"}));
}

}  // namespace
