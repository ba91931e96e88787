/*
 * Imitates child processes in memory: Start adds an entry to a shared log, and the child it
 * returns writes into that entry. Each child shares ownership of the log, so it can outlive the
 * backend. The exit status and read limit are copied at Start, so changing them affects later
 * children only.
 */
#include "platform/process/recording_processes.h"

namespace platform::process {

namespace {

class RecordedChild final : public ChildProcess {
  public:
    RecordedChild(std::shared_ptr<std::vector<RecordingProcesses::Started>> log, size_t index,
                  int status, long long readLimit)
        : log_(std::move(log)), index_(index), status_(status), readLimit_(readLimit) {}

    bool Write(const uint8_t* data, size_t length) override {
        // Looked up by index on each call, since a later Start may grow the vector and move its
        // entries.
        RecordingProcesses::Started& started = (*log_)[index_];
        if (started.waited) {
            return false;
        }
        // A write past the limit is refused whole: with a limit of 10 and 8 bytes held, 4 more
        // fail and the 8 stay, while 2 more fit.
        if (readLimit_ >= 0 && static_cast<long long>(started.input.size() + length) > readLimit_) {
            return false;
        }
        started.input.insert(started.input.end(), data, data + length);
        started.writes.push_back(length);
        return true;
    }

    int Wait() override {
        (*log_)[index_].waited = true;
        return status_;
    }

  private:
    std::shared_ptr<std::vector<RecordingProcesses::Started>> log_;
    size_t index_;
    int status_;
    long long readLimit_;
};

}  // namespace

std::string RecordingProcesses::FindProgram(const std::string& name) {
    const auto found = programs_.find(name);
    return found == programs_.end() ? std::string() : found->second;
}

std::unique_ptr<ChildProcess> RecordingProcesses::Start(const std::string& program,
                                                        const std::vector<std::string>& args) {
    // A failed start leaves no entry in the log.
    if (startFails_) {
        return nullptr;
    }
    log_->push_back(Started{program, args, {}, {}, false});
    return std::make_unique<RecordedChild>(log_, log_->size() - 1, exitStatus_, readLimit_);
}

}  // namespace platform::process
