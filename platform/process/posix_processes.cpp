// The real process backend: posix_spawn, the child's standard input a pipe the game writes.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/process/Process.h"

// POSIX leaves this declaration to the program; Start passes it on so the child gets the game's
// environment.
extern char** environ;

namespace platform::process {

namespace {

// Owns the pipe's write end and the duty to reap the child. A copy would close the same descriptor
// and wait for the same pid twice, hence no copying.
class PosixChild final : public ChildProcess {
  public:
    PosixChild(pid_t pid, int input) : pid_(pid), input_(input) {}
    // Blocks until the child ends, so dropping the object leaves no zombie process.
    ~PosixChild() override { Wait(); }
    PosixChild(const PosixChild&) = delete;
    PosixChild& operator=(const PosixChild&) = delete;

    bool Write(const uint8_t* data, size_t length) override {
        // A pipe may take only part of the data: if 65536 of 100000 bytes go in, the next round
        // writes the remaining 34464.
        while (length > 0 && input_ >= 0) {
            const ssize_t written = ::write(input_, data, length);
            if (written < 0) {
                if (errno == EINTR) {
                    continue;
                }
                // EPIPE: the child stopped reading.
                return false;
            }
            data += written;
            length -= static_cast<size_t>(written);
        }
        // False after Wait, even for a length of 0.
        return input_ >= 0;
    }

    int Wait() override {
        // The input must close before waitpid: a child that reads to the end of its input would
        // otherwise never finish, and both sides would wait forever.
        if (input_ >= 0) {
            ::close(input_);
            input_ = -1;
        }
        if (pid_ > 0) {
            int status = 0;
            pid_t got = -1;
            do {
                got = ::waitpid(pid_, &status, 0);
            } while (got < 0 && errno == EINTR);
            // Once reaped, the pid may be given to another process, so it is forgotten and later
            // calls return the stored status.
            pid_ = -1;
            status_ = got > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        return status_;
    }

  private:
    pid_t pid_;
    int input_;
    int status_ = -1;
};

class PosixProcesses final : public Processes {
  public:
    std::string FindProgram(const std::string& name) override {
        // A name with a slash is a path already, not something to look up.
        if (name.empty() || name.find('/') != std::string::npos) {
            return {};
        }
        const char* path = std::getenv("PATH");
        // The fallback is for an unset PATH only; a PATH set to an empty string searches nothing.
        const std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
        size_t from = 0;
        while (from <= dirs.size()) {
            size_t to = dirs.find(':', from);
            if (to == std::string::npos) {
                to = dirs.size();
            }
            // An empty entry is the working directory, which is not searched here.
            if (to > from) {
                const std::string candidate = dirs.substr(from, to - from) + "/" + name;
                struct stat info {};
                // Directories can pass the X_OK test too, so the regular-file check is needed.
                if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
                    ::access(candidate.c_str(), X_OK) == 0) {
                    return candidate;
                }
            }
            from = to + 1;
        }
        return {};
    }

    std::unique_ptr<ChildProcess> Start(const std::string& program,
                                        const std::vector<std::string>& args) override {
        // A child that stops reading must not end the game with SIGPIPE: the write fails.
        ::signal(SIGPIPE, SIG_IGN);
        int pipeEnds[2];
        // Close-on-exec matters most for the write end: a child holding its own copy would never
        // see its input end.
        if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
            return nullptr;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // dup2 clears close-on-exec on the child's copy.
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], STDIN_FILENO);
        // Copies give posix_spawn the writable strings it wants. The vector is complete before
        // pointers are taken, because growing it could move the strings.
        std::vector<std::string> argv = {program};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> pointers;
        pointers.reserve(argv.size() + 1);
        for (std::string& arg : argv) {
            pointers.push_back(arg.data());
        }
        pointers.push_back(nullptr);
        pid_t pid = -1;
        const int error =
            posix_spawn(&pid, program.c_str(), &actions, nullptr, pointers.data(), environ);
        // The game's read end is closed next. Kept open, it would make writes to an ended child
        // fill the pipe and block instead of failing with EPIPE.
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeEnds[0]);
        // posix_spawn returns the error number itself and need not set errno.
        if (error != 0) {
            ::close(pipeEnds[1]);
            return nullptr;
        }
        return std::make_unique<PosixChild>(pid, pipeEnds[1]);
    }
};

}  // namespace

std::unique_ptr<Processes> CreatePosixProcesses() {
    return std::make_unique<PosixProcesses>();
}

}  // namespace platform::process
