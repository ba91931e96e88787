#pragma once
// The title's Replays screen: a sub-menu of the title menu listing the newest replays (date,
// mode, stage, final scores), one button each; accepting one plays it in this window. The
// title's Replays button (or R on the title) opens it, Back (or Escape while it shows) returns
// to the title, on that button.
//
// The frame loop calls DriveReplaysScreen after the active menu's step; a replay chosen there
// starts playing in the next frame, through RunPlaybackLoop.
#include <filesystem>
#include <string>
#include <vector>

// The newest replays of GetUserDirs().data / "replays", newest first, at most `count`.
std::vector<std::filesystem::path> RecentReplays(size_t count);
// One line of the list: "2026-12-21 06:37:03  dm  test_world  12 9 8 3", or the file's name
// and why it cannot be read.
std::wstring ReplayListLine(const std::filesystem::path& path);

// Opens the screen on R while the title menu is up; the Replays button asks the game flow for
// it (FlowRequest::ShowReplays), which the frame loop answers with ShowReplaysScreen.
void DriveReplaysScreen();
void ShowReplaysScreen();
void LeaveReplaysScreen();
// Chooses a replay to play in this window from the title: false (the reason on standard error
// and in the screen's status line) when it cannot be played. It starts between frames.
bool PlayReplayFromTitle(const std::filesystem::path& path);
// Called by the frame loop between frames: starts the chosen replay from a title built afresh,
// as a match asked for on the command line starts. True when one started.
bool StartChosenReplay();
// Whether the replay playing was chosen on the title (Escape then returns there).
bool PlayingFromTitle();
// Back to the title after a replay chosen there: the match ended, the game's clock again.
void ReturnFromReplay();
// Forgets the screen and a replay chosen on it (tests).
void ResetReplaysScreen();
