#include "programs/romsmith/romsmith_host_run.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/run_outcome.h"
#include "app/version.h"
#include "app/program_run.h"
#include "hostopts/backup_guard.h"
#include "hostopts/host_commands.h"
#include "hostopts/host_options.h"
#include "hostopts/run_follower.h"
#include "hostopts/run_report_file.h"
#include "programs/romsmith/host_options.h"
#include "platform/linux/safety_checks.h"
#include "programs/romsmith/virtual_twin.h"
#include "programs/romsmith/walk_sink.h"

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
    std::vector<std::string> programArguments;
    if (!hostopts::takeHostOptions(std::vector<std::string>(argv + 1, argv + argc), kOptionSet, nullptr, false,
                                   options, programArguments, error)) {
        std::fprintf(stderr, "romsmith: %s (see romsmith --help)\n", error.c_str());
        return hostopts::finishUsageReport(options.reportPath, EXIT_STATUS_USAGE);
    }
    if (options.help) {
        std::fputs(HOST_USAGE, stdout);
        return EXIT_STATUS_SUCCESS;
    }
    if (options.version) {
        return printVersion("romsmith");
    }
    // The program's arguments live to the end of the process: it keeps
    // pointers to them (the image's name).
    static std::vector<std::string> texts;
    texts.assign(1, argv[0]);
    texts.insert(texts.end(), programArguments.begin(), programArguments.end());
    std::vector<char*> program;
    for (std::string& text : texts) program.push_back(text.data());
    const int programArgc = static_cast<int>(program.size());
    program.push_back(nullptr);

    // The run lives to the end of the process: the report's exit handler reads it.
    static std::unique_ptr<Run> run;
    run = std::make_unique<Run>();
    hostopts::HostCommandHooks hooks{linuxWriteVerdict, writeVirtualTwin};
    if (auto status = hostopts::runHostCommand(*run, options, programArgc, program.data(), hooks)) {
        return *status;
    }
    hostopts::setBackupSettings({options.backupDir.empty() ? hostopts::DEFAULT_BACKUP_FOLDER : options.backupDir,
                                 !options.noBackup});
    run->mode = hostopts::runModeFor(options);
    hostopts::watchRunForReport(options.reportPath);
    const ProgrammingSink sink = walkSink(*run);
    hostopts::followRun(*run, &sink);
    const int status = runProgram(*run, programArgc, program.data());
    return hostopts::finishRunReport(status);
}

}  // namespace linuxhost
