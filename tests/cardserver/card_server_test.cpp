// romsmith-card in front of a stand-in for QEMU: what it answers, and how a
// malformed message or a lost connection ends it, with the EPROM still saved.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <vector>
#include <fstream>
#include <string>

#include "support/capture.h"
#include "support/file_contents.h"

extern char** environ;

namespace {

struct ServerRun {
    int status = -1;
    std::string err;
    std::string replies;
    std::size_t savedEpromBytes = 0;
};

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

// romsmith-card before a stand-in peer, with the pid to send signals to;
// `ignored` (0 for none) is left ignored by its parent, as nohup leaves SIGHUP.
struct SignalledServer {
    std::string dir = makeTempDir();
    pid_t pid = 0;

    explicit SignalledServer(const char* scenario, int ignored = 0) {
        std::vector<std::string> texts = {CARD_SERVER_PROGRAM, "--machine", MACHINES_DIR "/card-and-companion.toml",
                                          "--save-eprom", dir + "/eprom.bin", "--report", dir + "/report.json",
                                          "--trace", dir + "/trace.txt", "--",
                                          PROXY_PEER_PROGRAM, scenario, dir + "/replies"};
        std::vector<char*> argv;
        for (std::string& text : texts) argv.push_back(text.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, (dir + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const auto before = ignored != 0 ? std::signal(ignored, SIG_IGN) : SIG_DFL;  // inherited as ignored
        posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        if (ignored != 0) std::signal(ignored, before);
        posix_spawn_file_actions_destroy(&actions);
    }
    // The peer says when the server has reached the moment; no guess of a time.
    void waitFor(const std::string& file) const {
        for (int i = 0; i < 60000 && access((dir + "/" + file).c_str(), F_OK) != 0; ++i) usleep(1000);
    }
    // Sends `signal` and waits until the server has taken it (nothing pending).
    void signal(int number) const {
        kill(pid, number);
        for (int i = 0; i < 60000 && pending(); ++i) usleep(1000);
    }
    bool pending() const {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);) {
            if ((line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0) &&
                line.find_first_not_of("0", line.find_first_not_of(" \t", 7)) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    int exitStatus() const {
        int status = 0;
        if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
        return WEXITSTATUS(status);
    }
};

// A signal that comes while half a message is read ends the server as any
// signal that would end it does (a user's, a timer's, a real-time one): QEMU
// is stopped and the files are written.
TEST(CardServer, ASignalInsideAMessageEndsTheServerWithTheFilesWritten) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, SIGPWR, SIGRTMIN + 1}) {
        SCOPED_TRACE(signal);
        SignalledServer server("half-header-then-wait");
        server.waitFor("replies.ready");
        server.signal(signal);
        EXPECT_EQ(server.exitStatus(), 1) << "ended by its own code, not by the signal";
        EXPECT_EQ(readText(server.dir + "/err"), "romsmith-card: stopped by a signal\n");
        EXPECT_EQ(readText(server.dir + "/eprom.bin").size(), 65536u);
        EXPECT_NE(readText(server.dir + "/report.json").find("\"devices\""), std::string::npos);
    }
}

// While the guest writes the EPROM, a stop waits until it has closed the
// window: the guest's walk is not cut in two. Then serving ends at once. A
// signal the server's parent left ignored stays ignored: it is no first stop,
// so the one after it is.
TEST(CardServer, AStopWaitsForTheGuestsWriteToEnd) {
    const struct {
        const char* what;
        int ignored;
        std::vector<int> sent;
    } cases[] = {{"SIGTERM", 0, {SIGTERM}},
                 {"SIGUSR1", 0, {SIGUSR1}},
                 {"SIGRTMIN", 0, {SIGRTMIN}},
                 {"SIGHUP ignored by the parent, then SIGTERM", SIGHUP, {SIGHUP, SIGTERM}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SignalledServer server("write-then-wait", c.ignored);
        server.waitFor("replies.ready");
        for (const int signal : c.sent) server.signal(signal);
        std::fclose(std::fopen((server.dir + "/replies.signalled").c_str(), "w"));
        EXPECT_EQ(server.exitStatus(), 1);
        EXPECT_EQ(readText(server.dir + "/err"),
                  "romsmith-card: stopped by a signal, held until the guest had written the EPROM and closed its "
                  "window\n");
        const std::string replies = readText(server.dir + "/replies");
        EXPECT_EQ(replies.rfind("427a7a\n0\n0\n0\n"  // before the signal: the ID, the window opened, a store
                                "ff\n",                // after it: a read of the part, still served
                                0),
                  0u)
            << replies;
        // The last access served is the window's closing: the read after it is not.
        const std::string trace = readText(server.dir + "/trace.txt");
        const std::string last = trace.substr(trace.rfind('\n', trace.size() - 2) + 1);
        EXPECT_NE(last.find("ax=b10d"), std::string::npos) << last;
        EXPECT_NE(last.find("ecx=f8000000"), std::string::npos) << last;
        EXPECT_NE(last.find("edi=00000030"), std::string::npos) << last;
    }
}

// The machine file's screen is romsmith-sim's: a table header a million
// levels deep is refused with its line before QEMU starts.
TEST(CardServer, ADeepTableHeaderIsRefusedWithItsLine) {
    const std::string dir = makeTempDir();
    std::string header = "[a";
    for (int i = 1; i < 1000000; ++i) header += ".a";
    std::ofstream(dir + "/dt.toml") << header << "]\n";
    const int status = std::system(("'" CARD_SERVER_PROGRAM "' --machine '" + dir + "/dt.toml' -- true 2>'" + dir +
                                    "/err'").c_str());
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_EQ(readText(dir + "/err"),
              "romsmith-card: " + dir + "/dt.toml:1: a table header or dotted key of more than 256 levels\n");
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
