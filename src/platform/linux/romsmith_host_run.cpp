/*
 * Takes the command line from first parse to exit status. Host options are read first, and a usage
 * error, help, version or a host command ends the run there. Otherwise the arguments left over go
 * to runProgram, once the backup settings, the report path and the run follower are in place, and
 * the program's status passes through finishRunReport on its way out.
 */
#include "platform/linux/romsmith_host_run.h"

#include <cstdio>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/program_run.h"
#include "hostopts/backup_guard.h"
#include "hostopts/host_commands.h"
#include "hostopts/host_options.h"
#include "hostopts/run_follower.h"
#include "hostopts/run_report_file.h"
#include "platform/linux/safety_checks.h"
#include "platform/linux/virtual_twin.h"

namespace linuxhost {

namespace {

const hostopts::HostOptionSet kOptionSet{true, true, true};

std::string linuxWriteVerdict(const hostopts::ListedCard& card) {
    return writeRefusal(PciLocation::fromBiosAddress(card.address)).value_or("");
}

}  // namespace

int runRomsmith(int argc, char** argv) {
    hostopts::HostOptions options;
    std::string error;
    const int first = hostopts::parseHostOptions(argc, argv, kOptionSet, options, error);
    if (first < 0) {
        std::fprintf(stderr, "romsmith: %s (see romsmith --help)\n", error.c_str());
        return hostopts::finishUsageReport(options.reportPath, hostopts::USAGE_STATUS);
    }
    if (options.help) {
        std::fputs(hostopts::hostOptionsUsage("romsmith", kOptionSet).c_str(), stdout);
        // Flushed so that the host's options come out ahead of printUsage's text, whatever route
        // that takes.
        std::fflush(stdout);
        printUsage();
        return 0;
    }
    if (options.version) {
        std::printf("romsmith (Orvane Romsmith) 0.7\n");
        return 0;
    }
    std::vector<char*> program{argv[0]};
    // argv[0] stays and the host options drop out: with first = 3 and argc = 5, program holds
    // argv[0], argv[3] and argv[4], and programArgc is 3.
    program.insert(program.end(), argv + first, argv + argc);
    const int programArgc = static_cast<int>(program.size());
    // Added after the count is taken: the list ends in a null pointer as argv does, but
    // programArgc leaves it out.
    program.push_back(nullptr);

    hostopts::HostCommandHooks hooks{linuxWriteVerdict, writeVirtualTwin};
    // An empty result lets the run go on; any status, 0 included, ends it here.
    if (auto status = hostopts::runHostCommand(options, programArgc, program.data(), hooks)) {
        return *status;
    }
    hostopts::setBackupSettings({options.backupDir.empty() ? hostopts::DEFAULT_BACKUP_FOLDER : options.backupDir,
                                 !options.noBackup});
    hostopts::watchRunForReport(options.reportPath);
    hostopts::followRun();
    const int status = runProgram(programArgc, program.data());
    return hostopts::finishRunReport(status);
}

}  // namespace linuxhost
