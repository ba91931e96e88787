#pragma once

// The one setting kept between runs: full screen (any value but 0) or windowed (0).
inline constexpr const char* kConfigFile = "Assets/Config.txt";

// Reads the setting; a missing file is created holding 1. Raises GameException
// "Unable to manage configuration file" at "Initialization" when it can be neither read nor
// created. A file that does not start with a number reads as full screen.
int ReadDisplaySetting();

// Writes the full-screen flag as the digit 1 or 0; an unwritable file is silently skipped.
void SaveConfiguration(bool fullScreen);
