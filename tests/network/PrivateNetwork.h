#pragma once
// Moves the calling process (and every child it starts later) into a network namespace of its
// own with only a loopback interface, up. Tests that bind the game port then hear nobody else's
// game, even when other test runs on the machine use the port at the same time. Returns false
// (and the process stays where it was, on the machine's loopback) when the system does not
// allow it.
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

inline bool WriteSmallFile(const char* path, const std::string& text) {
    const int fd = open(path, O_WRONLY);
    if (fd < 0) {
        return false;
    }
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
}

// One attempt, made in the calling process: a network namespace (directly, or through a user
// namespace of our own) with its loopback up. A failed attempt may leave the process inside a
// namespace whose loopback is down, so EnterPrivateNetwork tries it in a child first.
inline bool EnterPrivateNetworkHere() {
    if (unshare(CLONE_NEWNET) != 0) {
        // Without the right to make one directly, a user namespace of our own grants it.
        const uid_t uid = getuid();
        const gid_t gid = getgid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
            return false;
        }
        WriteSmallFile("/proc/self/setgroups", "deny");
        if (!WriteSmallFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !WriteSmallFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
            return false;
        }
    }
    // A new namespace's loopback starts down.
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        return false;
    }
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    if (up) {
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
        up = ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    }
    close(fd);
    return up;
}

// Enters a private network with `attempt` when the system allows it. The attempt is made in
// a child process first, and only when it succeeds there is it repeated here, so a system that
// allows no namespace (not root, user namespaces off) leaves the caller on the machine's own
// loopback instead of in a namespace with no working network. Call it while single-threaded.
inline bool EnterPrivateNetwork(bool (*attempt)() = EnterPrivateNetworkHere) {
    const pid_t child = fork();
    if (child < 0) {
        return false;
    }
    if (child == 0) {
        _exit(attempt() ? 0 : 1);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return false;
    }
    // Where the process may come back to its own namespace, a failure here still leaves it
    // on the machine's loopback.
    const int home = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    if (attempt()) {
        if (home >= 0) {
            close(home);
        }
        return true;
    }
    if (home >= 0) {
        setns(home, CLONE_NEWNET);
        close(home);
    }
    return false;
}
