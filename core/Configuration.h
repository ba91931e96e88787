#pragma once
#include <filesystem>

// The one setting kept between runs: full screen (any value but 0) or windowed (0). It is kept
// as kConfigFileName in the user's configuration directory (GetUserDirs().config); a copy beside
// the data (kDataConfigFile, relative to the data directory) is still read when the user has
// none, but never written, since an installed game's data is read-only.
inline constexpr const char* kConfigFileName = "Config.txt";
inline constexpr const char* kDataConfigFile = "Assets/Config.txt";

// The user's configuration file: kConfigFileName in the configuration directory chosen at start.
std::filesystem::path ConfigFilePath();

// Reads the setting from the user's file, else from the copy beside the data; when neither
// exists the user's file is created holding 1. When the configuration directory cannot be made
// at all, the setting is 1 for this run (said on standard error). Raises GameException "Unable
// to manage configuration file" at "Initialization" when the directory is there but the file
// can be neither read nor created. A file that does not start with a number reads as full
// screen.
int ReadDisplaySetting();

// Writes the full-screen flag as the digit 1 or 0 into the user's file (its directory created
// when missing); an unwritable file is silently skipped.
void SaveConfiguration(bool fullScreen);
