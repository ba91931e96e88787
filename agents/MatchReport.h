#pragma once
// --scores: a running match's progress on standard error and its final score table on standard
// output, so a headless run (tools/play without a display) shows what happened.
//
// The frame loop calls ReportMatchProgress once a frame after the world step; RunGame calls
// PrintMatchReport after the frame loop, while the match's agents are still seated.
#include <cstdio>
#include <string>

// Turns the report on or off (off at program start).
void SetMatchReport(bool on);
// The report off and its counters back as constructed (tests).
void ResetMatchReport();
// Every 30 seconds of game time of a match: a line with the clock, the scores and the speed of
// the run so far. Nothing while the report is off or no match runs.
void ReportMatchProgress();
// The final table: one line per seated agent with its player number, who steers it ("player",
// "autopilot", "bot" or "network"), its team and its score; nothing while the report is off.
// After a match was left, the table as it was on its last frame; nothing when no match ran.
void PrintMatchReport(std::FILE* out);
// The table of the running match, for tests; empty when no match runs.
std::string ScoreTable();
