#pragma once
// The pause menu: Escape during a match opens a small menu of entries ("Resume", "Leave match")
// over the match. In a local game the world stands still while it is open (no commands, no
// physics, no timers, no world step, and the match clock does not run); in a network game it
// only overlays, and the game goes on. RETURN takes the focused entry, Up and Down move the
// focus, Escape or Backspace resumes.
//
// The Escape binding asks for the menu (RequestPauseMenu, the game flow's ShowPause request);
// the frame loop opens it at the end of the frame (UpdatePauseMenuAtFrameEnd), so the key that
// opened it does not also close it. It is an overlay: the screen stays Match, only the active
// menu changes. Entries
// are a list: another screen adds its own with AddPauseEntry before the menu is next shown.
#include <functional>
#include <string>
#include <vector>

#include "frontend/Menu.h"

struct PauseEntry {
    std::string name;    // the button's name in the menu
    std::wstring label;  // the text shown on it
    std::function<void()> action;
};

struct PauseMenuState {
    Menu menu;
    std::vector<PauseEntry> entries;
    std::vector<TextHandle> labels;
    TextureHandle plate{};
    bool open = false;
    // Closed during this frame: the records go at its end.
    bool closing = false;
    // The world stands still while open (a local game).
    bool stopsWorld = false;
    // When the menu opened, by the millisecond clock: the match clock is moved on by the time
    // it stood open.
    uint32_t openedAt = 0;
};

extern PauseMenuState pauseMenu;

// The standard entries: "Resume" and "Leave match", in that order.
std::vector<PauseEntry> DefaultPauseEntries();
// Appends an entry (shown from the next time the menu opens).
void AddPauseEntry(PauseEntry entry);

// Asks for the menu at the end of this frame; nothing without a running match.
void RequestPauseMenu();
// The frame loop's step at the end of a frame: a menu closed during the frame is taken down,
// and one asked for is opened.
void UpdatePauseMenuAtFrameEnd();
// Builds the menu from the entries, focuses the first and makes it the active menu.
void ShowPauseMenu();
// Closes the menu and goes on with the match; the match clock skips the time it stood open.
void ResumeMatch();
// Closes the menu and leaves the match for the title menu.
void LeavePausedMatch();
// Closes the menu and takes it down at once, resuming nothing (the match end, before it
// empties the draw lists).
void ForgetPauseMenu();

// Back to the state at program start, without touching a draw record (tests).
void ResetPauseMenu();

// The world stands still this frame: the menu is open over a local game.
bool WorldPaused();
