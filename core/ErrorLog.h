#pragma once
#include "core/GameException.h"

// The error log in the working directory; entries accumulate across runs.
inline constexpr const char* kErrorLogFile = "error_log.txt";

// Appends the exception to the error log as three lines: message, place, an empty line.
// When the log cannot be opened the entry is written to standard error instead, so it is not
// lost, and GameException "Cannot open error_log" at "main.cpp : HandleError" is raised.
void HandleError(const GameException& error);
