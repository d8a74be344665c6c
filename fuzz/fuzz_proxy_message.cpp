// Fuzzes romsmith-card's side of QEMU's proxy protocol: the input is what a
// peer sends on the socket, byte for byte. The real server loop reads it
// message by message from one end of a socket pair and serves the card of
// the built-in machine until the input ends or a message is refused. Every
// message it answers must be well formed, and every reply a RET.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cardserver/machine_port.h"
#include "cardserver/proxy_message.h"
#include "cardserver/proxy_server.h"
#include "cardserver/served_function.h"
#include "fuzz_output.h"
#include "sim/virtual_pc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;  // what one socket pair holds without a reader
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) fuzzFinding("socketpair failed");
    int buffer = 1 << 20;
    ::setsockopt(ends[1], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    ::setsockopt(ends[0], SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    if (size > 0 && ::send(ends[1], data, size, MSG_NOSIGNAL) != static_cast<ssize_t>(size)) {
        fuzzFinding("the socket pair did not take the input");
    }
    ::shutdown(ends[1], SHUT_WR);

    sim::MachineDescription description = sim::defaultMachine();
    description.costs = sim::ClockCosts{0, 0, 0, 0, 0, 0};
    sim::Machine machine(description);
    cardserver::MachinePort port(machine);
    cardserver::ServedFunction function(port, machine.devices().front().slot);
    std::vector<cardserver::Connection> connections{{ends[0], &function, "fuzzed", true}};
    const cardserver::ServeResult result = cardserver::serveConnections(connections, nullptr);
    if (result.end == cardserver::ServeEnd::Stopped) fuzzFinding("stopped without a signal");
    if (connections[0].open) fuzzFinding("the server left its connection open");

    // The replies: whole RET messages, one 64-bit value each.
    std::vector<std::uint8_t> replies(65536);
    std::size_t got = 0;
    for (ssize_t n; (n = ::recv(ends[1], replies.data() + got, replies.size() - got, MSG_DONTWAIT)) > 0;) {
        got += static_cast<std::size_t>(n);
    }
    ::close(ends[1]);
    if (got % (cardserver::PROXY_HEADER_BYTES + 8) != 0) fuzzFinding("a torn reply");
    for (std::size_t at = 0; at < got; at += cardserver::PROXY_HEADER_BYTES + 8) {
        if (replies[at] != static_cast<std::uint8_t>(cardserver::ProxyCommand::Return) || replies[at + 8] != 8) {
            fuzzFinding("a reply that is no RET of 8 bytes");
        }
    }
    return 0;
}
