// The program's two menus as the main window and the tray load them.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/api/win.h"
#include "platform/backend/headless/Headless.h"

namespace {

using Items = std::vector<std::pair<UINT, std::u16string>>;

// The items of the menu resource's pop-up, as the backend is handed them.
Items ShownItems(WORD menuId) {
    HMENU menu = LoadMenuW(nullptr, MAKEINTRESOURCEW(menuId));
    EXPECT_NE(menu, nullptr);
    HMENU popup = GetSubMenu(menu, 0);
    EXPECT_NE(popup, nullptr);
    // Choice 0 closes the menu with nothing chosen, so only the items handed to the backend are
    // recorded.
    platform::headless::ScriptMenuChoice(0);
    // TPM_RETURNCMD returns the choice instead of posting WM_COMMAND, and no owner window is
    // given.
    TrackPopupMenu(popup, TPM_RETURNCMD | TPM_RIGHTBUTTON, 10, 10, 0, nullptr, nullptr);
    // The items are read from LastMenu after DestroyMenu, so the backend's record outlives the
    // menu.
    DestroyMenu(menu);
    Items items;
    for (const auto& item : platform::headless::LastMenu()) {
        // Both menus are flat: no separators, check marks or sub-menus, only pairs of id and text.
        EXPECT_FALSE(item.separator);
        EXPECT_FALSE(item.checked);
        EXPECT_TRUE(item.submenu.empty());
        items.emplace_back(item.id, item.text);
    }
    return items;
}

TEST(Menus, TheMainMenuHoldsItsFiveCommandsInOrder) {
    EXPECT_EQ(ShownItems(113), (Items{{40007, u"设置"},
                                      {40008, u"检查更新"},
                                      {40009, u"论坛求助"},
                                      {40010, u"进入官网"},
                                      {40011, u"关于我们"}}));
}

TEST(Menus, TheTrayMenuHoldsItsFiveCommandsInOrder) {
    // In the tray menu the ids skip 40018.
    EXPECT_EQ(ShownItems(114), (Items{{40016, u"设置"},
                                      {40017, u"检查更新"},
                                      {40019, u"进入官网"},
                                      {40020, u"打开Tavrel"},
                                      {40021, u"退出"}}));
}

TEST(Menus, TheChosenIdComesBackAndNothingIsSent) {
    HMENU menu = LoadMenuW(nullptr, MAKEINTRESOURCEW(114));
    ASSERT_NE(menu, nullptr);
    // With TPM_RETURNCMD the scripted choice comes back as the return value, and a dismissal comes
    // back as 0.
    platform::headless::ScriptMenuChoice(40021);
    EXPECT_EQ(TrackPopupMenu(GetSubMenu(menu, 0), TPM_RETURNCMD | TPM_RIGHTBUTTON, 10, 10, 0,
                             nullptr, nullptr),
              40021);
    platform::headless::ScriptMenuChoice(0);
    EXPECT_EQ(TrackPopupMenu(GetSubMenu(menu, 0), TPM_RETURNCMD | TPM_RIGHTBUTTON, 10, 10, 0,
                             nullptr, nullptr),
              0);
    MSG msg;
    // Neither call leaves a WM_COMMAND in the queue, because the choice is returned rather than
    // sent.
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_COMMAND, WM_COMMAND, PM_REMOVE));
    DestroyMenu(menu);
}

}  // namespace
