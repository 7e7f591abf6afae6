/*
 * Drives the settings dialog modally on the test platform. RunModal shows the dialog and hands the
 * live window to a callback, which checks layout, drawing and the auto-start box and then closes
 * the dialog by a click, a key or a posted command. The test then checks the returned result and
 * IsAutoRun. The fixture isolates the config folders, so whether the autostart entry exists
 * depends on the dialog alone. A parameter table covers combinations of initial state, toggling
 * and closing; in every row, only the OK button and Enter apply the box's state.
 */
#include "settings/PageSettingDlg.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/AppPaths.h"
#include "base/Globals.h"
#include "tests/support/SkinnedDialog.h"
#include "settings/AutoRun.h"
#include "tests/support/TestEnv.h"

namespace {

// 240 × 113 dialog units of the 8-point dialog font.
constexpr int kWidth = 360;
constexpr int kHeight = 184;

// Each round drains the queue. Repeating it picks up messages posted while earlier ones were
// dispatched, such as those that follow a click, for up to 20 rounds.
void Pump() {
    MSG msg;
    for (int i = 0; i < 20; ++i) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}

// Private machine and user folders, so the auto-start entry is ours alone.
class PageSettingDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        static int n = 0;
        const std::string base = testsupport::MakeDir("settingdlg" + std::to_string(++n));
        systemDirs_ = base + "/etc-xdg";
        setenv("XDG_CONFIG_DIRS", systemDirs_.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (base + "/config").c_str(), 1);
        InitGlobals();
        platform::CopyToBuffer(AppPaths.szModuleFolder, MAX_PATH, u"/opt/tavrel");
    }
    std::string EntryPath() const { return systemDirs_ + "/autostart/AppTavrel.desktop"; }
    std::string Entry() const {
        const auto bytes = testsupport::ReadBytes(EntryPath());
        return {bytes.begin(), bytes.end()};
    }

    std::string systemDirs_;
};

TEST_F(PageSettingDlgTest, LaysOutTitleBoxAndButtonsFromTheTemplateSize) {
    CPageSettingDlg dlg;
    INT_PTR result = testsupport::RunModal(dlg, [&](HWND hwnd) {
        const RECT w = testsupport::WindowRect(hwnd);
        EXPECT_EQ(w.right - w.left, kWidth);
        EXPECT_EQ(w.bottom - w.top, kHeight);
        const POINT centred = testsupport::CentredInWorkArea(kWidth, kHeight);
        EXPECT_EQ(w.left, centred.x);
        EXPECT_EQ(w.top, centred.y);

        // The close button fills the top-right 32 × 22 corner.
        EXPECT_EQ(dlg.m_btnClose.GetRect(), testsupport::Rect(328, 0, 360, 22));
        EXPECT_EQ(dlg.m_rcClose, testsupport::Rect(328, 0, 360, 22));
        // Both buttons are 64 × 26. The gap between them and the gap to the right edge are both 10
        // pixels (276 + 10 = 286, 350 + 10 = 360).
        EXPECT_EQ(dlg.m_btnOk.GetRect(), testsupport::Rect(212, 143, 276, 169));
        EXPECT_EQ(dlg.m_btnCancel.GetRect(), testsupport::Rect(286, 143, 350, 169));
        EXPECT_EQ(dlg.m_btnOk.m_text, u"确定");
        EXPECT_EQ(dlg.m_btnCancel.m_text, u"取消");
        EXPECT_EQ(dlg.m_btnOk.GetId(), IDOK);
        EXPECT_EQ(dlg.m_btnCancel.GetId(), IDCANCEL);
        // The close button sends IDCANCEL as well, so it ends the dialog the same way Cancel does.
        EXPECT_EQ(dlg.m_btnClose.GetId(), IDCANCEL);
        EXPECT_EQ(dlg.m_title.GetRect().left, 5);
        EXPECT_EQ(dlg.m_title.GetRect().top, 8);
        EXPECT_EQ(dlg.m_title.m_markup, u"设置");
        EXPECT_EQ(dlg.m_title.m_hFont, g_somFonts[5]);

        const std::u16string label = u"开机后自动运行Tavrel";
        EXPECT_EQ(dlg.m_chkAutoRun.m_label, label);
        EXPECT_EQ(dlg.m_chkAutoRun.GetId(), IDC_CHECK_AUTORUN);
        SIZE size{};
        const int labelWidth =
            MeasureText(g_somFonts[2], label.c_str(), static_cast<int>(label.size()), &size);
        // The box rect spans a 13-pixel check image, a 5-pixel gap and the label, and is as tall
        // as the taller of label and image. For example, a label 90 wide and 17 high gives (20,
        // 75, 128, 92).
        EXPECT_EQ(dlg.m_chkAutoRun.GetRect(), testsupport::Rect(20, 75, 20 + 13 + 5 + labelWidth,
                                                                75 + std::max<int>(size.cy, 13)));
        EXPECT_FALSE(dlg.m_chkAutoRun.GetCheck());

        testsupport::ExpectSkinnedBackground(hwnd, kWidth, kHeight, {200, 20}, {200, 60});
        EXPECT_TRUE(
            testsupport::AnyPixel(hwnd, testsupport::Rect(5, 8, 40, 28), testsupport::kWhite));
        EXPECT_TRUE(testsupport::AnyPixel(hwnd, dlg.m_chkAutoRun.GetRect(), RGB(0, 0, 0)))
            << "the label in black";

        testsupport::ClickCentre(hwnd, dlg.m_btnCancel.GetRect());
    });
    // Cancel leaves auto-start off and creates no entry file.
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_FALSE(IsAutoRun());
    EXPECT_FALSE(testsupport::Exists(EntryPath())) << "cancel writes nothing";
}

enum class Close { OkButton, Enter, CancelButton, CloseButton, Escape };

// One table row: whether auto-start is on before the dialog opens, whether the box is clicked, how
// the dialog is closed, the result RunModal must return, and the state expected afterwards.
struct SettingCase {
    const char* name;
    bool registered;
    bool toggleBox;
    Close close;
    INT_PTR result;
    bool registeredAfter;
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const SettingCase& c, std::ostream* os) {
    *os << c.name;
}

class PageSettingDlgCase : public PageSettingDlgTest,
                           public ::testing::WithParamInterface<SettingCase> {};

TEST_P(PageSettingDlgCase, TheBoxShowsTheStateAndOnlyOkAppliesIt) {
    const SettingCase& c = GetParam();
    if (c.registered) {
        // Switching on before the dialog exists makes the box start ticked.
        ASSERT_TRUE(SetAutoRun(true, false));
        ASSERT_TRUE(IsAutoRun());
    }
    CPageSettingDlg dlg;
    INT_PTR result = testsupport::RunModal(dlg, [&](HWND hwnd) {
        EXPECT_EQ(dlg.m_chkAutoRun.GetCheck() != FALSE, c.registered);
        if (c.toggleBox) {
            // (26, 81) is 6 pixels in from the rect's top-left corner (20, 75), inside its first
            // 13 × 13 pixels, so the click toggles the box. Pump lets the resulting messages run
            // before the box is read.
            testsupport::Click(hwnd, 26, 81);
            Pump();
            EXPECT_EQ(dlg.m_chkAutoRun.GetCheck() != FALSE, !c.registered);
            EXPECT_EQ(IsAutoRun(), c.registered) << "the box alone changes nothing";
            EXPECT_TRUE(IsWindow(hwnd));
        }
        switch (c.close) {
            case Close::OkButton:
                testsupport::ClickCentre(hwnd, dlg.m_btnOk.GetRect());
                break;
            case Close::Enter:
                testsupport::headless::KeyPress(VK_RETURN);
                break;
            case Close::CancelButton:
                testsupport::ClickCentre(hwnd, dlg.m_btnCancel.GetRect());
                break;
            case Close::CloseButton:
                testsupport::ClickCentre(hwnd, dlg.m_btnClose.GetRect());
                break;
            case Close::Escape:
                testsupport::headless::KeyPress(VK_ESCAPE);
                break;
        }
    });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(IsAutoRun(), c.registeredAfter);
}

// The lambda names each instance after its row, e.g. Cases/PageSettingDlgCase.OnClearedOk.
INSTANTIATE_TEST_SUITE_P(
    Cases, PageSettingDlgCase,
    ::testing::Values(SettingCase{"OnUntouchedOk", true, false, Close::OkButton, IDOK, true},
                      SettingCase{"OnClearedOk", true, true, Close::OkButton, IDOK, false},
                      SettingCase{"OnClearedEnter", true, true, Close::Enter, IDOK, false},
                      SettingCase{"OnClearedCancel", true, true, Close::CancelButton, IDCANCEL,
                                  true},
                      SettingCase{"OnClearedClose", true, true, Close::CloseButton, IDCANCEL, true},
                      SettingCase{"OnClearedEscape", true, true, Close::Escape, IDCANCEL, true},
                      SettingCase{"OffTickedOk", false, true, Close::OkButton, IDOK, true},
                      SettingCase{"OffTickedEscape", false, true, Close::Escape, IDCANCEL, false},
                      SettingCase{"OffUntouchedOk", false, false, Close::OkButton, IDOK, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PageSettingDlgTest, OkWithTheBoxTickedWritesAStaleRegistrationAfresh) {
    ASSERT_TRUE(SetAutoRun(true, false));
    const std::string modulePath = platform::ToUtf8(GetModulePath());
    std::string entry = Entry();
    const size_t at = entry.find(modulePath);
    ASSERT_NE(at, std::string::npos);
    // Points the entry at another program while IsAutoRun still reports on, so the box opens
    // ticked. OK must then rewrite the entry with the current module path even though the box was
    // never changed.
    entry.replace(at, modulePath.size(), "/old/place/AppTavrel");
    testsupport::WriteText(EntryPath(), entry);
    ASSERT_TRUE(IsAutoRun());

    CPageSettingDlg dlg;
    INT_PTR result = testsupport::RunModal(dlg, [&](HWND hwnd) {
        EXPECT_TRUE(dlg.m_chkAutoRun.GetCheck());
        testsupport::ClickCentre(hwnd, dlg.m_btnOk.GetRect());
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_NE(Entry().find(modulePath), std::string::npos);
    EXPECT_EQ(Entry().find("/old/place"), std::string::npos);
}

TEST_F(PageSettingDlgTest, TheBoxClickReachesTheDialogAsItsCommand) {
    CPageSettingDlg dlg;
    testsupport::RunModal(dlg, [&](HWND hwnd) {
        // The command of the box is ignored; the box itself toggles.
        SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDC_CHECK_AUTORUN, 0), 0);
        EXPECT_TRUE(IsWindow(hwnd));
        // The command sent directly neither closed the dialog nor ticked the box.
        EXPECT_FALSE(dlg.m_chkAutoRun.GetCheck());
        testsupport::Click(hwnd, 26, 81);
        Pump();
        EXPECT_TRUE(dlg.m_chkAutoRun.GetCheck());
        EXPECT_FALSE(IsAutoRun());
        // The posted IDCANCEL ends the modal loop once the callback returns, without clicking any
        // control.
        PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
    });
    EXPECT_FALSE(IsAutoRun());
}

TEST_F(PageSettingDlgTest, TheTitleBandDragsExceptOnTheCloseButton) {
    CPageSettingDlg dlg;
    testsupport::RunModal(dlg, [&](HWND hwnd) {
        // (327, 5) lies just left of the close button, whose rect starts at x 328, so it still
        // drags. (340, 10) is inside the button and is client. At x 100, y 20 is in the band and y
        // 35 is already below it.
        EXPECT_EQ(testsupport::HitTest(hwnd, 100, 20), HTCAPTION);
        EXPECT_EQ(testsupport::HitTest(hwnd, 327, 5), HTCAPTION);
        EXPECT_EQ(testsupport::HitTest(hwnd, 340, 10), HTCLIENT);
        EXPECT_EQ(testsupport::HitTest(hwnd, 100, 35), HTCLIENT);
        EXPECT_EQ(testsupport::HitTest(hwnd, 30, 80), HTCLIENT);
        PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
    });
}

}  // namespace
