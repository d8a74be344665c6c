// What pulls at a run from outside, through the real romsmith-sim: signals at
// every stage of a walk (raised by the virtual PC itself after a chosen call,
// so the moment is the same on every machine), a reader that closes the pipe,
// and a file size limit. Each time the EPROM is exactly as before or exactly
// the image, the card's registers are as found, the report is valid JSON and
// the exit status is what the outcome says.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "run_fixture.h"
#include "support/capture.h"

namespace {

namespace fs = std::filesystem;

std::string defaultMachineText() {
    std::ifstream in(std::string(ROMSMITH_SOURCE_DIR) + "/examples/machines/default.toml");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string withSignal(const char* signal, std::uint64_t afterCall) {
    return defaultMachineText() + "\n[[fault]]\nkind = \"signal\"\nsignal = \"" + signal +
           "\"\nafter_call = " + std::to_string(afterCall) + "\n";
}

// The value text of `key` in a report, to the end of its line.
std::string member(const std::string& report, const std::string& key) {
    auto at = report.rfind("\n  \"" + key + "\": ");
    if (at == std::string::npos) return "(missing)";
    at += key.size() + 7;
    return report.substr(at, report.find('\n', at) - at);
}

bool validJson(const std::string& text) {
    if (std::system("command -v python3 >/dev/null 2>&1") != 0) return !text.empty() && text.front() == '{';
    const std::string path = writeTempFile(text);
    return std::system(("python3 -m json.tool " + path + " >/dev/null 2>&1").c_str()) == 0;
}

// Every device's configuration after the run as it was before.
bool registersAsFound(const std::string& report) {
    bool any = false;
    for (auto at = report.find("\"config_before\": \""); at != std::string::npos;
         at = report.find("\"config_before\": \"", at + 1)) {
        const std::string before = report.substr(at + 18, 128);
        const auto after = report.find("\"config_after\": \"", at);
        if (after == std::string::npos || report.substr(after + 17, 128) != before) return false;
        any = true;
    }
    return any;
}

// The call of the walk's first store into the EPROM: the unlock command of
// the first page write (AA, 55, then A0), counted from 1 as the trace lists
// the calls. The product-ID probe's commands come before it and are no part
// of the walk.
std::uint64_t firstStoreCall(const std::string& trace) {
    std::istringstream lines(trace);
    std::uint64_t call = 0;
    std::uint64_t storesBefore[2] = {0, 0};  // the calls of the two stores before this one
    for (std::string line; std::getline(lines, line);) {
        ++call;
        if (line.find(" write8 ") == std::string::npos) continue;
        if (line.find("value=a0") != std::string::npos && storesBefore[0] != 0) return storesBefore[0];
        storesBefore[0] = storesBefore[1];
        storesBefore[1] = call;
    }
    return 0;
}

// The call of the product-ID probe's first command store: the first store of
// the run into the EPROM, before any walk.
std::uint64_t probeCall(const std::string& trace) {
    std::istringstream lines(trace);
    std::uint64_t call = 0;
    for (std::string line; std::getline(lines, line);) {
        ++call;
        if (line.find(" write8 ") != std::string::npos) return call;
    }
    return 0;
}

// The probe's command stores (entry AA 55 90, exit AA 55 F0 and F0): they
// leave the array as it was.
constexpr std::uint64_t PROBE_COMMAND_STORES = 7;

struct Reference {
    std::vector<std::uint8_t> image;  // the EPROM after an undisturbed run
    std::uint64_t probe = 0;
    std::uint64_t firstStore = 0;
    std::uint64_t calls = 0;
};

const Reference& reference() {
    static const Reference r = [] {
        Reference made;
        const std::string trace = makeTempDir() + "/trace.txt";
        const CardRun run = runOnCard(defaultEprom(), {"-a", samplePath("corvanta-ka-v1.1.rom")});
        made.image = run.epromAfter;
        made.calls = run.reportNumber("host_calls");
        runRomsmithSim({"--trace", trace, "--", "-a", samplePath("corvanta-ka-v1.1.rom")});
        made.probe = probeCall(readText(trace));
        made.firstStore = firstStoreCall(readText(trace));
        return made;
    }();
    return r;
}

}  // namespace

TEST(InterruptedRun, ASignalAtAnyPointLeavesTheEpromBeforeOrWholeAndTheCardAsFound) {
    const Reference& ref = reference();
    ASSERT_GT(ref.firstStore, 60000u) << "the whole EPROM is read before the first store";
    ASSERT_GT(ref.calls, ref.firstStore + 100000);
    ASSERT_NE(ref.image, defaultEprom());
    ASSERT_GT(ref.probe, 60000u) << "the whole EPROM is read before the probe";
    ASSERT_LT(ref.probe, ref.firstStore);
    const std::uint64_t P = ref.probe, F = ref.firstStore, T = ref.calls;
    const std::uint64_t points[] = {1,     30,    F / 2, P - 1,        P,        P + 3,          F - 1, F,
                                    F + 1, F + 131, F + 5000, (F + T) / 2, T - 20, T - 1, T};
    const struct {
        const char* name;
        int number;
    } signals[] = {{"HUP", SIGHUP}, {"INT", SIGINT}, {"TERM", SIGTERM}};
    for (const std::uint64_t point : points) {
        for (const auto& signal : signals) {
            SCOPED_TRACE(std::string("SIG") + signal.name + " after call " + std::to_string(point) + " (first store " +
                         std::to_string(F) + ", last call " + std::to_string(T) + ")");
            const CardRun r = runOnCard(defaultEprom(), {"-a", samplePath("corvanta-ka-v1.1.rom")},
                                        withSignal(signal.name, point));
            const std::string name = std::string("SIG") + signal.name;
            EXPECT_TRUE(validJson(r.report)) << r.report;
            EXPECT_TRUE(registersAsFound(r.report)) << "the window put back:\n" << r.report;
            EXPECT_EQ(member(r.report, "signal"), "\"" + name + "\",") << r.report;
            EXPECT_EQ(member(r.report, "exit_status"), std::to_string(r.run.exitStatus) + ",");
            if (point < F) {
                EXPECT_EQ(r.run.exitStatus, 128 + signal.number) << r.run.err;
                EXPECT_TRUE(r.epromAfter == defaultEprom()) << "nothing stored";
                EXPECT_EQ(member(r.report, "outcome"), "\"interrupted\",");
                // A signal before the probe stops the run before its commands;
                // one during or after it, before the walk's first store.
                EXPECT_EQ(r.reportNumber("eprom_stores"), point < P ? 0u : PROBE_COMMAND_STORES);
                EXPECT_NE(r.run.err.find("romsmith: " + name + " came before the first store into the EPROM: "
                                         "nothing was written to the card, and the run ends here\nFINISHED\n"),
                          std::string::npos)
                    << r.run.err;
            } else {
                EXPECT_EQ(r.run.exitStatus, 0) << r.run.err;
                EXPECT_TRUE(r.epromAfter == ref.image) << "the whole image";
                EXPECT_EQ(member(r.report, "outcome"), "\"written\",");
                EXPECT_EQ(r.reportNumber("page_loads_cut_short"), 0u);
                EXPECT_NE(r.run.err.find("romsmith: " + name + " came while the EPROM was being written; it waited "
                                         "until the write was finished and the card's EPROM window put back\n"
                                         "FINISHED\n"),
                          std::string::npos)
                    << r.run.err;
            }
        }
    }
}

// Every other signal that would end or stop the run: a terminal's (Ctrl-Z,
// Ctrl-\, a background job's access), the user signals, the timers a wrapper
// leaves running (alarm, a CPU-time or profiling timer, a CPU time limit), a
// UPS daemon's, the real-time ones. Each is held halfway through the walk and
// named after it; before the walk it ends the run as SIGINT does.
TEST(InterruptedRun, EverySignalThatWouldEndOrStopTheRunIsHeldAlike) {
    const Reference& ref = reference();
    const struct {
        const char* name;
        int number;
    } signals[] = {{"TSTP", SIGTSTP}, {"QUIT", SIGQUIT},     {"TTOU", SIGTTOU},   {"TTIN", SIGTTIN},
                   {"USR1", SIGUSR1}, {"USR2", SIGUSR2},     {"ALRM", SIGALRM},   {"VTALRM", SIGVTALRM},
                   {"PROF", SIGPROF}, {"XCPU", SIGXCPU},     {"PWR", SIGPWR},     {"STKFLT", SIGSTKFLT},
                   {"IO", SIGIO},     {"ABRT", SIGABRT},     {"RTMIN", SIGRTMIN}, {"RTMIN+5", SIGRTMIN + 5},
                   {"RTMAX", SIGRTMAX}};
    for (const auto& signal : signals) {
        SCOPED_TRACE(signal.name);
        const std::string name = signal.number == SIGRTMAX ? "SIGRTMIN+" + std::to_string(SIGRTMAX - SIGRTMIN)
                                                           : std::string("SIG") + signal.name;
        const CardRun during = runOnCard(defaultEprom(), {"-a", samplePath("corvanta-ka-v1.1.rom")},
                                         withSignal(signal.name, (ref.firstStore + ref.calls) / 2));
        EXPECT_EQ(during.run.signal, 0);
        EXPECT_EQ(during.run.exitStatus, 0) << during.run.err;
        EXPECT_TRUE(during.epromAfter == ref.image);
        EXPECT_EQ(member(during.report, "signal"), "\"" + name + "\",");
        EXPECT_NE(during.run.err.find("romsmith: " + name + " came while the EPROM was being written; it waited "
                                      "until the write was finished and the card's EPROM window put back\n"),
                  std::string::npos)
            << during.run.err;
        const CardRun before =
            runOnCard(defaultEprom(), {"-a", samplePath("corvanta-ka-v1.1.rom")}, withSignal(signal.name, 100));
        EXPECT_EQ(before.run.exitStatus, 128 + signal.number) << before.run.err;
        EXPECT_TRUE(before.epromAfter == defaultEprom());
        EXPECT_EQ(member(before.report, "outcome"), "\"interrupted\",");
        EXPECT_NE(before.run.err.find("romsmith: " + name + " came before the first store into the EPROM"),
                  std::string::npos)
            << before.run.err;
    }
}

// Two signals: the first that came is named, once, and it alone decides the
// status: 128 + its number before the first store, the walk's own during it.
// Held signals wait unordered, so these come pages apart, as a person's or a
// wrapper's do.
TEST(InterruptedRun, OfTwoSignalsTheFirstThatCameIsNamedAndSetsTheStatus) {
    const Reference& ref = reference();
    const std::uint64_t F = ref.firstStore, T = ref.calls;
    const struct {
        const char* what;
        const char* first;
        std::uint64_t firstAt;
        const char* second;
        std::uint64_t secondAt;
        const char* named;
        int status;
    } cases[] = {
        {"both before the first store", "TERM", 30, "HUP", 100, "SIGTERM", 128 + SIGTERM},
        {"both during the walk", "USR2", F + 10, "INT", (F + T) / 2, "SIGUSR2", 0},
        {"the higher number first, during the walk", "TERM", F + 131, "HUP", (F + T) / 2, "SIGTERM", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string machine = withSignal(c.first, c.firstAt) + "\n[[fault]]\nkind = \"signal\"\nsignal = \"" +
                                    c.second + "\"\nafter_call = " + std::to_string(c.secondAt) + "\n";
        const CardRun r = runOnCard(defaultEprom(), {"-a", samplePath("corvanta-ka-v1.1.rom")}, machine);
        EXPECT_EQ(r.run.exitStatus, c.status) << r.run.err;
        EXPECT_EQ(member(r.report, "signal"), "\"" + std::string(c.named) + "\",");
        const std::size_t line = r.run.err.find("romsmith: " + std::string(c.named) + " came ");
        EXPECT_NE(line, std::string::npos) << r.run.err;
        EXPECT_EQ(r.run.err.find("romsmith: SIG", line + 1), std::string::npos) << "the second is not named:\n"
                                                                                 << r.run.err;
    }
}

// A signal the parent left ignored (nohup leaves SIGHUP so) stays ignored:
// it neither ends the run before the walk nor is named after it.
TEST(InterruptedRun, ASignalIgnoredByTheParentStaysIgnored) {
    const Reference& ref = reference();
    const struct {
        const char* name;
        int number;
    } signals[] = {{"HUP", SIGHUP}, {"USR1", SIGUSR1}};
    for (const auto& signal : signals) {
        for (const std::uint64_t point : {std::uint64_t{100}, ref.firstStore + 7}) {
            SCOPED_TRACE(std::string(signal.name) + " after call " + std::to_string(point));
            ChildSurroundings ignoring;
            ignoring.ignoredSignals = {signal.number};
            const CardRun r = runOnCard(defaultEprom(), {"-a", samplePath("corvanta-ka-v1.1.rom")},
                                        withSignal(signal.name, point), {}, &ignoring);
            EXPECT_EQ(r.run.exitStatus, 0) << r.run.err;
            EXPECT_TRUE(r.epromAfter == ref.image);
            EXPECT_EQ(member(r.report, "signal"), "null,");
            EXPECT_EQ(member(r.report, "outcome"), "\"written\",");
            EXPECT_EQ(r.run.err.find("romsmith: SIG"), std::string::npos) << r.run.err;
        }
    }
}

// A signal that comes while the backup is written (the kernel sends it the
// moment the backup's file is made in its folder) ends the run before the
// first store, as one before the backup does; the backup stays whole.
TEST(InterruptedRun, ASignalWhileTheBackupIsWrittenEndsTheRunBeforeTheFirstStore) {
    const struct {
        const char* name;
        int number;
    } signals[] = {{"TERM", SIGTERM}, {"USR1", SIGUSR1}};
    for (const auto& signal : signals) {
        SCOPED_TRACE(signal.name);
        const std::string folder = makeTempDir() + "/backups";
        fs::create_directory(folder);
        fs::permissions(folder, fs::perms::owner_all);
        ChildSurroundings watched;
        watched.signalledFolder = folder;
        watched.signalOnFileMade = signal.number;
        const CardRun r = runOnCard(defaultEprom(), {"-a", samplePath("corvanta-ka-v1.1.rom")}, "",
                                    {"--backup-dir", folder}, &watched);
        EXPECT_EQ(r.run.exitStatus, 128 + signal.number) << r.run.err;
        EXPECT_TRUE(r.epromAfter == defaultEprom()) << "nothing stored";
        EXPECT_EQ(r.reportNumber("eprom_stores"), PROBE_COMMAND_STORES);
        EXPECT_EQ(member(r.report, "outcome"), "\"interrupted\",");
        std::vector<fs::path> backups;
        for (const auto& entry : fs::directory_iterator(folder)) backups.push_back(entry.path());
        ASSERT_EQ(backups.size(), 1u);
        EXPECT_TRUE(readBytes(backups[0].string()) == defaultEprom()) << "the backup is whole";
        EXPECT_NE(r.run.err.find("romsmith: backup of the card's EPROM written to " + backups[0].string() +
                                 "\nromsmith: SIG" + signal.name +
                                 " came before the first store into the EPROM: nothing was written to the card, "
                                 "and the run ends here\nFINISHED\n"),
                  std::string::npos)
            << r.run.err;
    }
}

// A host command that a signal interrupted before it wrote writes nothing:
// --save leaves no file, --list shows no list; the run ends as interrupted.
TEST(InterruptedRun, AHostCommandInterruptedBeforeItWritesWritesNothing) {
    const std::string saved = makeTempDir() + "/saved.rom";
    const struct {
        const char* what;
        std::vector<std::string> hostArguments;
        std::vector<std::string> programArguments;
    } commands[] = {{"--save", {"--save", saved}, {"-d0"}}, {"--list", {"--list"}, {}}};
    for (const auto& command : commands) {
        SCOPED_TRACE(command.what);
        const CardRun r = runOnCard(defaultEprom(), command.programArguments, withSignal("TERM", 30),
                                    command.hostArguments);
        EXPECT_EQ(r.run.exitStatus, 128 + SIGTERM) << r.run.err;
        EXPECT_FALSE(fs::exists(saved));
        EXPECT_EQ(r.run.out.find("01:00.0"), std::string::npos) << r.run.out;
        EXPECT_EQ(member(r.report, "outcome"), "\"interrupted\",");
        EXPECT_NE(r.run.err.find("romsmith: SIGTERM came before the first store into the EPROM"), std::string::npos)
            << r.run.err;
    }
}

// `| head -c 10`: the reader goes away after ten bytes; the walk goes on to
// its end, the EPROM holds the image and the status says so.
TEST(InterruptedRun, AClosedPipeNeverStopsTheWalk) {
    const Reference& ref = reference();
    for (const bool bothStreams : {false, true}) {
        SCOPED_TRACE(bothStreams ? "2>&1 | head -c 10" : "| head -c 10");
        const std::string dir = makeTempDir();
        ChildSurroundings pipe;
        pipe.stdoutIntoClosedPipe = true;
        pipe.stdoutBytesRead = 10;
        pipe.stderrIntoPipe = bothStreams;
        const SimRun r = runBinaryIn(pipe, ROMSMITH_SIM_BINARY,
                                     {"--save-eprom", dir + "/after.bin", "--report", dir + "/report.json", "--", "-a",
                                      samplePath("corvanta-ka-v1.1.rom")});
        EXPECT_EQ(r.signal, 0) << "SIGPIPE must not end the process";
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_EQ(r.out, kBanner.substr(0, 10));
        EXPECT_TRUE(readBytes(dir + "/after.bin") == ref.image);
        EXPECT_EQ(member(readText(dir + "/report.json"), "outcome"), "\"written\",") << "the report tells the run";
    }
}

// `ulimit -f 16`: a file that would pass the limit is not left behind in part,
// and the run says which file and why.
TEST(InterruptedRun, AFileSizeLimitLeavesNoPartOfAFile) {
    const std::string dir = makeTempDir();
    const SimRun save = runBinaryIn({16384}, ROMSMITH_SIM_BINARY, {"--save", dir + "/s.rom", "--", "-d0"});
    EXPECT_EQ(save.signal, 0);
    EXPECT_EQ(save.exitStatus, 1) << save.err;
    EXPECT_NE(save.err.find("romsmith: cannot write " + dir + "/s.rom (File too large)\n"), std::string::npos)
        << save.err;

    const SimRun backup = runBinaryIn({16384}, ROMSMITH_SIM_BINARY,
                                      {"--backup-dir", dir + "/backups", "--", "-a", samplePath("corvanta-ka-v1.1.rom")});
    EXPECT_EQ(backup.exitStatus, 1) << backup.err;
    EXPECT_NE(backup.err.find("(File too large); nothing was written to the card"), std::string::npos) << backup.err;
    EXPECT_TRUE(fs::is_empty(dir + "/backups")) << "no part of a backup";

    const std::string fixed = dir + "/fixed.rom";
    const SimRun fix = runBinaryIn({8192}, ROMSMITH_IMAGE_BINARY,
                                   {"--fix-checksum", fixed, samplePath("corvanta-ka-bad-checksum.rom")});
    EXPECT_EQ(fix.signal, 0);
    EXPECT_EQ(fix.exitStatus, 1) << fix.err;
    EXPECT_NE(fix.err.find("romsmith-image: cannot write '" + fixed + "': File too large\n"), std::string::npos)
        << fix.err;
    EXPECT_EQ(std::vector<std::string>{}, [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
        names.erase(std::remove(names.begin(), names.end(), "backups"), names.end());
        return names;
    }()) << "no s.rom, no fixed.rom, no temporary file";
}
