#include "cardserver/proxy_server.h"

#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/ending_signals.h"
#include "sim/flash_eprom.h"

namespace cardserver {

namespace {

const char* const STOPPED_BY_SIGNAL = "stopped by a signal";
const char* const STOPPED_AFTER_WRITE =
    "stopped by a signal, held until the guest had written the EPROM and closed its window";

// Carries out one well-formed message; the value of its reply.
std::uint64_t carryOut(ServedFunction& function, const ProxyMessage& message) {
    // A command value without a case of its own falls to the default and yields 0. Writes and
    // resets yield 0 too, which serveOne sends only if the command awaits a reply.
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

// Blocks the stop signals from here to the end of serving, where the mask
// as it was comes back; `waitMask` is the mask for the waits, the one as it
// was with the stop signals open.
class StopSignalsHeld {
  public:
    StopSignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        const std::vector<int> caught = signals::notIgnored(stopSignals());
        for (const int signal : caught) sigaddset(&held, signal);
        pthread_sigmask(SIG_BLOCK, &held, &saved_);
        waitMask = saved_;
        for (const int signal : caught) sigdelset(&waitMask, signal);
    }
    ~StopSignalsHeld() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
    StopSignalsHeld(const StopSignalsHeld&) = delete;
    StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;

    sigset_t waitMask;

  private:
    sigset_t saved_;
};

// Reads and answers one message; false with `result` set when serving ends.
bool serveOne(Connection& connection, ServeResult& result, const std::function<bool()>& stopNow,
              const sigset_t* waitMask) {
    ProxyMessage message;
    std::string error;
    const ReceiveOutcome outcome = receiveMessage(connection.fd, message, error, stopNow, waitMask);
    if (outcome == ReceiveOutcome::Stopped) {
        result = {ServeEnd::Stopped, STOPPED_BY_SIGNAL};
        return false;
    }
    if (outcome == ReceiveOutcome::Closed) {
        ::close(connection.fd);
        // Not the end of serving: other peers may still be connected, and the loop ends by itself
        // once no connection is open.
        connection.open = false;
        return true;
    }
    if (outcome == ReceiveOutcome::Message) {
        // An empty text means well-formed, so the one test below covers both a failed receive and
        // a malformed message.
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
        // The flag keeps a descriptor from being closed twice; its number may belong to something
        // else by then.
        if (connection.open) {
            ::close(connection.fd);
            connection.open = false;
        }
    }
}

}  // namespace

std::vector<int> stopSignals() { return signals::endingSignals(); }

ServeResult serveConnections(std::vector<Connection>& connections, const volatile std::sig_atomic_t* stop,
                             const std::function<bool()>& writeUnderWay) {
    // Must come before the first look at `stop`: a signal landing between that look and ppoll
    // would otherwise not wake the wait.
    const StopSignalsHeld signalsHeld;
    ServeResult result;
    std::vector<pollfd> waiting;
    // Entry i owns entry i of `waiting`. The pointers hold because `connections` is not resized
    // while serving.
    std::vector<Connection*> owners;
    bool held = false;  // a stop waited for the guest's write
    const auto stopNow = [&] {
        const int asked = stop == nullptr ? 0 : *stop;
        if (asked == 0) return false;
        // Only a count of exactly 1 can be held back; at 2 this test is skipped and the stop takes
        // effect. Returning false keeps messages flowing, which the guest needs to finish its
        // write.
        if (asked == 1 && writeUnderWay && writeUnderWay()) {
            held = true;
            return false;
        }
        return true;
    };
    for (;;) {
        if (stopNow()) {
            closeAll(connections);
            return {ServeEnd::Stopped, held ? STOPPED_AFTER_WRITE : STOPPED_BY_SIGNAL};
        }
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
        // ppoll swaps in the wait mask and starts waiting as one step, so a pending stop signal
        // ends it with EINTR. The null timeout means it waits without limit.
        if (::ppoll(waiting.data(), waiting.size(), nullptr, &signalsHeld.waitMask) < 0) {
            if (errno == EINTR) {
                continue;  // a stop is looked at above
            }
            closeAll(connections);
            return {ServeEnd::BadInput, std::string("poll: ") + std::strerror(errno)};
        }
        for (std::size_t i = 0; i < waiting.size(); ++i) {
            // poll reports hang-ups and errors here without being asked, so those also reach
            // serveOne, where the read tells what happened.
            if (waiting[i].revents == 0) {
                continue;
            }
            try {
                // One message per ready socket and round, so a busy peer does not keep the others
                // waiting.
                if (!serveOne(*owners[i], result, stopNow, &signalsHeld.waitMask)) {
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
