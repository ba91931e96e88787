#pragma once

// A screen of buttons driven once a frame while it is the active menu.
class Menu {
  public:
    virtual ~Menu() = default;
    // Runs the menu for one frame: focus, buttons, actions.
    virtual void Drive() {}
};
