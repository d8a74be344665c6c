// A signal fault placed by an event of the EPROM (its nth store, its nth
// page written) comes just after that event, however many other calls (clock
// reads) the program makes around it; one placed by call number moves with
// them. The faults are read from the machine file, as a rehearsal gives them.
#include <csignal>
#include <string>
#include <vector>

#include "seam_fixture.h"
#include "support/capture.h"
#include "support/file_contents.h"

namespace {

volatile std::sig_atomic_t signalled = 0;

void noteSignal(int) { signalled = 1; }

struct Seen {
    bool came = false;
    std::uint64_t stores = 0;  // the EPROM's stores when the signal was first seen
    std::uint64_t pages = 0;
};

class SignalFault : public SeamTest {
  protected:
    void SetUp() override { previous_ = std::signal(SIGUSR1, noteSignal); }
    void TearDown() override { std::signal(SIGUSR1, previous_); }

    // The card of the built-in machine with the fault `moment` ("after_store = 2").
    void startWith(const std::string& moment) {
        const std::string text = readText(std::string(ROMSMITH_SOURCE_DIR) + "/examples/machines/default.toml") +
                                 "\n[[fault]]\nkind = \"signal\"\nsignal = \"USR1\"\n" + moment + "\n";
        sim::MachineDescription description;
        std::string error;
        ASSERT_TRUE(sim::parseMachineFile(writeTempFile(text), description, error)) << error;
        start(description);
    }

    void look(Seen& seen) {
        if (signalled && !seen.came) {
            const sim::FlashCounters counters = machine->flashCounters(CARD_SLOT);
            seen = {true, counters.storesReached, counters.pagesProgrammed};
        }
    }

    // Two pages written, with `clockReads` reads of the clock after every store.
    Seen writeTwoPages(int clockReads) {
        signalled = 0;
        Seen seen;
        const std::uintptr_t rom = openRomWindow();
        for (std::uint32_t page = 0; page < 2; ++page) {
            const std::uint32_t offset = page * 128;
            const auto store = [&](std::uint32_t at, std::uint8_t value) {
                hostWrite8(rom + at, value);
                look(seen);
                for (int i = 0; i < clockReads; ++i) {
                    hostMicroseconds();
                    look(seen);
                }
            };
            store(0x5555, 0xAA);
            store(0x2AAA, 0x55);
            store(0x5555, 0xA0);
            for (std::uint32_t i = 0; i < 128; ++i) store(offset + i, static_cast<std::uint8_t>(i));
            for (int poll = 0; poll < 100000 && ((hostRead8(rom + offset + 127) ^ 127) & 0x80) != 0; ++poll) {
                look(seen);
            }
            look(seen);
        }
        return seen;
    }

  private:
    void (*previous_)(int) = SIG_DFL;
};

TEST_F(SignalFault, AnEventPlacesTheSignalWhateverCallsComeAroundIt) {
    const struct {
        const char* moment;
        std::uint64_t stores;  // counted when the signal comes
        std::uint64_t pages;
    } cases[] = {
        {"after_store = 1", 1, 0},
        {"after_store = 3", 3, 0},
        {"after_store = 131", 131, 0},
        {"after_store = 140", 140, 1},
        {"after_page = 1", 131, 1},
        {"after_page = 2", 262, 2},
    };
    for (const auto& c : cases) {
        for (const int clockReads : {0, 3}) {
            SCOPED_TRACE(std::string(c.moment) + ", " + std::to_string(clockReads) + " clock reads after each store");
            startWith(c.moment);
            const Seen seen = writeTwoPages(clockReads);
            EXPECT_TRUE(seen.came);
            EXPECT_EQ(seen.stores, c.stores);
            EXPECT_EQ(seen.pages, c.pages);
        }
    }
}

// By call number the same signal comes at another store once the clock is
// read in between: why a test that means a store names the store.
TEST_F(SignalFault, ACallNumberMovesWithTheCallsAroundIt) {
    std::vector<Seen> seen;
    for (const int clockReads : {0, 3}) {
        startWith("after_call = 40");
        seen.push_back(writeTwoPages(clockReads));
    }
    ASSERT_TRUE(seen[0].came && seen[1].came);
    EXPECT_NE(seen[0].stores, 0u) << "the call falls among the stores";
    EXPECT_NE(seen[0].stores, seen[1].stores);
}

}  // namespace
