// The server loop: one socket per served function, each message answered
// in the order it came, until every peer has closed its connection, a
// message is malformed, a peer goes away mid-message, the card's power is
// cut (a machine fault) or a stop is asked for.
#pragma once

#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "cardserver/served_function.h"

namespace cardserver {

struct Connection {
    int fd = -1;
    ServedFunction* function = nullptr;
    std::string name;  // for messages: "01:00.0 (guest 00:05.0)"
    bool open = true;
};

enum class ServeEnd {
    PeersClosed,  // every connection closed between two messages
    BadInput,     // `message` says which connection and what
    PowerCut,     // `message` says after how many pages
    Stopped,      // a signal asked for the end
};

struct ServeResult {
    ServeEnd end = ServeEnd::PeersClosed;
    std::string message;
};

// Serves until one of the ends above; closes every connection it ends.
// `stop` (may be null) counts the signals that asked for the end; it is read
// whenever a signal interrupts a wait and after every message. While
// `writeUnderWay` (may be empty) says that the guest is writing the EPROM,
// the first such signal waits until the guest has closed its window, so that
// the guest's walk is never cut in two; a second one ends serving at once.
//
// The stop signals are blocked while serving, but in its waits: a signal
// that comes while a message is read, or between a look at `stop` and a
// wait, is taken by the next wait, which then returns at once.
ServeResult serveConnections(std::vector<Connection>& connections, const volatile std::sig_atomic_t* stop,
                             const std::function<bool()>& writeUnderWay = {});

// The signals that ask the server to stop (their handler counts them in
// `stop`): every one that would end it (common/ending_signals.h), so that
// none leaves QEMU running and the files unwritten. One that was ignored
// when the server started stays ignored and is not blocked.
std::vector<int> stopSignals();

}  // namespace cardserver
