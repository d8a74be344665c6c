/*
 * Fits the shared run sequence to a real card under Linux. LINUX_PARTS is the table of texts and
 * functions given to programs::runSequence: readLinuxOptions splits the command line,
 * linuxWriteVerdict judges a listed card, and finishLinuxRun turns the way the sequence ended into
 * a report and the exit status. runRomsmith lends the console log to the host for as long as the
 * sequence runs.
 */
#include "programs/romsmith/romsmith_host_run.h"

#include "hostopts/backup_folder.h"
#include "hostopts/run_report_file.h"
#include "platform/linux/host_settings.h"
#include "platform/linux/safety_checks.h"
#include "programs/romsmith/romsmith_usage.h"
#include "programs/romsmith/virtual_twin.h"
#include "programs/romsmith/walk_sink.h"
#include "programs/run_sequence.h"

namespace linuxhost {

namespace {

// An empty string means that writeRefusal had no objection; otherwise the text is its reason.
std::string linuxWriteVerdict(const hostopts::ListedCard& card) {
    return writeRefusal(PciLocation::fromBiosAddress(card.address)).value_or("");
}

// The host options wherever they stand before the image's file name.
bool readLinuxOptions(int argc, char** argv, hostopts::HostOptions& options, std::vector<std::string>& programArguments,
                      std::string& error) {
    // Skips the program name in argv[0], so argc must be at least 1.
    if (!hostopts::takeHostOptions(std::vector<std::string>(argv + 1, argv + argc), ROMSMITH_HOST_OPTIONS, nullptr,
                                   false, options, programArguments, error)) {
        error += " (see romsmith --help)";
        return false;
    }
    return true;
}

// The report of --report, after whatever ended the sequence: a refused
// command line, help, a host command or the run (also when the program ended
// the run at its command line).
int finishLinuxRun(const programs::RunEnd& end) {
    const std::string& path = end.reportPath;
    switch (end.stage) {
        case programs::RunStage::OptionsRefused:
            return hostopts::finishUsageReport(*end.messages, *end.record, path, end.status);
        case programs::RunStage::Help:
        case programs::RunStage::RunnerRefused:
        case programs::RunStage::HostCommand:
            // The result of the write is not looked at: a report that cannot be written leaves the
            // exit status as the stage set it.
            hostopts::writeRunReport(*end.messages, *end.record, path, end.status);
            return end.status;
        case programs::RunStage::ProgramRun:
            break;
    }
    // A run the program ended itself keeps its status whatever becomes of the report; after
    // another ending finishRunReport has the last word on it.
    if (end.ending == programs::RunEnding::ProgramEnded) {
        hostopts::writeRunReport(*end.messages, *end.record, path, end.status);
        return end.status;
    }
    return hostopts::finishRunReport(*end.messages, *end.record, path, end.status);
}

// Designated initializers have to keep the order in which RunnerParts declares its members. The
// usage text is built while this object is initialized, not when help is asked for, so whatever
// romsmithUsage reads from other files must be initialized by then.
const programs::RunnerParts LINUX_PARTS = {
    .name = "romsmith",
    .usage = romsmithUsage(),
    .defaultBackupFolder = hostopts::DEFAULT_BACKUP_FOLDER,
    .verdict = linuxWriteVerdict,
    .twin = writeVirtualTwin,
    .walkSink = walkSink,
    .readOptions = readLinuxOptions,
    .prepare = nullptr,
    .morePaths = nullptr,
    .beforeProgram = nullptr,
    .abandoned = nullptr,
    .finish = finishLinuxRun,
};

}  // namespace

int runRomsmith(LinuxHost& host, hostopts::ConsoleLog& messages, int argc, char** argv) {
    // The host holds a plain pointer, so it is cleared after the sequence and cannot outlast the
    // log it points to.
    host.messages = &messages;
    const int status = programs::runSequence(LINUX_PARTS, messages, argc, argv);
    host.messages = nullptr;
    return status;
}

}  // namespace linuxhost
