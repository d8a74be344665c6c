// A stop signal that comes at the worst moment still ends the server: just
// before a wait (after the last look at the stop), or while half a message
// is in. Here the signal is made pending before the server runs, which is
// that moment at its narrowest: a server that looked at its stop and then
// waited with the signal left blocked would wait for good.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <vector>

#include "cardserver/proxy_message.h"
#include "cardserver/proxy_server.h"

namespace {

volatile std::sig_atomic_t stops = 0;

void countStop(int) { stops = stops + 1; }

// SIGTERM caught by a counting handler and made pending (blocked, raised);
// the handler and the mask as they were come back at the end.
class PendingStop : public ::testing::Test {
  protected:
    void SetUp() override {
        stops = 0;
        struct sigaction action {};
        action.sa_handler = countStop;
        sigemptyset(&action.sa_mask);
        sigaction(SIGTERM, &action, &savedAction_);
        sigset_t term;
        sigemptyset(&term);
        sigaddset(&term, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &term, &savedMask_);
        raise(SIGTERM);
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends_), 0);
    }
    void TearDown() override {
        close(ends_[1]);
        pthread_sigmask(SIG_SETMASK, &savedMask_, nullptr);
        sigaction(SIGTERM, &savedAction_, nullptr);
    }
    // Half of a 16-byte message header, as QEMU would have sent it so far.
    void sendHalfAHeader() {
        const std::uint8_t half[8] = {5, 0, 0, 0, 0, 0, 0, 0};  // BAR_READ, then nothing more
        ASSERT_EQ(write(ends_[1], half, sizeof half), static_cast<ssize_t>(sizeof half));
    }
    int ends_[2] = {-1, -1};
    struct sigaction savedAction_ {};
    sigset_t savedMask_;
};

TEST_F(PendingStop, TheServersFirstWaitTakesIt) {
    sendHalfAHeader();
    std::vector<cardserver::Connection> connections = {{ends_[0], nullptr, "01:00.0 (guest 00:05.0)", true}};
    const cardserver::ServeResult result = cardserver::serveConnections(connections, &stops);
    EXPECT_EQ(result.end, cardserver::ServeEnd::Stopped) << result.message;
    EXPECT_EQ(stops, 1);
    EXPECT_FALSE(connections[0].open) << "the connection was left open";
}

TEST_F(PendingStop, AReadThatMustWaitForTheRestOfAMessageTakesIt) {
    sendHalfAHeader();
    sigset_t unblocked = savedMask_;
    sigdelset(&unblocked, SIGTERM);
    cardserver::ProxyMessage message;
    std::string error;
    const cardserver::ReceiveOutcome outcome =
        cardserver::receiveMessage(ends_[0], message, error, [] { return stops > 0; }, &unblocked);
    EXPECT_EQ(outcome, cardserver::ReceiveOutcome::Stopped) << error;
    close(ends_[0]);
}

}  // namespace
