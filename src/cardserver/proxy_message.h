// The messages of QEMU's multi-process PCI proxy (x-pci-proxy-dev) on one
// UNIX stream socket: a 16-byte header (a 32-bit command, 4 bytes of padding,
// a 64-bit body size), then the body; file descriptors travel as SCM_RIGHTS
// with the header. Every request that QEMU waits on is answered with RET and
// a 64-bit value; SYNC_SYSMEM and SET_IRQFD are not answered.
#pragma once

#include <csignal>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace cardserver {

enum class ProxyCommand : std::int32_t {
    SyncSysmem = 0,   // the guest's RAM as file descriptors (no reply)
    Return = 1,       // a reply: one 64-bit value
    ConfigWrite = 2,  // ConfigAccess
    ConfigRead = 3,   // ConfigAccess
    BarWrite = 4,     // BarAccess
    BarRead = 5,      // BarAccess
    SetIrqfd = 6,     // two event file descriptors for INTx (no reply)
    DeviceReset = 7,  // no body
};

constexpr std::int32_t PROXY_COMMAND_COUNT = 8;
constexpr std::size_t PROXY_HEADER_BYTES = 16;
constexpr std::size_t PROXY_MAX_BODY_BYTES = 192;  // the largest body: SYNC_SYSMEM's
constexpr std::size_t PROXY_MAX_FDS = 8;
constexpr std::size_t CONFIG_ACCESS_BYTES = 12;  // u32 offset, u32 value, i32 length
constexpr std::size_t BAR_ACCESS_BYTES = 24;     // u64 address, u64 value, u32 size, bool memory, padding
constexpr std::size_t SYNC_SYSMEM_BYTES = 192;   // eight addresses, sizes and offsets

struct ProxyMessage {
    std::int32_t command = 0;
    std::vector<std::uint8_t> body;
    std::size_t fdCount = 0;  // received and closed at once: nothing here uses them
};

struct ConfigAccess {
    std::uint32_t offset = 0;
    std::uint32_t value = 0;
    std::int32_t length = 0;
};

struct BarAccess {
    std::uint64_t address = 0;  // absolute guest-physical address
    std::uint64_t value = 0;
    std::uint32_t size = 0;
    bool memory = true;  // false: an I/O BAR
};

enum class ReceiveOutcome {
    Message,
    Closed,     // the peer closed the connection between two messages
    Malformed,  // `error` says what was wrong
    Stopped,    // a signal asked for the end while the message was read
};

// Reads one whole message from `fd`, waiting for its bytes as long as it
// takes. A wait interrupted by a signal goes on unless `stopNow` (may be
// empty) says to stop. `waitMask` (may be null: the thread's own) is the
// signal mask while it waits: a caller that blocks its stop signals and
// unblocks them here gets no signal between a look at its stop and a wait.
ReceiveOutcome receiveMessage(int fd, ProxyMessage& message, std::string& error,
                              const std::function<bool()>& stopNow = {}, const sigset_t* waitMask = nullptr);
// Why QEMU would never send this message, or "" when it is well formed.
std::string messageProblem(const ProxyMessage& message);
ConfigAccess configAccessOf(const ProxyMessage& message);
BarAccess barAccessOf(const ProxyMessage& message);
// Sends RET with `value`; false when the peer is gone.
bool sendReturn(int fd, std::uint64_t value);

const char* commandName(std::int32_t command);
bool commandAwaitsReply(std::int32_t command);

}  // namespace cardserver
