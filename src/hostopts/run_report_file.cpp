#include "hostopts/run_report_file.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "app/run_outcome.h"
#include "files/whole_file.h"
#include "hostopts/run_follower.h"
#include "hostopts/run_record.h"

namespace hostopts {

namespace {

std::string& reportPath() {
    static std::string path;
    return path;
}

bool finished = false;

bool writeReport(int status) {
    finished = true;
    if (reportPath().empty()) return true;
    std::string json = runReportJson(runRecord(), status);
    std::string reason;
    if (files::writeWholeFile(reportPath(), json, {}, reason) != files::WholeFileResult::written) {
        std::fprintf(stderr, "romsmith: cannot write the report %s: %s\n", reportPath().c_str(), reason.c_str());
        return false;
    }
    return true;
}

// The program ends the process itself after help and a refused command line.
void writeReportAtExit() {
    if (!finished) {
        writeReport(noteProgramOutcome());
    }
}

}  // namespace

void watchRunForReport(const std::string& path) {
    reportPath() = path;
    if (!path.empty()) {
        std::atexit(writeReportAtExit);
    }
}

int finishUsageReport(const std::string& path, int status) {
    reportPath() = path;
    runRecord().programOutcome = RunOutcome::Usage;
    writeReport(status);
    return status;
}

int finishRunReport(int status) {
    noteProgramOutcome();
    return writeReport(status) ? status : (status == EXIT_STATUS_SUCCESS ? EXIT_STATUS_FAILURE : status);
}

}  // namespace hostopts
