#pragma once
// Runs the game binary as a child process and collects its exit status and output.
#include <filesystem>
#include <string>
#include <vector>

struct ProcessResult {
    int exitStatus = -1;  // -1 when it did not exit normally
    std::string output;   // standard output and standard error together
};

// Runs the program with the arguments in the given working directory; the child is killed
// after timeoutSeconds. Its home is ChildHome(workingDir) (the XDG variables unset), so what the
// game keeps at home lands in the test's folder.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::string& workingDir, int timeoutSeconds = 120);

// Runs a command on a virtual display of its own: "-s", the X server's arguments, the command.
inline constexpr const char* kXvfbSession = TAMO_XVFB_SESSION;

// The private home of a child run in workingDir, and the game's files in it.
std::filesystem::path ChildHome(const std::string& workingDir);
std::filesystem::path ChildConfigFile(const std::string& workingDir);  // ~/.config/tamo/Config.txt
std::filesystem::path ChildErrorLog(const std::string& workingDir);    // ~/.local/state/tamo/...

// The whole content of a file, or an empty string when it cannot be read.
std::string ReadPath(const std::filesystem::path& path);
