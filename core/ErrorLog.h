#pragma once
#include <filesystem>

#include "core/GameException.h"

// The error log's file name; it lives in the user's state directory (GetUserDirs().state), never
// in the data directory, which an installed game may not write. Entries accumulate across runs.
inline constexpr const char* kErrorLogFile = "error_log.txt";

// The error log's full path: kErrorLogFile in the state directory chosen at start.
std::filesystem::path ErrorLogPath();

// Appends the exception to the error log as three lines: message, place, an empty line. The
// state directory is created when missing. When the log cannot be opened the entry is written to
// standard error instead, so it is not lost, and GameException "Cannot open error_log" at
// "main.cpp : HandleError" is raised.
void HandleError(const GameException& error);
