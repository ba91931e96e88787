#pragma once

// Advances every lifetime timer by one tick; expired ones queue their objects for removal.
void UpdateTimers();

// Every running lifetime timer.
struct TimerList {};

extern TimerList timerList;
