/*
 * Runs a private tgtd process for a test and steers it through the tgtadm command. The constructor
 * tries fresh port pairs until a forked tgtd both accepts TCP connections and answers tgtadm; pid_
 * stays at -1 while none is running. exportDisk() and removeDisk() keep exported_ in step with the
 * targets, and stop(), which the destructor also calls, works through that list before it asks
 * tgtd to end.
 */
#include "iscsi_target.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cstdint>

#include "guest_image.h"
#include "support/file_contents.h"

namespace {

// A TCP port on 127.0.0.1 that nothing listens on just now.
int freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    // The port is still 0 here, so the kernel picks a free one and getsockname() tells which; 0 is
    // returned when either call fails.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
}

bool listening(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

}  // namespace

IscsiTarget::IscsiTarget(const std::string& work) : work_(work) {
    std::string ignored;
    // Both early returns leave pid_ at -1, so stop() has nothing to end.
    if (runCommand("command -v tgtd >/dev/null && command -v tgtadm >/dev/null", &ignored) != 0) {
        skipReason_ = "tgtd is not installed (scripts/setup-debian.sh installs tgt)";
        return;
    }
    if (::geteuid() != 0) {
        skipReason_ = "tgtd needs root";
        return;
    }
    // A control port is a socket file of tgtd's (/var/run/tgtd/socket.N): one
    // that another tgtd holds makes this one end at once, and the next is tried.
    for (int attempt = 0; attempt < 20 && pid_ < 0; ++attempt) {
        port_ = freeLoopbackPort();
        // Stays within 1000 to 31999. Process 1234 gets 45658 % 31000 + 1000 = 15658 on its first
        // attempt and 15759 on the next.
        controlPort_ = 1000 + static_cast<int>((::getpid() * 37 + attempt * 101) % 31000);  // tgtd takes up to 32767
        const std::string log = work_ + "/tgtd." + std::to_string(attempt) + ".log";
        const std::string portal = "portal=127.0.0.1:" + std::to_string(port_);
        const std::string control = std::to_string(controlPort_);
        const pid_t child = ::fork();
        if (child == 0) {
            // With -f tgtd stays in the foreground, so the forked pid remains its own for
            // waitpid() and kill(); its output goes to this attempt's log.
            const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            ::execlp("tgtd", "tgtd", "-f", "-C", control.c_str(), "--iscsi", portal.c_str(),
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // 100 sleeps of 50 ms give tgtd about five seconds to come up.
        for (int tries = 0; tries < 100; ++tries) {
            int status = 0;
            if (::waitpid(child, &status, WNOHANG) == child) break;  // it ended: the next ports
            if (listening(port_) && admin("--op show --mode sys").empty()) {
                pid_ = child;
                break;
            }
            ::usleep(50000);
        }
        if (pid_ < 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
            failure_ = "tgtd did not start: " + readText(log);
        }
    }
    // An earlier attempt may have left its log text here although a later one started.
    if (pid_ >= 0) failure_.clear();
}

IscsiTarget::~IscsiTarget() {
    stop();
}

std::string IscsiTarget::admin(const std::string& arguments) {
    std::string output;
    const std::string command = "tgtadm -C " + std::to_string(controlPort_) + " " + arguments + " 2>&1";
    return runCommand(command, &output) == 0 ? "" : "tgtadm " + arguments + ": " + output;
}

std::string IscsiTarget::exportDisk(int tid, const std::string& iqn, const std::string& disk, bool readOnly) {
    const std::string target = "--lld iscsi --tid " + std::to_string(tid);
    std::string failed = admin(target + " --op new --mode target -T '" + iqn + "'");
    if (failed.empty()) failed = admin(target + " --op new --mode logicalunit --lun 1 -b '" + disk + "'");
    if (failed.empty() && readOnly) {
        failed = admin(target + " --op update --mode logicalunit --lun 1 --params readonly=1");
    }
    // Binding comes last: initiators are admitted only once the disk, and its read-only flag if
    // asked for, is in place.
    if (failed.empty()) failed = admin(target + " --op bind --mode target -I ALL");
    // Listed even after a failure, since the target may exist although a later step failed; stop()
    // then deletes it.
    exported_.push_back(tid);
    return failed;
}

std::string IscsiTarget::removeDisk(int tid) {
    // Dropped from the list before tgtadm runs, so that the loop in stop() ends even if the
    // deletion fails.
    exported_.erase(std::remove(exported_.begin(), exported_.end(), tid), exported_.end());
    return admin("--lld iscsi --op delete --mode target --force --tid " + std::to_string(tid));
}

namespace {

// The control socket and its lock that tgtd leaves behind when it ends.
void removeControlFiles(int controlPort) {
    const std::string socket = "/var/run/tgtd/socket." + std::to_string(controlPort);
    ::unlink(socket.c_str());
    ::unlink((socket + ".lock").c_str());
}

}  // namespace

bool IscsiTarget::stop() {
    // Nothing was started, or an earlier stop() has already ended it, as when the destructor
    // follows an explicit call.
    if (pid_ < 0) return true;
    // tgtd ends on a request of its own once it has no target and is
    // offline, not on SIGTERM.
    while (!exported_.empty()) removeDisk(exported_.back());
    admin("--op update --mode sys --name State -v offline");
    admin("--op delete --mode system");
    for (int tries = 0; tries < 100; ++tries) {
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            removeControlFiles(controlPort_);
            return true;
        }
        ::usleep(50000);
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    removeControlFiles(controlPort_);
    return false;
}
