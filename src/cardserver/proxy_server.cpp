#include "cardserver/proxy_server.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sim/flash_eprom.h"

namespace cardserver {

namespace {

// Carries out one well-formed message; the value of its reply.
std::uint64_t carryOut(ServedFunction& function, const ProxyMessage& message) {
    switch (static_cast<ProxyCommand>(message.command)) {
        case ProxyCommand::ConfigRead:
            return function.configRead(configAccessOf(message));
        case ProxyCommand::ConfigWrite:
            function.configWrite(configAccessOf(message));
            return 0;
        case ProxyCommand::BarRead:
            return function.barRead(barAccessOf(message));
        case ProxyCommand::BarWrite:
            function.barWrite(barAccessOf(message));
            return 0;
        case ProxyCommand::DeviceReset:
            function.reset();
            return 0;
        default:
            return 0;  // the guest's RAM and interrupt events: nothing here uses them
    }
}

// Reads and answers one message; false with `result` set when serving ends.
bool serveOne(Connection& connection, ServeResult& result) {
    ProxyMessage message;
    std::string error;
    const ReceiveOutcome outcome = receiveMessage(connection.fd, message, error);
    if (outcome == ReceiveOutcome::Closed) {
        ::close(connection.fd);
        connection.open = false;
        return true;
    }
    if (outcome == ReceiveOutcome::Message) {
        error = messageProblem(message);
    }
    if (!error.empty()) {
        result = {ServeEnd::BadInput, connection.name + ": " + error};
        return false;
    }
    const std::uint64_t value = carryOut(*connection.function, message);
    if (commandAwaitsReply(message.command) && !sendReturn(connection.fd, value)) {
        result = {ServeEnd::BadInput, connection.name + ": QEMU went away before the reply to " +
                                          commandName(message.command)};
        return false;
    }
    return true;
}

void closeAll(std::vector<Connection>& connections) {
    for (Connection& connection : connections) {
        if (connection.open) {
            ::close(connection.fd);
            connection.open = false;
        }
    }
}

}  // namespace

ServeResult serveConnections(std::vector<Connection>& connections, const volatile std::sig_atomic_t* stop) {
    ServeResult result;
    std::vector<pollfd> waiting;
    std::vector<Connection*> owners;
    for (;;) {
        waiting.clear();
        owners.clear();
        for (Connection& connection : connections) {
            if (connection.open) {
                waiting.push_back({connection.fd, POLLIN, 0});
                owners.push_back(&connection);
            }
        }
        if (waiting.empty()) {
            return result;
        }
        if (::poll(waiting.data(), waiting.size(), -1) < 0) {
            if (errno == EINTR && (stop == nullptr || *stop == 0)) {
                continue;
            }
            result = errno == EINTR ? ServeResult{ServeEnd::Stopped, "stopped by a signal"}
                                    : ServeResult{ServeEnd::BadInput, std::string("poll: ") + std::strerror(errno)};
            closeAll(connections);
            return result;
        }
        for (std::size_t i = 0; i < waiting.size(); ++i) {
            if (waiting[i].revents == 0) {
                continue;
            }
            try {
                if (!serveOne(*owners[i], result)) {
                    closeAll(connections);
                    return result;
                }
            } catch (const sim::PowerCut& cut) {
                closeAll(connections);
                return {ServeEnd::PowerCut, "power cut " + cut.when()};
            }
        }
    }
}

}  // namespace cardserver
