// romsmith-card in front of a stand-in for QEMU: what it answers, and how a
// malformed message or a lost connection ends it, with the EPROM still saved.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "support/capture.h"

namespace {

struct ServerRun {
    int status = -1;
    std::string err;
    std::string replies;
    std::size_t savedEpromBytes = 0;
};

std::string readText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

ServerRun serve(const std::string& scenario) {
    const std::string dir = makeTempDir();
    const std::string command = std::string("'" CARD_SERVER_PROGRAM "' --machine '" MACHINES_DIR
                                            "/card-and-companion.toml' --save-eprom '") +
                                dir + "/eprom.bin' -- '" PROXY_PEER_PROGRAM "' " + scenario + " '" + dir +
                                "/replies' 2>'" + dir + "/err'";
    ServerRun run;
    const int status = std::system(command.c_str());
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.err = readText(dir + "/err");
    run.replies = readText(dir + "/replies");
    run.savedEpromBytes = readText(dir + "/eprom.bin").size();
    return run;
}

TEST(CardServer, AnswersConfigurationAndRomReadsAndSizesQemusRomSlotAt0x28) {
    const ServerRun run = serve("serve");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.replies,
              "427a7a\n"    // the IDs at 0x00
              "0\nffff0000\n"  // all-ones at 0x28: the ROM's 64 KB size mask
              "0\n0\n"      // put back: 0x28 reads its own value again
              "0\n0\n"
              "f8000001\n"  // the ROM BAR as written, enabled
              "ffff\n"      // a blank EPROM through the ROM BAR
              "ffffffff\n"
              "ff\n");      // past the ROM nobody answers
    EXPECT_EQ(run.savedEpromBytes, 65536u);
}

TEST(CardServer, BadInputEndsTheServerWithAMessageAndTheEpromSaved) {
    const struct {
        const char* scenario;
        const char* message;
    } cases[] = {
        {"unknown-command", "romsmith-card: 01:00.0 (guest 00:05.0): unknown command 9\n"},
        {"oversized-body",
         "romsmith-card: 01:00.0 (guest 00:05.0): PCI_CFGREAD message announces a body of 4096 bytes, more than "
         "any message holds\n"},
        {"three-byte-config-read", "romsmith-card: 01:00.0 (guest 00:05.0): PCI_CFGREAD of 3 bytes\n"},
        {"torn-header", "romsmith-card: 01:00.0 (guest 00:05.0): the connection ended inside a message header\n"},
    };
    for (const auto& c : cases) {
        const ServerRun run = serve(c.scenario);
        EXPECT_EQ(run.status, 1) << c.scenario;
        EXPECT_EQ(run.err, c.message) << c.scenario;
        EXPECT_EQ(run.replies, "427a7a\n") << c.scenario << ": served until the bad message";
        EXPECT_EQ(run.savedEpromBytes, 65536u) << c.scenario;
    }
}

TEST(CardServer, AFunctionWithoutFunctionZeroOfItsDeviceIsRefused) {
    const std::string command = "'" CARD_SERVER_PROGRAM "' --machine '" MACHINES_DIR
                                "/card-and-companion.toml' --function 01:00.1 -- true 2>/dev/null";
    const int status = std::system(command.c_str());
    EXPECT_EQ(WEXITSTATUS(status), 2);
}

TEST(CardServer, AProcessorThatIsNoneOfThisMachinesIsAUsageError) {
    const std::string dir = makeTempDir();
    const std::string command = "'" CARD_SERVER_PROGRAM "' --processor 4096 -- true 2>'" + dir + "/err'";
    const int status = std::system(command.c_str());
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_EQ(readText(dir + "/err"),
              "romsmith-card: --processor 4096: a processor number of this machine or any is wanted\n");
}

}  // namespace
