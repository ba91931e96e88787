#pragma once
// Runs the game binary as a child process and collects its exit status and output.
#include <string>
#include <vector>

struct ProcessResult {
    int exitStatus = -1;  // -1 when it did not exit normally
    std::string output;   // standard output and standard error together
};

// Runs the program with the arguments in the given working directory; the child is killed
// after timeoutSeconds.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::string& workingDir, int timeoutSeconds = 120);
