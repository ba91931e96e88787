#pragma once
// A short text in the middle of the screen, over the match or the title: what the network game
// tells the player ("Player 2 joined", "Resynchronising with the host…"). One at a time; a new
// one replaces the last. It is an ordinary text record of the graphics manager, made again when
// a match start or end emptied the text list.
#include <cstdint>
#include <string>

// Shows `text` for `ms` milliseconds of the program clock from now.
void ShowNotice(const std::wstring& text, uint32_t ms = 3000);
// Shows `text` until HideNotice or the next ShowNotice.
void ShowLastingNotice(const std::wstring& text);
void HideNotice();
// Once a frame, before drawing: keeps the record present and hides it once its time is up.
void UpdateNotice();
// The text shown now; empty when none.
const std::wstring& NoticeText();
// Forgets the text shown (ResetGlobals).
void ResetNotice();
