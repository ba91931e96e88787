#pragma once
// Other programs the game starts: found on the PATH, started with their arguments as an argument
// vector (never through a shell, so no argument can become a command), fed through their
// standard input, and waited for.
//
// Real backend: posix_spawn with a pipe on the child's standard input. Test backend: a recorder
// (recording_processes.h) that keeps the program, the arguments and every byte written.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::process {

// A started program whose standard input the game writes.
class ChildProcess {
  public:
    virtual ~ChildProcess() = default;
    // Writes all `length` bytes to the child's standard input, waiting while its pipe is full;
    // false once the child no longer reads (it ended or closed its input).
    virtual bool Write(const uint8_t* data, size_t length) = 0;
    // Closes the child's standard input and waits for it to end: its exit status (0 to 255),
    // or -1 when it was ended by a signal or cannot be waited for. Later calls return the same.
    virtual int Wait() = 0;
};

class Processes {
  public:
    virtual ~Processes() = default;
    // The full path of `name` found on the PATH as an executable file, or empty.
    virtual std::string FindProgram(const std::string& name) = 0;
    // Starts `program` (a full path) with `args` (argv[1] on); its standard output and error
    // stay the game's. Null when it cannot be started.
    virtual std::unique_ptr<ChildProcess> Start(const std::string& program,
                                                const std::vector<std::string>& args) = 0;
};

// The backend every caller uses; posix_spawn until another is installed.
Processes& ActiveProcesses();
// Installs a backend for the whole process (the previous one is destroyed).
void SetActiveProcesses(std::unique_ptr<Processes> processes);
std::unique_ptr<Processes> CreatePosixProcesses();

}  // namespace platform::process
