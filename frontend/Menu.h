#pragma once
// Menus: a background sprite and buttons drawn as screen sprites, driven once a frame while the
// menu is the active one.
//
// A screen is built by adding its background sprite, setting and placing the background,
// adding buttons (each with its texture rectangle, screen rectangle and callbacks) and linking
// them; it is then made visible and enabled. The frame loop calls Drive on the active menu: the
// keys of binding slots 2 to 8 and the keyboard axis move the focus along the links, the mouse
// cursor takes the focus to the button under it, and the requests are turned into callbacks.
// ClearMenu and DestroyMenu take the buttons and sprites down again.
#include <array>
#include <cstdint>
#include <functional>
#include <list>
#include <optional>
#include <string>
#include <utility>

#include "graphics/GraphicsManager.h"

struct BindingTargets;
class Menu;
struct MenuButton;

using ButtonCallback = std::function<void(MenuButton&)>;
using MenuCallback = std::function<void(Menu&)>;
// Every button of a menu and of its sub-menus, in insertion order; the root owns the buttons.
using ButtonList = std::list<std::pair<std::string, MenuButton*>>;
using ButtonPosition = ButtonList::iterator;
// Owned child menus.
using SubMenuList = std::list<std::pair<std::string, Menu*>>;

// Bits of MenuButton::linkMask: which neighbour links are set.
constexpr uint8_t kLinkUp = 0x01;
constexpr uint8_t kLinkDown = 0x02;
constexpr uint8_t kLinkLeft = 0x04;
constexpr uint8_t kLinkRight = 0x08;
constexpr uint8_t kLinkBack = 0x10;

// A texture rectangle: uMin, vMin, uMax, vMax.
using TexRect = std::array<float, 4>;

struct MenuButton {
    ButtonCallback onHighlight;
    ButtonCallback whileHighlighted;
    ButtonCallback onUnhighlight;
    ButtonCallback onAccept;
    ButtonCallback onSecond;
    SpriteHandle sprite{};
    // Screen units: x from 0 to screenWidth / screenHeight, y from 0 (bottom) to 1 (top).
    float left = 0;
    float bottom = 0;
    float right = 0;
    float top = 0;
    // A disabled button keeps its pending requests and runs no callback.
    bool enabled = false;
    int tag = 0;
    Menu* owner = nullptr;
    bool highlighted = false;
    bool acceptRequested = false;
    bool secondRequested = false;
    bool highlightRequested = false;
    bool unhighlightRequested = false;
    // Called with the menu when the matching link is absent.
    MenuCallback onUp;
    MenuCallback onDown;
    MenuCallback onLeft;
    MenuCallback onRight;
    MenuCallback onBack;
    // Neighbour links, valid where linkMask has their bit.
    ButtonPosition upLink{};
    ButtonPosition downLink{};
    ButtonPosition leftLink{};
    ButtonPosition rightLink{};
    ButtonPosition backLink{};
    uint8_t linkMask = 0;

    // Sets one link and its bit.
    void Link(uint8_t bit, ButtonPosition to);
    // Whether the cursor at (x, y) pixels (y upwards) lies in the rectangle scaled by the
    // screen height: left and bottom edges inside, right and top edges outside.
    bool Contains(float x, float y, float screenHeight) const;
};

class Menu {
  public:
    // A root menu reading the given binding table (the global one by default).
    Menu();
    explicit Menu(BindingTargets* bindingTable);
    Menu(const Menu&) = delete;
    Menu& operator=(const Menu&) = delete;
    // Takes the other's buttons and sub-menus after freeing its own (tests reset the globals
    // this way). Neither this nor the destructor touches a draw record: the graphics manager
    // may already have emptied its lists.
    Menu& operator=(Menu&& other) noexcept;
    virtual ~Menu();

    // A child menu whose parent is this one; its position in subMenus.
    SubMenuList::iterator AddSubMenu(const std::string& name);

    // Adds the invisible "MenuBG" sprite (once).
    void AddBackgroundSprite();
    // Gives the background sprite its texture, texture rectangle and colour, anchored at its
    // left and top; visible when the menu is.
    void SetBackground(TextureHandle texture, float uMin, float vMin, float uMax, float vMax,
                       float red, float green, float blue);
    // Places the background over the rectangle, in screen units.
    void PlaceBackground(float left, float right, float bottom, float top);
    // Removes the background sprite when there is one and clears hasBackground.
    void RemoveBackground();

    // Adds a button (through the root, which owns it) with a "MenuBtn" sprite showing the
    // texture rectangle over the screen rectangle; enabled and visible as this menu is.
    // Returns its position in this menu's buttons.
    ButtonPosition AddButton(const std::string& name, const TexRect& texRect, float left,
                             float right, float bottom, float top, int tag,
                             ButtonCallback onHighlight, ButtonCallback whileHighlighted,
                             ButtonCallback onUnhighlight, ButtonCallback onAccept,
                             ButtonCallback onSecond, TextureHandle texture);

    // The background follows when set; buttons follow, all of them when recursive, else only
    // the ones added to this menu; recursive calls go down to every sub-menu.
    void SetVisible(bool show, bool recursive);
    void SetEnabled(bool enable, bool recursive);
    // Moves the focus: the old button is asked to unhighlight, the new one (unless none) to
    // highlight.
    void SetCurrent(std::optional<ButtonPosition> position);

    // Destroys every sub-menu and, on the root, removes every button's sprite and frees the
    // button; a sub-menu only empties its list (its buttons belong to the root). The focus is
    // cleared.
    void ClearMenu();
    // ClearMenu, then the background sprite goes.
    void DestroyMenu();

    // One frame of the menu: focus, keys, mouse, callbacks, onFrame. A standard exception from
    // a callback ends the drive as GameException "WTF?" at "unknown location".
    virtual void Drive();

    // The button with the focus; null when there is none.
    MenuButton* CurrentButton() const { return current ? (*current)->second : nullptr; }
    // The name of the focused button; empty when there is none.
    std::string CurrentName() const { return current ? (*current)->first : std::string(); }
    // The position of the named button in this menu's list.
    std::optional<ButtonPosition> Find(const std::string& name);

    BindingTargets* bindings = nullptr;
    MenuCallback onFrame;
    ButtonList buttons;
    SubMenuList subMenus;
    SpriteHandle background{};
    std::optional<ButtonPosition> current;
    Menu* parent = nullptr;
    bool hasBackground = false;
    bool visible = false;
    bool enabled = false;
    // Whether the background sprite exists (added and not yet removed).
    bool backgroundAdded = false;

  private:
    void DriveFrame();
    void MoveFocus(ButtonPosition to);
    // The cursor where it stood when the menu got its first button, and whether it has moved
    // since: the cursor's button takes the focus only once it has. A menu opened over a match
    // finds the pointer held at the window's centre, which would otherwise pin the focus to
    // the button there against every key.
    int32_t openCursorX_ = 0;
    int32_t openCursorY_ = 0;
    bool cursorMoved_ = false;
    // Frees the buttons (root only) and sub-menus without touching draw records.
    void ReleaseOwned();
    ButtonPosition AddButtonRecord(const std::string& name, MenuButton* button);
};

// The layout of the title, instruction and game-over screens and the stage registry, read from
// "Assets/Menus/Placement.txt".
struct MenuPlacementOptions {
    static constexpr int kRectCount = 8;
    // uMin, vMin, uMax, vMax: 0 to 5 the title buttons, 6 the instruction screen's back button.
    std::array<std::array<float, 4>, kRectCount> texRects{};
    // left, right, bottom, top: 0 to 5 the title buttons, 6 the back button, 7 the game-over
    // button.
    std::array<std::array<float, 4>, kRectCount> screenRects{};
    // The stage names the file ends with go to the stage registry (match/MatchControl.h),
    // which the match buttons draw from.

    // Reads the placement file. The stage registry is emptied first; numbers that cannot be
    // read leave their fields as they were, and the stage names stop at the file's count or at
    // the first failed read, the registry holding the names read. A file that cannot be opened
    // raises GameException.
    void Load();
    void Load(const std::string& path);
};
