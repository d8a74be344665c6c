// Every way a run ends reaches the sequence's one end: a step added there
// (here a runner's finish that notes each end) runs once for each of them,
// told how far the run got, how it ended and with which status. A program
// run that stored ends with the last word after the finish, once; a power
// cut ends with none (the machine is off).
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/walk_notices.h"
#include "faults/fault_run.h"
#include "hostopts/host_options.h"
#include "programs/run_sequence.h"
#include "sim/virtual_pc.h"
#include "support/capture.h"
#include "support/program_argv.h"

namespace faults {
namespace {

using programs::RunEnding;
using programs::RunStage;

struct EndCase {
    const char* name;
    std::vector<std::string> arguments;  // after the program's name; "IMAGE" is the image's file
    std::uint32_t powerCutAfterPages;    // 0: no cut
    bool signalBeforeTheRun;             // SIGUSR1 comes once the program is about to run
    RunStage stage;
    RunEnding ending;
    int status;
    const char* lastWord;  // the start of the run's last line after the finish, null for none
};

constexpr char FINISH_LINE[] = "the runner's finish\n";
constexpr char LAST_WORD[] = "romsmith: the card's EPROM now holds the new BIOS";

struct NotedEnd {
    RunStage stage;
    RunEnding ending;
    int status;
};

// A runner over the installed virtual PC whose finish notes every end.
programs::RunnerParts notingParts(std::vector<NotedEnd>& ends, bool signalBeforeTheRun) {
    programs::RunnerParts parts{};
    parts.name = "romsmith";
    parts.usage = "usage\n";
    parts.verdict = [](const hostopts::ListedCard&) { return std::string(); };
    parts.walkSink = walkNotices;
    parts.readOptions = [](int argc, char** argv, hostopts::HostOptions& options, std::vector<std::string>& program,
                           std::string& error) {
        return hostopts::takeHostOptions(std::vector<std::string>(argv + 1, argv + argc), {}, nullptr, false,
                                         options, program, error);
    };
    if (signalBeforeTheRun) parts.beforeProgram = [](Run&) { std::raise(SIGUSR1); };
    parts.abandoned = [](hostopts::RunRecord&, MessageSink&) -> std::optional<int> {
        try {
            throw;
        } catch (const sim::PowerCut&) {
            return 3;
        } catch (...) {
            return std::nullopt;
        }
    };
    parts.finish = [&ends](const programs::RunEnd& end) {
        ends.push_back({end.stage, end.ending, end.status});
        end.messages->errText(FINISH_LINE);
        return end.status;
    };
    return parts;
}

TEST(RunEnd, EveryEndGoesThroughTheOneEnd) {
    const EndCase cases[] = {
        {"normal", {"-a", "-d0", "IMAGE"}, 0, false, RunStage::ProgramRun, RunEnding::Returned, 0, LAST_WORD},
        {"usage error at the command line", {"-x", "IMAGE"}, 0, false, RunStage::ProgramRun,
         RunEnding::ProgramEnded, 2, nullptr},
        {"help at the command line", {"-h"}, 0, false, RunStage::ProgramRun, RunEnding::ProgramEnded, 0, nullptr},
        {"usage error in a host command's card", {"--save=saved.rom", "-x"}, 0, false, RunStage::HostCommand,
         RunEnding::ProgramEnded, 2, nullptr},
        {"host option help", {"--help"}, 0, false, RunStage::Help, RunEnding::Returned, 0, nullptr},
        {"host option refused", {"--no-such-option"}, 0, false, RunStage::OptionsRefused, RunEnding::Returned, 2,
         nullptr},
        {"power cut", {"-a", "-d0", "IMAGE"}, 2, false, RunStage::ProgramRun, RunEnding::Abandoned, 3, nullptr},
        {"signal before the first store", {"-a", "-d0", "IMAGE"}, 0, true, RunStage::ProgramRun,
         RunEnding::Returned, 128 + SIGUSR1, nullptr},
    };
    const std::string image = std::filesystem::relative(
        writeTempFile(std::string(newImage().begin(), newImage().end()))).string();
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
        sim::MachineDescription description = normalMachine();
        cardOf(description).flashFaults.powerCutAfterPages = c.powerCutAfterPages;
        sim::Machine machine(description);
        sim::MachineInstallation installed(machine);
        std::vector<std::string> arguments;
        for (const std::string& argument : c.arguments) arguments.push_back(argument == "IMAGE" ? image : argument);
        Argv argv(arguments);
        std::vector<NotedEnd> ends;
        const programs::RunnerParts parts = notingParts(ends, c.signalBeforeTheRun);
        int status = -1;
        CapturingSink terminal;
        hostopts::ConsoleLog console(terminal);
        status = programs::runSequence(parts, console, argv.argc(), argv.argv());
        const CapturingSink& out = terminal;
        ASSERT_EQ(ends.size(), 1u);
        EXPECT_EQ(ends[0].stage, c.stage);
        EXPECT_EQ(ends[0].ending, c.ending);
        EXPECT_EQ(ends[0].status, c.status);
        EXPECT_EQ(status, c.status);
        const std::size_t finish = out.err.find(FINISH_LINE);
        ASSERT_NE(finish, std::string::npos) << out.err;
        const std::string afterFinish = out.err.substr(finish + std::strlen(FINISH_LINE));
        if (c.lastWord != nullptr) {
            EXPECT_EQ(afterFinish.rfind(c.lastWord, 0), 0u) << out.err;
            EXPECT_EQ(std::count(afterFinish.begin(), afterFinish.end(), '\n'), 1) << "one line: " << out.err;
        } else {
            EXPECT_EQ(afterFinish, "") << out.err;
        }
    }
}

}  // namespace
}  // namespace faults
