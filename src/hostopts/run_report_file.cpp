#include "hostopts/run_report_file.h"

#include <cstdio>

#include "app/run_outcome.h"
#include "files/whole_file.h"
#include "hostopts/run_follower.h"
#include "hostopts/run_record.h"

namespace hostopts {

bool writeRunReport(const std::string& path, int status) {
    if (path.empty()) return true;
    std::string json = runReportJson(runRecord(), status);
    std::string reason;
    if (files::writeWholeFile(path, json, {}, reason) != files::WholeFileResult::written) {
        std::fprintf(stderr, "romsmith: cannot write the report %s: %s\n", path.c_str(), reason.c_str());
        return false;
    }
    return true;
}

int finishUsageReport(const std::string& path, int status) {
    runRecord().programOutcome = RunOutcome::Usage;
    writeRunReport(path, status);
    return status;
}

int finishRunReport(const std::string& path, int status) {
    noteProgramOutcome();
    return writeRunReport(path, status) ? status : (status == EXIT_STATUS_SUCCESS ? EXIT_STATUS_FAILURE : status);
}

}  // namespace hostopts
