#pragma once
// Where the running program's file is, so an installed game finds the data installed beside it.
#include <filesystem>

namespace platform {

// The directory holding the running executable (SDL's base path), or empty when the system
// cannot tell.
std::filesystem::path ProgramDirectory();

}  // namespace platform
