#include "tests/e2e/RunProcess.h"

#include <cstdlib>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

std::filesystem::path ChildHome(const std::string& workingDir) {
    return std::filesystem::path(workingDir) / "home";
}

std::filesystem::path ChildConfigFile(const std::string& workingDir) {
    return ChildHome(workingDir) / ".config/tamo/Config.txt";
}

std::filesystem::path ChildErrorLog(const std::string& workingDir) {
    return ChildHome(workingDir) / ".local/state/tamo/error_log.txt";
}

std::string ReadPath(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::string& workingDir, int timeoutSeconds) {
    ProcessResult result;
    // The child's environment: this one's, with a private home and no XDG directories, so its
    // configuration and error log stay inside the test's folder.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const char* e = *entry;
        if (std::strncmp(e, "HOME=", 5) != 0 && std::strncmp(e, "XDG_CONFIG_HOME=", 16) != 0 &&
            std::strncmp(e, "XDG_STATE_HOME=", 15) != 0 &&
            std::strncmp(e, "XDG_DATA_HOME=", 14) != 0) {
            environment.emplace_back(e);
        }
    }
    environment.push_back("HOME=" + ChildHome(workingDir).string());
    std::vector<char*> envp;
    for (std::string& e : environment) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        return result;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        // A group of its own, so that a timeout ends whatever it started too (a virtual display,
        // the game under it), which would otherwise hold the pipe open for ever.
        setpgid(0, 0);
        dup2(pipeFds[1], STDOUT_FILENO);
        dup2(pipeFds[1], STDERR_FILENO);
        close(pipeFds[0]);
        close(pipeFds[1]);
        if (chdir(workingDir.c_str()) != 0) {
            _exit(127);
        }
        // Every match records a replay: a test's go to its own directory, not the user's.
        const std::string data = workingDir + "/xdg-data";
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    close(pipeFds[1]);
    // The reader runs beside the wait so a chatty child never blocks on a full pipe.
    std::thread reader([&] {
        char buffer[4096];
        ssize_t n = 0;
        while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) {
            result.output.append(buffer, static_cast<size_t>(n));
        }
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(-pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    reader.join();
    close(pipeFds[0]);
    if (WIFEXITED(status)) {
        result.exitStatus = WEXITSTATUS(status);
    }
    return result;
}
