#include "programs/romsmith/romsmith_host_run.h"

#include "hostopts/backup_folder.h"
#include "hostopts/run_report_file.h"
#include "platform/linux/safety_checks.h"
#include "programs/romsmith/host_options.h"
#include "programs/romsmith/virtual_twin.h"
#include "programs/romsmith/walk_sink.h"
#include "programs/run_sequence.h"

namespace linuxhost {

namespace {

const hostopts::HostOptionSet OPTION_SET{.twin = true, .reportAndHelp = true};

std::string linuxWriteVerdict(const hostopts::ListedCard& card) {
    return writeRefusal(PciLocation::fromBiosAddress(card.address)).value_or("");
}

bool readLinuxOptions(int argc, char** argv, hostopts::HostOptions& options, std::vector<std::string>& programArguments,
                      std::string& error) {
    const int first = hostopts::parseHostOptions(argc, argv, OPTION_SET, options, error);
    if (first < 0) {
        error += " (see romsmith --help)";
        return false;
    }
    programArguments.assign(argv + first, argv + argc);
    return true;
}

// The report of --report, after whatever ended the sequence: a refused
// command line, help, a host command or the run (also when the program ended
// the process itself).
int finishLinuxRun(const programs::RunEnd& end) {
    const std::string& path = end.reportPath;
    switch (end.stage) {
        case programs::RunStage::OptionsRefused:
            return hostopts::finishUsageReport(path, end.status);
        case programs::RunStage::Help:
        case programs::RunStage::HostCommand:
            hostopts::writeRunReport(path, end.status);
            return end.status;
        case programs::RunStage::ProgramRun:
            break;
    }
    if (end.atExit) {
        hostopts::writeRunReport(path, end.status);
        return end.status;
    }
    return hostopts::finishRunReport(path, end.status);
}

const programs::RunnerParts LINUX_PARTS = {
    .name = "romsmith",
    .usage = HOST_USAGE,
    .defaultBackupFolder = hostopts::DEFAULT_BACKUP_FOLDER,
    .verdict = linuxWriteVerdict,
    .twin = writeVirtualTwin,
    .walkSink = walkSink,
    .readOptions = readLinuxOptions,
    .prepare = nullptr,
    .morePaths = nullptr,
    .beforeProgram = nullptr,
    .finish = finishLinuxRun,
};

}  // namespace

int runRomsmith(int argc, char** argv) { return programs::runSequence(LINUX_PARTS, argc, argv); }

}  // namespace linuxhost
