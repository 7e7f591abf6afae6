/*
 * Loads dialog resources from the running test binary, decodes each with platform::dialog::Decode,
 * and checks their frame, font and controls. ProgramTemplate follows the find, load and lock chain
 * and returns nullopt if any step fails, so each test asserts presence before dereferencing.
 * ExpectSkinnedDialog holds the header fields that all three templates share, leaving the size and
 * the controls to each test.
 */
#include <gtest/gtest.h>

#include "platform/api/win.h"
#include "platform/user/DialogTemplate.h"

namespace {

std::optional<platform::dialog::DialogTemplate> ProgramTemplate(WORD id) {
    HRSRC res = FindResourceW(nullptr, MAKEINTRESOURCEW(id), RT_DIALOG);
    HGLOBAL data = res ? LoadResource(nullptr, res) : nullptr;
    const void* bytes = data ? LockResource(data) : nullptr;
    if (!bytes) {
        return std::nullopt;
    }
    // Decode receives both the locked bytes and the resource's length as reported by
    // SizeofResource.
    return platform::dialog::Decode(static_cast<const BYTE*>(bytes), SizeofResource(nullptr, res));
}

void ExpectSkinnedDialog(const platform::dialog::DialogTemplate& t, short cx, short cy) {
    EXPECT_EQ(t.style, 0x80080048u);
    EXPECT_EQ(t.exStyle, 0u);
    EXPECT_EQ(t.cx, cx);
    EXPECT_EQ(t.cy, cy);
    EXPECT_EQ(t.face, u"MS Shell Dlg");
    EXPECT_EQ(t.pointSize, 8);
    EXPECT_EQ(t.weight, 400);
    EXPECT_EQ(t.charset, 1);
    EXPECT_TRUE(t.title.empty());
    EXPECT_TRUE(t.className.empty());
}

TEST(DialogTemplates, TheMainWindowTemplateIsAnEmptyPopUp) {
    auto t = ProgramTemplate(101);
    ASSERT_TRUE(t);
    ExpectSkinnedDialog(*t, 316, 183);
    EXPECT_TRUE(t->controls.empty());
}

TEST(DialogTemplates, TheAboutAndSettingsTemplateIsAnEmptyPopUp) {
    auto t = ProgramTemplate(110);
    ASSERT_TRUE(t);
    ExpectSkinnedDialog(*t, 240, 113);
    EXPECT_TRUE(t->controls.empty());
    // UnitsToPixelsX and UnitsToPixelsY turn dialog units into pixels: here 240 by 113 units
    // become 360 by 184 pixels.
    EXPECT_EQ(platform::dialog::UnitsToPixelsX(t->cx), 360);
    EXPECT_EQ(platform::dialog::UnitsToPixelsY(t->cy), 184);
}

TEST(DialogTemplates, TheUpdateTemplateHoldsTheSortedListBox) {
    auto t = ProgramTemplate(109);
    ASSERT_TRUE(t);
    ExpectSkinnedDialog(*t, 298, 127);
    ASSERT_EQ(t->controls.size(), 1u);
    const auto& list = t->controls[0];
    EXPECT_EQ(list.className, u"ListBox");
    EXPECT_EQ(list.id, 1001u);
    EXPECT_EQ(list.style, 0x50210103u);
    EXPECT_EQ(list.exStyle, 0u);
    EXPECT_EQ(list.x, 3);
    EXPECT_EQ(list.y, 37);
    EXPECT_EQ(list.cx, 200);
    EXPECT_EQ(list.cy, 47);
}

}  // namespace
