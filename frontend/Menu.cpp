/*
 * Runs button menus as a tree in which the root owns every button, while each submenu lists its
 * own ones through the same pointers. Building calls fill the lists and set up the sprites. Drive
 * then turns keys, clicks and cursor into focus moves and request flags, and only afterwards turns
 * the flags into callbacks. Focus and links are positions in a button list, so they hold only as
 * long as the buttons they point to. The loader at the end reads texture and screen rectangles and
 * the stage names from a text file.
 */
#include "frontend/Menu.h"

#include <exception>
#include <fstream>
#include <string>
#include <vector>

#include "core/GameException.h"
#include "input/BindingTargets.h"
#include "input/KeyConfiguration.h"
#include "input/KeyState.h"
#include "match/MatchControl.h"

namespace {

// The sprite anchors the menus use.
constexpr uint8_t kLeftTop = kAnchorLeft | kAnchorTop;
constexpr uint8_t kCentre = kAnchorCentreX | kAnchorCentreY;

bool PressedThisFrame(int32_t state) {
    return state == kKeyPressed;
}

// A focus change asks one button to unhighlight and another to highlight. The newer request
// replaces an older opposite one still pending (as on a disabled button), so a button the focus
// has left never ends up drawn highlighted.
void RequestHighlight(MenuButton& button) {
    button.unhighlightRequested = false;
    button.highlightRequested = true;
}

void RequestUnhighlight(MenuButton& button) {
    button.highlightRequested = false;
    button.unhighlightRequested = true;
}

}  // namespace

// DriveFrame reads a link only when its bit is set in linkMask, so the target is stored before the
// bit. An unknown bit returns early and leaves the mask as it was.
void MenuButton::Link(uint8_t bit, ButtonPosition to) {
    switch (bit) {
        case kLinkUp:
            upLink = to;
            break;
        case kLinkDown:
            downLink = to;
            break;
        case kLinkLeft:
            leftLink = to;
            break;
        case kLinkRight:
            rightLink = to;
            break;
        case kLinkBack:
            backLink = to;
            break;
        default:
            return;
    }
    linkMask |= bit;
}

bool MenuButton::Contains(float x, float y, float screenHeight) const {
    return left * screenHeight <= x && x < right * screenHeight && bottom * screenHeight <= y &&
           y < top * screenHeight;
}

Menu::Menu() : bindings(&bindingTargets) {}

// The table is borrowed, not owned, and has to outlive the menu. With a null pointer DriveFrame
// skips the key step and the mouse alone works the menu.
Menu::Menu(BindingTargets* bindingTable) : bindings(bindingTable) {}

Menu::~Menu() {
    ReleaseOwned();
}

Menu& Menu::operator=(Menu&& other) noexcept {
    if (this == &other) {
        return *this;
    }
    // The old children and buttons must go before the lists are overwritten, otherwise nothing
    // would point to them any more.
    ReleaseOwned();
    bindings = other.bindings;
    onFrame = std::move(other.onFrame);
    buttons = std::move(other.buttons);
    subMenus = std::move(other.subMenus);
    background = other.background;
    current = other.current;
    parent = other.parent;
    hasBackground = other.hasBackground;
    visible = other.visible;
    enabled = other.enabled;
    backgroundAdded = other.backgroundAdded;
    openCursorX_ = other.openCursorX_;
    openCursorY_ = other.openCursorY_;
    cursorMoved_ = other.cursorMoved_;
    // The children and buttons keep their addresses, but their back pointers still name the old
    // menu and have to be turned to this one.
    for (auto& [name, child] : subMenus) {
        child->parent = this;
    }
    for (auto& [name, button] : buttons) {
        // Buttons owned by a submenu are left alone: that submenu is the same object as before.
        if (button->owner == &other) {
            button->owner = this;
        }
    }
    // Emptied without deleting, as the objects now belong to this menu. Otherwise the destructor
    // of the source would free them a second time.
    other.buttons.clear();
    other.subMenus.clear();
    other.current.reset();
    other.hasBackground = false;
    other.backgroundAdded = false;
    return *this;
}

// Deletes the children first; having a parent, they only drop their list of buttons. The root then
// deletes each button once. Sprites are not touched here, which is the work of ClearMenu and
// RemoveBackground.
void Menu::ReleaseOwned() {
    for (auto& [name, child] : subMenus) {
        delete child;
    }
    subMenus.clear();
    if (parent == nullptr) {
        for (auto& [name, button] : buttons) {
            delete button;
        }
    }
    buttons.clear();
    current.reset();
}

// The child uses the same binding table and belongs to this menu, which deletes it. Its parent
// pointer makes AddButton pass its buttons up to the root.
SubMenuList::iterator Menu::AddSubMenu(const std::string& name) {
    Menu* child = new Menu(bindings);
    child->parent = this;
    subMenus.emplace_back(name, child);
    return std::prev(subMenus.end());
}

// Creates the sprite on first use and does nothing afterwards, so SetBackground and
// PlaceBackground can be called in either order and repeatedly.
void Menu::AddBackgroundSprite() {
    if (backgroundAdded) {
        return;
    }
    background = graphicsManager.AddSprite(L"MenuBG");
    background->second.visible = false;
    backgroundAdded = true;
}

void Menu::SetBackground(TextureHandle texture, float uMin, float vMin, float uMax, float vMax,
                         float red, float green, float blue) {
    AddBackgroundSprite();
    ScreenSprite& sprite = background->second;
    sprite.texture = texture;
    sprite.texRect = {uMin, vMin, uMax, vMax};
    sprite.colour = {red, green, blue};
    sprite.anchor = kLeftTop;
    // Set here and not in PlaceBackground, so a sprite that has been placed but has no picture yet
    // is not shown by SetVisible.
    hasBackground = true;
    if (visible) {
        sprite.visible = true;
    }
}

void Menu::PlaceBackground(float left, float right, float bottom, float top) {
    AddBackgroundSprite();
    ScreenSprite& sprite = background->second;
    sprite.position = {left, top};
    sprite.width = right - left;
    sprite.height = top - bottom;
    sprite.anchor = kLeftTop;
}

void Menu::RemoveBackground() {
    if (backgroundAdded) {
        graphicsManager.RemoveSprite(background);
        background = {};
    }
    backgroundAdded = false;
    hasBackground = false;
}

ButtonPosition Menu::AddButtonRecord(const std::string& name, MenuButton* button) {
    buttons.emplace_back(name, button);
    return std::prev(buttons.end());
}

// The call climbs to the root, which creates the button, and on the way back every menu in between
// adds the same pointer to its own list. Each level then writes owner, geometry, callbacks and
// flags again, so the menu first called has the last word. The returned position belongs to that
// menu's list, not to the root's.
ButtonPosition Menu::AddButton(const std::string& name, const TexRect& texRect, float left,
                               float right, float bottom, float top, int tag,
                               ButtonCallback onHighlight, ButtonCallback whileHighlighted,
                               ButtonCallback onUnhighlight, ButtonCallback onAccept,
                               ButtonCallback onSecond, TextureHandle texture) {
    MenuButton* button = nullptr;
    ButtonPosition position;
    // The first button marks the opening of the menu. The cursor's place is remembered so that a
    // cursor merely resting on a button does not take the focus from the keyboard.
    if (buttons.empty()) {
        openCursorX_ = keyState.cursorX;
        openCursorY_ = keyState.cursorY;
        cursorMoved_ = false;
    }
    if (parent == nullptr) {
        button = new MenuButton();
        button->owner = this;
        position = AddButtonRecord(name, button);
        button->sprite = graphicsManager.AddSprite(L"MenuBtn");
    } else {
        // The root creates the button and its sprite; this menu lists it as its own.
        const ButtonPosition inParent =
            parent->AddButton(name, texRect, left, right, bottom, top, tag, onHighlight,
                              whileHighlighted, onUnhighlight, onAccept, onSecond, texture);
        button = inParent->second;
        button->owner = this;
        position = AddButtonRecord(name, button);
    }
    button->left = left;
    button->right = right;
    button->bottom = bottom;
    button->top = top;
    ScreenSprite& sprite = button->sprite->second;
    // The sprite is anchored at its centre: edges 0.2 and 0.6 give a centre of 0.4 and a width of
    // 0.4.
    sprite.position = {(left + right) / 2, (bottom + top) / 2};
    sprite.height = top - bottom;
    sprite.width = right - left;
    sprite.anchor = kCentre;
    sprite.angle = 0;
    button->onHighlight = std::move(onHighlight);
    button->whileHighlighted = std::move(whileHighlighted);
    button->onUnhighlight = std::move(onUnhighlight);
    button->onAccept = std::move(onAccept);
    button->onSecond = std::move(onSecond);
    button->tag = tag;
    sprite.texture = texture;
    sprite.texRect = texRect;
    button->enabled = enabled;
    sprite.visible = visible;
    return position;
}

// The list of a parent also holds the buttons of its submenus, so without recursion the owner
// decides which ones change. With recursion the children's own flags are set as well, and buttons
// added to them later start out in the same state.
void Menu::SetVisible(bool show, bool recursive) {
    visible = show;
    if (hasBackground && backgroundAdded) {
        background->second.visible = show;
    }
    for (auto& [name, button] : buttons) {
        if (recursive || button->owner == this) {
            button->sprite->second.visible = show;
        }
    }
    if (recursive) {
        for (auto& [name, child] : subMenus) {
            child->SetVisible(show, true);
        }
    }
}

// A disabled button keeps its pending requests, because DriveFrame passes over it; they are
// carried out once it is enabled again.
void Menu::SetEnabled(bool enable, bool recursive) {
    enabled = enable;
    for (auto& [name, button] : buttons) {
        if (recursive || button->owner == this) {
            button->enabled = enable;
        }
    }
    if (recursive) {
        for (auto& [name, child] : subMenus) {
            child->SetEnabled(enable, true);
        }
    }
}

// Unhighlighting comes first so that choosing the button that already has the focus ends with the
// highlight request. An empty position clears the focus only until the next DriveFrame, which
// gives it to the first button.
void Menu::SetCurrent(std::optional<ButtonPosition> position) {
    if (current) {
        RequestUnhighlight(*(*current)->second);
    }
    if (position) {
        RequestHighlight(*(*position)->second);
    }
    current = position;
}

// Unlike ReleaseOwned this also removes the sprites, and it leaves this menu's own background in
// place. Each sprite has to be removed before its button is deleted, since the handle is stored in
// the button.
void Menu::ClearMenu() {
    for (auto& [name, child] : subMenus) {
        child->ClearMenu();
        // Has to happen before the delete, because the destructor leaves the background sprite in
        // the graphics manager.
        child->RemoveBackground();
        delete child;
    }
    subMenus.clear();
    if (parent == nullptr) {
        for (auto& [name, button] : buttons) {
            graphicsManager.RemoveSprite(button->sprite);
            delete button;
        }
    }
    buttons.clear();
    current.reset();
}

void Menu::DestroyMenu() {
    ClearMenu();
    RemoveBackground();
}

// Compares whole names in list order; when two buttons share a name, the one added first is found.
std::optional<ButtonPosition> Menu::Find(const std::string& name) {
    for (auto it = buttons.begin(); it != buttons.end(); ++it) {
        if (it->first == name) {
            return it;
        }
    }
    return std::nullopt;
}

// Requires a current button, which it reads without a test. SetCurrent is the variant that also
// works without one.
void Menu::MoveFocus(ButtonPosition to) {
    RequestUnhighlight(*(*current)->second);
    RequestHighlight(*to->second);
    current = to;
}

// Any standard exception from the frame, callbacks included, leaves as a GameException with this
// fixed text, and the original message is not carried along. Exceptions of other types pass
// through unchanged.
void Menu::Drive() {
    try {
        DriveFrame();
    } catch (const std::exception&) {
        throw GameException{"WTF?", "unknown location"};
    }
}

void Menu::DriveFrame() {
    // 1. A menu with buttons always has a focus.
    if (!buttons.empty() && !current) {
        current = buttons.begin();
        RequestHighlight(*buttons.begin()->second);
    }

    // 2. The direction keys move along the links, or call the button's handler where there is
    // no link; then accept and second.
    if (bindings != nullptr && !buttons.empty()) {
        const Analog* axis = bindings->keyboardAxis;
        struct Direction {
            int slot;
            int32_t axisState;
            uint8_t bit;
        };
        const Direction directions[] = {
            {BindingTargets::kUp, axis != nullptr ? axis->up : 0, kLinkUp},
            {BindingTargets::kDown, axis != nullptr ? axis->down : 0, kLinkDown},
            {BindingTargets::kLeft, axis != nullptr ? axis->left : 0, kLinkLeft},
            {BindingTargets::kRight, axis != nullptr ? axis->right : 0, kLinkRight},
            {BindingTargets::kBack, bindings->ReadBackAlternate(), kLinkBack},
        };
        // Directions are handled in the order of the table, each from the focus the previous one
        // left. With up and down pressed in the same frame, the focus first follows the up link
        // and then the down link of the button it reached.
        for (const Direction& d : directions) {
            // A handler may have emptied the menu.
            if (!current) {
                break;
            }
            if (!PressedThisFrame(bindings->Read(d.slot)) && !PressedThisFrame(d.axisState)) {
                continue;
            }
            MenuButton& button = *(*current)->second;
            // A link takes precedence: the button's own handler for that direction is called only
            // while no link is set.
            if ((button.linkMask & d.bit) != 0) {
                ButtonPosition to{};
                switch (d.bit) {
                    case kLinkUp:
                        to = button.upLink;
                        break;
                    case kLinkDown:
                        to = button.downLink;
                        break;
                    case kLinkLeft:
                        to = button.leftLink;
                        break;
                    case kLinkRight:
                        to = button.rightLink;
                        break;
                    default:
                        to = button.backLink;
                        break;
                }
                MoveFocus(to);
                continue;
            }
            const MenuCallback* handler = nullptr;
            switch (d.bit) {
                case kLinkUp:
                    handler = &button.onUp;
                    break;
                case kLinkDown:
                    handler = &button.onDown;
                    break;
                case kLinkLeft:
                    handler = &button.onLeft;
                    break;
                case kLinkRight:
                    handler = &button.onRight;
                    break;
                default:
                    handler = &button.onBack;
                    break;
            }
            if (*handler) {
                (*handler)(*this);
            }
        }
        // The focus is tested again here because a direction handler above may have cleared the
        // menu.
        if (current && PressedThisFrame(bindings->Read(BindingTargets::kAccept))) {
            (*current)->second->acceptRequested = true;
        }
        if (current && PressedThisFrame(bindings->Read(BindingTargets::kSecond))) {
            (*current)->second->secondRequested = true;
        }
    }

    // 3. A click accepts the focused button.
    if (!buttons.empty() && current &&
        PressedThisFrame(keyState.mouseButtons[KeyState::kMouseLeft])) {
        (*current)->second->acceptRequested = true;
    }

    // 4. The first other enabled button under the cursor takes the focus, once the cursor has
    // moved since the menu opened.
    if (keyState.cursorX != openCursorX_ || keyState.cursorY != openCursorY_) {
        // Stays true from then on, even if the cursor returns to its first place; adding the first
        // button to an empty list resets it.
        cursorMoved_ = true;
    }
    if (current && cursorMoved_) {
        const auto x = static_cast<float>(keyState.cursorX);
        const auto y = static_cast<float>(keyState.cursorY);
        for (auto it = buttons.begin(); it != buttons.end(); ++it) {
            // The focused button is passed over, so a cursor resting on it does not request the
            // highlight anew each frame. Where buttons overlap, the earliest in the list wins.
            if (it != *current && it->second->enabled &&
                it->second->Contains(x, y, graphicsManager.screenSize().height)) {
                MoveFocus(it);
                break;
            }
        }
    }

    // 5. Requests become callbacks on enabled buttons; the flags change whether or not the
    // callback is set. A callback may add buttons: the list is walked by position.
    for (auto it = buttons.begin(); it != buttons.end(); ++it) {
        MenuButton& button = *it->second;
        if (!button.enabled) {
            continue;
        }
        // Runs before the requests are handled, so a button that gains the focus gets its first
        // call in the next frame, and one that loses it gets a last call just before
        // onUnhighlight.
        if (button.highlighted && button.whileHighlighted) {
            button.whileHighlighted(button);
        }
        if (button.unhighlightRequested) {
            if (button.onUnhighlight) {
                button.onUnhighlight(button);
            }
            button.highlighted = false;
            button.unhighlightRequested = false;
        }
        if (button.highlightRequested) {
            if (button.onHighlight) {
                button.onHighlight(button);
            }
            button.highlighted = true;
            button.highlightRequested = false;
        }
        if (button.acceptRequested) {
            if (button.onAccept) {
                button.onAccept(button);
            }
            // Cleared after the callback, so a request the callback makes for the same button is
            // dropped. The button is still used at this point, so the callback must not delete it;
            // the same holds for the other callbacks in this loop.
            button.acceptRequested = false;
        }
        if (button.secondRequested) {
            if (button.onSecond) {
                button.onSecond(button);
            }
            button.secondRequested = false;
        }
    }

    // 6. The screen's own frame step.
    if (onFrame) {
        // Comes last and therefore sees the focus and button states left by this frame's
        // callbacks.
        onFrame(*this);
    }
}

void MenuPlacementOptions::Load() {
    Load("Assets/Menus/Placement.txt");
}

// Expects plain values separated by white space: the texture rectangles, the screen rectangles, a
// count and that many stage names. The registry is cleared before the file is opened, so after a
// failed open it stays empty.
void MenuPlacementOptions::Load(const std::string& path) {
    stageRegistry.Clear();
    std::ifstream in(path);
    if (!in.is_open()) {
        throw GameException{"Unable to open Menu Placement File", "MenuPlacementOptions::Load"};
    }
    // A failed read leaves the field as it was; the stream's failure makes every later read
    // fail too.
    auto readFloat = [&in](float& field) {
        // Read into a local first, because a failed numeric extraction can store zero in its
        // target and would wipe the field's value.
        float value = 0;
        if (in >> value) {
            field = value;
        }
    };
    for (auto& rect : texRects) {
        for (float& value : rect) {
            readFloat(value);
        }
    }
    for (auto& rect : screenRects) {
        for (float& value : rect) {
            readFloat(value);
        }
    }
    int32_t count = 0;
    if (!(in >> count)) {
        count = 0;
    }
    std::vector<std::string> names;
    std::string name;
    // Stops at the count or at the end of the file, whichever comes first: a count of 5 followed
    // by three names gives three stages, and a count of zero or less gives none. A name cannot
    // contain spaces.
    for (int32_t i = 0; i < count && in >> name; ++i) {
        names.push_back(name);
    }
    stageRegistry.SetStages(std::move(names));
}
