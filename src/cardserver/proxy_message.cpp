/*
 * Reads, checks and answers the proxy's messages on a stream socket, where one message may arrive
 * in several pieces. receiveMessage takes the fixed header, learns the body's size from it and
 * reads the body, both through readFully, which also counts and closes file descriptors. The
 * caller should then run messageProblem before configAccessOf or barAccessOf, since these index
 * the body without checking its size. sendReturn writes the reply for commands that
 * commandAwaitsReply names.
 */
#include "cardserver/proxy_message.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace cardserver {

namespace {

// The caller makes sure that at + width lies within `bytes`. Bytes 34 12 give 0x1234 whatever the
// host's own byte order.
std::uint64_t littleEndian(const std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        value |= static_cast<std::uint64_t>(bytes[at + i]) << (8 * i);
    }
    return value;
}

void putLittleEndian(std::uint8_t* bytes, std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
        bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// Received descriptors belong to this process from the moment recvmsg returns, so each must be
// closed or it would stay open. `count` is added to, not set, because one message may take several
// reads.
void closeReceivedFds(msghdr& header, std::size_t& count) {
    for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) {
            continue;
        }
        // The length includes the control header: for two descriptors, taking CMSG_LEN(0) away
        // leaves 8 bytes, and 8 / 4 is 2.
        const std::size_t n = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < n; ++i) {
            int fd;
            // Copied out rather than read through an int pointer, as the data need not be aligned
            // for int.
            std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
            ::close(fd);
        }
        count += n;
    }
}

// Reads exactly `size` bytes; the file descriptors that come with them are
// counted and closed. Returns the bytes read before an end of file, an error
// or a stop asked for (`readError` EINTR). Only the wait for bytes not yet
// there is where a signal may come (`waitMask`).
std::size_t readFully(int fd, std::uint8_t* into, std::size_t size, std::size_t& fdCount, int& readError,
                      const std::function<bool()>& stopNow, const sigset_t* waitMask) {
    std::size_t got = 0;
    while (got < size) {
        iovec part{into + got, size - got};
        // Twice the room that PROXY_MAX_FDS descriptors need, aligned for the cmsghdr that the
        // kernel writes at its start.
        alignas(cmsghdr) char control[CMSG_SPACE(PROXY_MAX_FDS * sizeof(int)) * 2];
        msghdr header{};
        header.msg_iov = &part;
        header.msg_iovlen = 1;
        header.msg_control = control;
        header.msg_controllen = sizeof control;
        // MSG_DONTWAIT keeps the call from sleeping here, so that waiting happens in ppoll, which
        // swaps in `waitMask` and starts to wait as one step. MSG_CMSG_CLOEXEC keeps the
        // descriptors from leaking into a program started meanwhile.
        const ssize_t n = ::recvmsg(fd, &header, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd readable{fd, POLLIN, 0};
            const int waited = ::ppoll(&readable, 1, nullptr, waitMask);
            if (waited < 0 && errno != EINTR) {
                readError = errno;
                return got;
            }
            // An interrupted wait with no stop asked for falls through to another try at reading.
            if (waited < 0 && stopNow && stopNow()) {
                readError = EINTR;
                return got;
            }
            continue;
        }
        if (n < 0 && errno == EINTR && !(stopNow && stopNow())) {
            continue;
        }
        if (n < 0) {
            readError = errno;
            return got;
        }
        closeReceivedFds(header, fdCount);
        if ((header.msg_flags & MSG_CTRUNC) != 0) {
            // The kernel dropped what did not fit, so the true number is unknown; 9 is enough for
            // messageProblem to refuse the message.
            fdCount = PROXY_MAX_FDS + 1;  // more than a message may carry
        }
        // End of file. The caller tells it from an error by `readError`, which stays as it was.
        if (n == 0) {
            return got;
        }
        got += static_cast<std::size_t>(n);
    }
    return got;
}

}  // namespace

// The names stand in the order of ProxyCommand's values. The range test lets callers pass a number
// straight from the wire, as receiveMessage does in its error text.
const char* commandName(std::int32_t command) {
    static const char* const names[PROXY_COMMAND_COUNT] = {"SYNC_SYSMEM", "RET",      "PCI_CFGWRITE", "PCI_CFGREAD",
                                                           "BAR_WRITE",   "BAR_READ", "SET_IRQFD",    "DEVICE_RESET"};
    return command >= 0 && command < PROXY_COMMAND_COUNT ? names[command] : "unknown";
}

// A number outside the enum is still a valid value of its fixed underlying type and equals none of
// these, so unknown commands give false.
bool commandAwaitsReply(std::int32_t command) {
    const auto c = static_cast<ProxyCommand>(command);
    return c == ProxyCommand::ConfigWrite || c == ProxyCommand::ConfigRead || c == ProxyCommand::BarWrite ||
           c == ProxyCommand::BarRead || c == ProxyCommand::DeviceReset;
}

ReceiveOutcome receiveMessage(int fd, ProxyMessage& message, std::string& error,
                              const std::function<bool()>& stopNow, const sigset_t* waitMask) {
    std::uint8_t header[PROXY_HEADER_BYTES];
    message = ProxyMessage{};
    int readError = 0;
    const std::size_t got = readFully(fd, header, sizeof header, message.fdCount, readError, stopNow, waitMask);
    if (readError == EINTR) {
        return ReceiveOutcome::Stopped;
    }
    // An end before the first byte is an orderly close between messages; after 1 to 15 bytes it is
    // a broken header.
    if (got == 0 && readError == 0) {
        return ReceiveOutcome::Closed;
    }
    if (got < sizeof header) {
        error = readError != 0 ? std::string("reading a message failed: ") + std::strerror(readError)
                               : "the connection ended inside a message header";
        return ReceiveOutcome::Malformed;
    }
    std::vector<std::uint8_t> head(header, header + sizeof header);
    message.command = static_cast<std::int32_t>(littleEndian(head, 0, 4));
    // Bytes 4 to 7 are padding and are skipped.
    const std::uint64_t size = littleEndian(head, 8, 8);
    // Checked before the resize, so that a wrong 64-bit size can't ask for a huge allocation.
    if (size > PROXY_MAX_BODY_BYTES) {
        error = std::string(commandName(message.command)) + " message announces a body of " + std::to_string(size) +
                " bytes, more than any message holds";
        return ReceiveOutcome::Malformed;
    }
    message.body.resize(static_cast<std::size_t>(size));
    std::size_t ignoredFds = 0;
    // With an empty body the read loop doesn't run and 0 < 0 is false, so a message of only a
    // header passes straight through.
    if (readFully(fd, message.body.data(), message.body.size(), ignoredFds, readError, stopNow, waitMask) < message.body.size()) {
        if (readError == EINTR) {
            return ReceiveOutcome::Stopped;
        }
        error = readError != 0 ? std::string("reading a message failed: ") + std::strerror(readError)
                               : "the connection ended inside a message body";
        return ReceiveOutcome::Malformed;
    }
    // Descriptors that came with the body's bytes count towards the message's total, which
    // messageProblem judges.
    message.fdCount += ignoredFds;
    return ReceiveOutcome::Message;
}

std::string messageProblem(const ProxyMessage& message) {
    const std::string name = commandName(message.command);
    const std::size_t size = message.body.size();
    auto wrongSize = [&](std::size_t wanted) {
        return name + " message of " + std::to_string(size) + " bytes (" + std::to_string(wanted) + " wanted)";
    };
    // Must come before the switch, whose cases cover just the known commands.
    if (message.command < 0 || message.command >= PROXY_COMMAND_COUNT) {
        return "unknown command " + std::to_string(message.command);
    }
    if (message.fdCount > PROXY_MAX_FDS) {
        return name + " message with more than " + std::to_string(PROXY_MAX_FDS) + " file descriptors";
    }
    switch (static_cast<ProxyCommand>(message.command)) {
        case ProxyCommand::Return:
            return "a RET message, which only this side sends";
        case ProxyCommand::SyncSysmem:
            if (size != SYNC_SYSMEM_BYTES) return wrongSize(SYNC_SYSMEM_BYTES);
            return message.fdCount == 0 ? name + " message without file descriptors" : "";
        case ProxyCommand::SetIrqfd:
            if (size != 0) return wrongSize(0);
            return message.fdCount != 2 ? name + " message without its two file descriptors" : "";
        case ProxyCommand::ConfigWrite:
        case ProxyCommand::ConfigRead: {
            // The size has to be right before configAccessOf picks the fields out of the body.
            if (size != CONFIG_ACCESS_BYTES) return wrongSize(CONFIG_ACCESS_BYTES);
            const ConfigAccess access = configAccessOf(message);
            if (access.length != 1 && access.length != 2 && access.length != 4) {
                return name + " of " + std::to_string(access.length) + " bytes";
            }
            // Offset 252 with length 4 ends at 256 and passes; 254 with length 4 gives 258 and
            // fails. The second test catches sums that wrap: 0xFFFFFFFF plus 1 is 0, yet the
            // offset itself is past 256.
            if (access.offset + static_cast<std::uint32_t>(access.length) > 256 || access.offset > 256) {
                return name + " at offset " + std::to_string(access.offset) + ", outside the 256-byte space";
            }
            return "";
        }
        case ProxyCommand::BarWrite:
        case ProxyCommand::BarRead: {
            if (size != BAR_ACCESS_BYTES) return wrongSize(BAR_ACCESS_BYTES);
            if (message.fdCount != 0) return name + " message with file descriptors";
            const std::uint32_t width = barAccessOf(message).size;
            if (width != 1 && width != 2 && width != 4 && width != 8) {
                return name + " of " + std::to_string(width) + " bytes";
            }
            return "";
        }
        case ProxyCommand::DeviceReset:
            return size != 0 ? wrongSize(0) : "";
    }
    return "";
}

// Needs a body of at least 12 bytes. The length keeps its sign, so a negative one reaches
// messageProblem as such and is refused there.
ConfigAccess configAccessOf(const ProxyMessage& message) {
    ConfigAccess access;
    access.offset = static_cast<std::uint32_t>(littleEndian(message.body, 0, 4));
    access.value = static_cast<std::uint32_t>(littleEndian(message.body, 4, 4));
    access.length = static_cast<std::int32_t>(littleEndian(message.body, 8, 4));
    return access;
}

BarAccess barAccessOf(const ProxyMessage& message) {
    BarAccess access;
    access.address = littleEndian(message.body, 0, 8);
    access.value = littleEndian(message.body, 8, 8);
    access.size = static_cast<std::uint32_t>(littleEndian(message.body, 16, 4));
    // The flag is a single byte right after the 32-bit size at 16; any nonzero value means memory.
    access.memory = message.body[20] != 0;
    return access;
}

bool sendReturn(int fd, std::uint64_t value) {
    // 24 bytes in all: the command at 0, zeroed padding at 4, the body size 8 at offset 8 and the
    // value at 16.
    std::uint8_t reply[PROXY_HEADER_BYTES + 8] = {};
    putLittleEndian(reply, static_cast<std::uint64_t>(ProxyCommand::Return), 4);
    putLittleEndian(reply + 8, 8, 8);
    putLittleEndian(reply + PROXY_HEADER_BYTES, value, 8);
    std::size_t sent = 0;
    while (sent < sizeof reply) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return, where SIGPIPE
        // would by default end the process. The call may take only part of the reply, so the loop
        // goes on from `sent`.
        const ssize_t n = ::send(fd, reply + sent, sizeof reply - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace cardserver
