#include "cardserver/qemu_launch.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "common/message_sink.h"

namespace cardserver {

std::string proxyDeviceArgument(const Placement& placement, int fd) {
    char text[160];
    // Device 5, function 0 and fd 7 give "x-pci-proxy-dev,id=romsmith-card-05-0,fd=7,addr=05.0".
    std::snprintf(text, sizeof text, "x-pci-proxy-dev,id=romsmith-card-%02x-%x,fd=%d,addr=%02x.%x%s",
                  placement.guestDevice, placement.guestFunction, fd, placement.guestDevice,
                  placement.guestFunction, placement.multifunction ? ",multifunction=on" : "");
    return text;
}

bool launchQemu(const std::vector<std::string>& command, const std::vector<Placement>& placements,
                const ProcessorPlacement& processors, LaunchedQemu& launched, std::string& error) {
    MessageSink& messages = messagesOr(nullptr);
    std::vector<std::string> arguments = command;
    const bool place = !processors.leaveAlone && !command.empty() && isQemuCommand(command[0]);
    if (place) {
        // Names QEMU's threads ("CPU 0/TCG"); QEMU merges it with a -name of the command's own.
        arguments.insert(arguments.end(), {"-name", "debug-threads=on"});
    }
    std::vector<int> qemuFds;
    for (const Placement& placement : placements) {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
            error = std::string("socketpair: ") + std::strerror(errno);
            return false;
        }
        launched.serverFds.push_back(pair[0]);
        qemuFds.push_back(pair[1]);
        arguments.push_back("-device");
        arguments.push_back(proxyDeviceArgument(placement, pair[1]));
    }
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::fflush(nullptr);
    launched.pid = ::fork();
    if (launched.pid < 0) {
        error = std::string("fork: ") + std::strerror(errno);
        return false;
    }
    if (launched.pid == 0) {
        for (int fd : qemuFds) {
            ::fcntl(fd, F_SETFD, 0);  // QEMU inherits its ends, and only those
        }
        ::execvp(argv[0], argv.data());
        messages.err("romsmith-card: cannot run %s: %s\n", argv[0], std::strerror(errno));
        ::_exit(127);
    }
    for (int fd : qemuFds) ::close(fd);
    if (place) {
        const std::string note = placeBesideQemu(launched.pid, processors);
        if (!note.empty()) {
            messages.err("romsmith-card: note: QEMU's processor and the server are not kept together (%s); "
                         "the guest runs all the same, its accesses to the card cost more\n", note.c_str());
        }
    }
    return true;
}

std::string waitForQemu(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        // A signal handled during the wait is no failure, so the wait starts again.
        if (errno != EINTR) return std::string("waiting for QEMU: ") + std::strerror(errno);
    }
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status) == 0 ? "" : "QEMU exited with status " + std::to_string(WEXITSTATUS(status));
    }
    return WIFSIGNALED(status) ? std::string("QEMU ended by signal ") + std::to_string(WTERMSIG(status))
                               : "QEMU ended";
}

}  // namespace cardserver
