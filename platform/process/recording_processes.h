#pragma once
// The test process backend: nothing is started. It answers FindProgram from the programs it was
// told exist, and keeps every start's program and arguments and every byte written to it.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/process/Process.h"

namespace platform::process {

class RecordingProcesses final : public Processes {
  public:
    struct Started {
        std::string program;
        std::vector<std::string> args;
        std::vector<uint8_t> input;  // every byte written, in order
        std::vector<size_t> writes;  // the length of every Write
        bool waited = false;
    };

    // `name` is found at `path`.
    void AddProgram(const std::string& name, const std::string& path) { programs_[name] = path; }
    // The exit status every child reports.
    void SetExitStatus(int status) { exitStatus_ = status; }
    // Start fails (as for a program that cannot be run).
    void SetStartFails(bool fails) { startFails_ = fails; }
    // After this many bytes the child stops reading (its Write fails); negative: never.
    void SetReadLimit(long long bytes) { readLimit_ = bytes; }

    std::string FindProgram(const std::string& name) override;
    std::unique_ptr<ChildProcess> Start(const std::string& program,
                                        const std::vector<std::string>& args) override;

    // Every start so far; shared, so a test still reads it once the backend is installed.
    const std::shared_ptr<std::vector<Started>>& Log() const { return log_; }

  private:
    std::map<std::string, std::string> programs_;
    int exitStatus_ = 0;
    bool startFails_ = false;
    long long readLimit_ = -1;
    std::shared_ptr<std::vector<Started>> log_ = std::make_shared<std::vector<Started>>();
};

}  // namespace platform::process
