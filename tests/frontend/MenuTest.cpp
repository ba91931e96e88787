// The menu framework on its own: focus, links, requests, the cursor, clearing, and the error a
// failing callback becomes. Menus here read a binding table of their own.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/GameException.h"
#include "core/Globals.h"
#include "frontend/Menu.h"
#include "graphics/GraphicsManager.h"
#include "input/BindingTargets.h"
#include "input/KeyConfiguration.h"
#include "input/KeyState.h"

namespace {

// An axis whose four direction states the test writes.
class FakeAxis : public Analog {
  public:
    FakeAxis() : Analog(nullptr) {}
    // Does nothing, so a direction state written by the test stays as it is until the test writes
    // another.
    void Update() override {}
};

// The binding table holds pointers into this fixture's slots and axis, so a test feeds input by
// writing plain integers and then driving the menu once. Menus are locals of the test bodies: they
// go before the fixture does, and before TearDown resets the globals.
class MenuTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The menus also read the global keyState and put their sprites in the global
        // graphicsManager, so a cursor position or sprite left by another test would change the
        // results here.
        ResetGlobals();
        // Wiring starts at kAccept; a lower slot written in slots_ would reach no menu through
        // this table, which is why DriveWith can take 0 to mean no key.
        for (int slot = BindingTargets::kAccept; slot < BindingTargets::kSlotCount; ++slot) {
            table_.states[static_cast<size_t>(slot)] = &slots_[static_cast<size_t>(slot)];
        }
        table_.keyboardAxis = &axis_;
    }
    void TearDown() override { ResetGlobals(); }

    // A root menu of n buttons side by side, each 0.2 wide, logging its callbacks.
    void Build(Menu& menu, int n) {
        // The state must be set before the buttons are added, because a new button copies its
        // menu's state. The false keeps the call from going down into submenus.
        menu.SetEnabled(true, false);
        menu.SetVisible(true, false);
        for (int i = 0; i < n; ++i) {
            const std::string name = "B" + std::to_string(i);
            // B0 spans 0.1 to 0.3, B1 0.35 to 0.55 and B2 0.6 to 0.8, with gaps of 0.05; the
            // cursor tests aim at 0.2 and 0.45 for this reason. The buttons are not linked, so a
            // test that moves the focus adds its own links.
            const float left = 0.1f + 0.25f * static_cast<float>(i);
            menu.AddButton(
                name, {0, 0, 1, 1}, left, left + 0.2f, 0.4f, 0.5f, i,
                [this, name](MenuButton&) { log_.push_back("highlight " + name); }, nullptr,
                [this, name](MenuButton&) { log_.push_back("unhighlight " + name); },
                [this, name](MenuButton&) { log_.push_back("accept " + name); }, nullptr, {});
        }
    }

    // One drive with the given slot pressed (0: none), then every slot up again.
    void DriveWith(Menu& menu, int slot = 0) {
        if (slot != 0) {
            slots_[static_cast<size_t>(slot)] = kKeyPressed;
        }
        menu.Drive();
        // Clears the slots but not the axis or the mouse buttons, which a test has to release
        // itself. A drive that throws skips this line.
        slots_.fill(kKeyUp);
    }

    BindingTargets table_;
    // The table points at these elements, so states are changed in place.
    std::array<int32_t, BindingTargets::kSlotCount> slots_{};
    FakeAxis axis_;
    // Callbacks in the order they ran. It keeps growing across drives, so a test clears it when
    // only the later calls matter.
    std::vector<std::string> log_;
};

TEST_F(MenuTest, FirstDriveFocusesTheFirstButton) {
    Menu menu(&table_);
    Build(menu, 3);
    DriveWith(menu);
    EXPECT_EQ(menu.CurrentName(), "B0");
    // The focus and its highlight callback both happen within the one drive.
    EXPECT_EQ(log_, std::vector<std::string>{"highlight B0"});
    EXPECT_TRUE(menu.CurrentButton()->highlighted);
}

TEST_F(MenuTest, LinksMoveTheFocusAndMissingLinksCallTheButtonsHandler) {
    Menu menu(&table_);
    Build(menu, 2);
    auto b0 = menu.buttons.begin();
    auto b1 = std::next(b0);
    // A link goes one way: B1 gets no way back to B0 until it is linked itself.
    b0->second->Link(kLinkRight, b1);
    int leftCalls = 0;
    b0->second->onLeft = [&leftCalls](Menu&) { ++leftCalls; };
    DriveWith(menu);
    // Drops the highlight of B0 from the first drive, leaving just the calls made by the moves
    // below.
    log_.clear();

    DriveWith(menu, BindingTargets::kLeft);  // no left link: the handler
    EXPECT_EQ(leftCalls, 1);
    EXPECT_EQ(menu.CurrentName(), "B0");
    DriveWith(menu, BindingTargets::kRight);
    EXPECT_EQ(menu.CurrentName(), "B1");
    EXPECT_EQ(log_, (std::vector<std::string>{"unhighlight B0", "highlight B1"}));

    // The keyboard axis moves like the direction slots; held keys do not repeat.
    b1->second->Link(kLinkLeft, b0);
    // DriveWith does not reset the axis, so this state lasts until it is overwritten. Held leaves
    // the focus on B1; pressed, a few lines down, moves it.
    axis_.left = kKeyHeld;
    DriveWith(menu);
    EXPECT_EQ(menu.CurrentName(), "B1");
    axis_.left = kKeyPressed;
    DriveWith(menu);
    axis_.left = kKeyUp;
    EXPECT_EQ(menu.CurrentName(), "B0");
}

TEST_F(MenuTest, DisabledButtonsKeepTheirRequestsUntilEnabled) {
    Menu menu(&table_);
    Build(menu, 2);
    menu.buttons.begin()->second->Link(kLinkRight, std::next(menu.buttons.begin()));
    // Undoes the enabling in Build, so the three drives that follow record requests on the buttons
    // without running a callback.
    menu.SetEnabled(false, false);
    DriveWith(menu);
    DriveWith(menu, BindingTargets::kRight);
    DriveWith(menu, BindingTargets::kAccept);
    EXPECT_EQ(menu.CurrentName(), "B1");  // the focus moves all the same
    EXPECT_TRUE(log_.empty());
    const MenuButton& b1 = *menu.CurrentButton();
    EXPECT_TRUE(b1.highlightRequested);
    EXPECT_TRUE(b1.acceptRequested);

    menu.SetEnabled(true, false);
    // No key is needed: this drive works off the waiting requests. B0 comes first in the list, and
    // B1 runs its highlight before its accept.
    DriveWith(menu);
    // B0 was asked to highlight, then to unhighlight: the later request is the one that runs.
    EXPECT_EQ(log_, (std::vector<std::string>{"unhighlight B0", "highlight B1", "accept B1"}));
    EXPECT_FALSE(menu.buttons.begin()->second->highlighted);
    EXPECT_TRUE(b1.highlighted);
}

TEST_F(MenuTest, TheCursorsButtonKeepsTheFocusWhateverTheKeysDid) {
    Menu menu(&table_);
    Build(menu, 2);
    auto b0 = menu.buttons.begin();
    auto b1 = std::next(b0);
    b0->second->Link(kLinkRight, b1);
    b1->second->Link(kLinkLeft, b0);
    // Button rectangles are measured in screen heights on both axes, so x is scaled by the height
    // too, not by the width.
    const float h = graphicsManager.screenSize().height;
    // Placed after the menu was built, so the pointer counts as moved. Setting it before the menu
    // exists, as the next test does, would leave the focus to the keys.
    keyState.cursorX = static_cast<int32_t>(0.2f * h);  // inside B0 (0.1 to 0.3)
    keyState.cursorY = static_cast<int32_t>(0.45f * h);
    DriveWith(menu);
    for (int frame = 0; frame < 3; ++frame) {
        // The link alone would take the focus to B1; the cursor over B0 has it back by the end of
        // the same drive.
        DriveWith(menu, BindingTargets::kRight);
        EXPECT_EQ(menu.CurrentName(), "B0") << "frame " << frame;
    }
    EXPECT_TRUE(b0->second->highlighted);
    EXPECT_FALSE(b1->second->highlighted);

    // A disabled button under the cursor does not take the focus.
    keyState.cursorX = static_cast<int32_t>(0.45f * h);  // inside B1
    b1->second->enabled = false;
    DriveWith(menu);
    EXPECT_EQ(menu.CurrentName(), "B0");
    b1->second->enabled = true;
    // The pointer has stayed still since the last drive, yet B1 takes the focus: a pointer that
    // has moved once keeps its claim without moving again.
    DriveWith(menu);
    EXPECT_EQ(menu.CurrentName(), "B1");
}

TEST_F(MenuTest, ACursorThatHasNotMovedSinceTheMenuOpenedLeavesTheFocusToTheKeys) {
    // A menu opened over a match finds the pointer held where the match left it, here over B1.
    const float h = graphicsManager.screenSize().height;
    keyState.cursorX = static_cast<int32_t>(0.45f * h);
    keyState.cursorY = static_cast<int32_t>(0.45f * h);
    Menu menu(&table_);
    Build(menu, 3);
    auto b0 = menu.buttons.begin();
    auto b1 = std::next(b0);
    auto b2 = std::next(b1);
    b0->second->Link(kLinkRight, b1);
    b1->second->Link(kLinkRight, b2);
    DriveWith(menu);
    EXPECT_EQ(menu.CurrentName(), "B0");
    DriveWith(menu, BindingTargets::kRight);
    // The second press starts from B1, right under the resting pointer, and still gets through to
    // B2.
    DriveWith(menu, BindingTargets::kRight);
    DriveWith(menu);
    EXPECT_EQ(menu.CurrentName(), "B2");
    // Once it moves, the button under it takes the focus as ever.
    keyState.cursorX = static_cast<int32_t>(0.2f * h);
    DriveWith(menu);
    EXPECT_EQ(menu.CurrentName(), "B0");
}

TEST_F(MenuTest, AClickAcceptsTheFocusedButton) {
    Menu menu(&table_);
    Build(menu, 2);
    DriveWith(menu);
    keyState.mouseButtons[KeyState::kMouseLeft] = kKeyPressed;
    DriveWith(menu);
    // The test ages the button from pressed to held by hand. The held drive must add no second
    // accept to the log.
    keyState.mouseButtons[KeyState::kMouseLeft] = kKeyHeld;
    DriveWith(menu);
    EXPECT_EQ(log_, (std::vector<std::string>{"highlight B0", "accept B0"}));
}

TEST_F(MenuTest, ButtonRectangleHoldsItsLeftAndBottomEdgesButNotItsRightAndTop) {
    MenuButton button;
    button.left = 0.25f;
    button.right = 0.75f;
    button.bottom = 0.5f;
    button.top = 1.0f;
    // At this height the rectangle covers x from 150 to 450 and y from 300 to 600. Its fractions
    // are exact in binary, so the cases on an edge test the comparison and not rounding.
    const float h = 600;
    struct Case {
        float x, y;
        bool inside;
    } cases[] = {
        {150, 300, true},                           // left and bottom edges
        {449.9f, 599.9f, true}, {450, 400, false},  // right edge
        {300, 600, false},                          // top edge
        {149.9f, 400, false},                       // left of the left edge
        {300, 299.9f, false},                       // below the bottom edge
    };
    for (const Case& c : cases) {
        EXPECT_EQ(button.Contains(c.x, c.y, h), c.inside) << c.x << ", " << c.y;
    }
}

TEST_F(MenuTest, ButtonsTakeTheirRectangleAndTheMenusState) {
    Menu menu(&table_);
    menu.SetVisible(true, false);
    menu.AddButton("B", {0.1f, 0.2f, 0.3f, 0.4f}, 0.2f, 0.6f, 0.1f, 0.3f, 7, nullptr, nullptr,
                   nullptr, nullptr, nullptr, {});
    const MenuButton& button = *menu.buttons.front().second;
    const ScreenSprite& sprite = button.sprite->second;
    EXPECT_EQ(button.sprite->first, L"MenuBtn");
    // The sprite is placed by its centre: (0.2 + 0.6) / 2 = 0.4 across and (0.1 + 0.3) / 2 = 0.2
    // up, with width 0.6 - 0.2 and height 0.3 - 0.1.
    EXPECT_FLOAT_EQ(sprite.position[0], 0.4f);
    EXPECT_FLOAT_EQ(sprite.position[1], 0.2f);
    EXPECT_FLOAT_EQ(sprite.width, 0.4f);
    EXPECT_FLOAT_EQ(sprite.height, 0.2f);
    EXPECT_EQ(sprite.anchor, 0x22);
    EXPECT_EQ(sprite.texRect, (TexRect{0.1f, 0.2f, 0.3f, 0.4f}));
    EXPECT_TRUE(sprite.visible);
    // Visibility was set before the button was added and is copied; the menu was never enabled, so
    // neither is the button.
    EXPECT_FALSE(button.enabled);
    EXPECT_EQ(button.tag, 7);
    EXPECT_EQ(button.owner, &menu);
}

TEST_F(MenuTest, BackgroundIsAnchoredAtItsTopLeftAndFollowsTheMenu) {
    Menu menu(&table_);
    menu.AddBackgroundSprite();
    EXPECT_FALSE(menu.background->second.visible);
    menu.SetBackground({}, 0, 0.25f, 1, 0.5f, 1, 0.5f, 0.25f);
    // The arguments are left, right, bottom and top. The position becomes left and top, 0.2 and
    // 0.7, and the size 0.8 - 0.2 by 0.7 - 0.5. Placing does not show a hidden background.
    menu.PlaceBackground(0.2f, 0.8f, 0.5f, 0.7f);
    const ScreenSprite& sprite = menu.background->second;
    EXPECT_EQ(sprite.anchor, 0x11);
    EXPECT_FLOAT_EQ(sprite.position[0], 0.2f);
    EXPECT_FLOAT_EQ(sprite.position[1], 0.7f);
    EXPECT_FLOAT_EQ(sprite.width, 0.6f);
    EXPECT_FLOAT_EQ(sprite.height, 0.2f);
    EXPECT_FALSE(sprite.visible);
    menu.SetVisible(true, false);
    EXPECT_TRUE(sprite.visible);
    menu.SetVisible(false, false);
    EXPECT_FALSE(sprite.visible);
}

TEST_F(MenuTest, SubMenusListTheirButtonsAndFollowOnlyRecursiveCalls) {
    Menu root(&table_);
    root.AddButton("R", {0, 0, 1, 1}, 0, 0.1f, 0, 0.1f, 0, nullptr, nullptr, nullptr, nullptr,
                   nullptr, {});
    Menu& sub = *root.AddSubMenu("Sub")->second;
    sub.AddButton("S", {0, 0, 1, 1}, 0, 0.1f, 0, 0.1f, 0, nullptr, nullptr, nullptr, nullptr,
                  nullptr, {});
    ASSERT_EQ(root.buttons.size(), 2u);
    ASSERT_EQ(sub.buttons.size(), 1u);
    MenuButton* s = sub.buttons.front().second;
    // Both lists hold the same pointer, so whoever frees buttons has to go by the owner and not by
    // the list.
    EXPECT_EQ(root.buttons.back().second, s);
    EXPECT_EQ(s->owner, &sub);
    EXPECT_EQ(sub.parent, &root);

    root.SetVisible(true, false);
    root.SetEnabled(true, false);
    EXPECT_TRUE(root.buttons.front().second->enabled);
    // S is in the root's own list, yet a call without recursion passes it over because it belongs
    // to the submenu.
    EXPECT_FALSE(s->enabled);
    EXPECT_FALSE(s->sprite->second.visible);
    root.SetEnabled(true, true);
    root.SetVisible(true, true);
    EXPECT_TRUE(s->enabled);
    EXPECT_TRUE(s->sprite->second.visible);
    EXPECT_TRUE(sub.visible);
}

// Under AddressSanitizer a button freed twice or a sprite erased twice fails this test.
TEST_F(MenuTest, ClearMenuWithASubMenuFreesEveryButtonOnceAndKeepsTheRootsBackground) {
    Menu root(&table_);
    root.AddBackgroundSprite();
    root.SetBackground({}, 0, 0, 1, 1, 1, 1, 1);
    for (int i = 0; i < 2; ++i) {
        root.AddButton("R" + std::to_string(i), {0, 0, 1, 1}, 0, 0.1f, 0, 0.1f, 0, nullptr, nullptr,
                       nullptr, nullptr, nullptr, {});
    }
    Menu& sub = *root.AddSubMenu("Sub")->second;
    sub.AddBackgroundSprite();
    sub.SetBackground({}, 0, 0, 1, 1, 1, 1, 1);
    sub.AddButton("S", {0, 0, 1, 1}, 0, 0.1f, 0, 0.1f, 0, nullptr, nullptr, nullptr, nullptr,
                  nullptr, {});
    // Gives the root a focused button, so that clearing has a current handle to drop.
    root.Drive();
    ASSERT_TRUE(root.current.has_value());
    // Two backgrounds, R0, R1 and S.
    EXPECT_EQ(graphicsManager.Sprites().size(), 5u);

    // The submenu goes with its buttons, so the reference sub must not be used from here on.
    root.ClearMenu();
    EXPECT_TRUE(root.buttons.empty());
    EXPECT_TRUE(root.subMenus.empty());
    EXPECT_FALSE(root.current.has_value());
    ASSERT_EQ(graphicsManager.Sprites().size(), 1u);  // the root's own background
    EXPECT_EQ(graphicsManager.Sprites().begin(), root.background);
    root.ClearMenu();
    EXPECT_EQ(graphicsManager.Sprites().size(), 1u);

    // Unlike ClearMenu, this takes the background as well and clears hasBackground.
    root.DestroyMenu();
    EXPECT_TRUE(graphicsManager.Sprites().empty());
    EXPECT_FALSE(root.hasBackground);
    root.DestroyMenu();           // a second time finds nothing to remove
    root.SetVisible(true, true);  // and writes through no dead handle
    EXPECT_TRUE(graphicsManager.Sprites().empty());
}

TEST_F(MenuTest, AStandardExceptionFromACallbackBecomesWtfAtUnknownLocation) {
    Menu menu(&table_);
    Build(menu, 1);
    menu.buttons.front().second->onAccept = [](MenuButton&) {
        throw std::runtime_error("Failed to load the texture file");
    };
    // Focuses the button first, so the accept below has a target.
    DriveWith(menu);
    // Written directly, with a bare Drive after it, so that the throw can be caught around the
    // drive alone.
    slots_[BindingTargets::kAccept] = kKeyPressed;
    try {
        menu.Drive();
        FAIL() << "the drive should have raised";
    } catch (const GameException& error) {
        // The text of the runtime_error is lost; callers see this fixed message and place instead.
        EXPECT_STREQ(error.message, "WTF?");
        EXPECT_STREQ(error.place, "unknown location");
    }
}

TEST_F(MenuTest, AGameExceptionFromACallbackPassesUnchanged) {
    Menu menu(&table_);
    Build(menu, 1);
    menu.buttons.front().second->onAccept = [](MenuButton&) {
        throw GameException{"There are no stages in the registry", "StartSinglePlayerGame"};
    };
    DriveWith(menu);
    slots_[BindingTargets::kAccept] = kKeyPressed;
    try {
        menu.Drive();
        FAIL() << "the drive should have raised";
    } catch (const GameException& error) {
        // Both fields arrive as thrown: the rewriting to a fixed message applies to standard
        // exceptions, not to a GameException.
        EXPECT_STREQ(error.message, "There are no stages in the registry");
        EXPECT_STREQ(error.place, "StartSinglePlayerGame");
    }
}

}  // namespace
