/*
 * Turns a finished run's record into JSON text, stores it at the path the user gave, and folds a
 * failed store into the exit status. Both finish functions go through writeRunReport, for which an
 * empty path is a success with nothing written.
 */
#include "hostopts/run_report_file.h"

#include <cstdio>
#include <fstream>

#include "app/run_outcome.h"
#include "hostopts/run_record.h"

namespace hostopts {

bool writeRunReport(const RunRecord& record, const std::string& path, int status) {
    if (path.empty()) return true;
    std::string json = runReportJson(record, status);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(json.data(), static_cast<std::streamsize>(json.size()));
    out.close();
    // close() flushes what the stream still buffers, so an error that shows up only then, such as
    // a full disk, is caught here too.
    if (!out) {
        std::fprintf(stderr, "romsmith: cannot write the report %s\n", path.c_str());
        return false;
    }
    return true;
}

int finishUsageReport(RunRecord& record, const std::string& path, int status) {
    record.programOutcome = RunOutcome::Usage;
    writeRunReport(record, path, status);
    return status;
}

int finishRunReport(const RunRecord& record, const std::string& path, int status) {
    return writeRunReport(record, path, status) ? status : (status == EXIT_STATUS_SUCCESS ? EXIT_STATUS_FAILURE : status);
}

}  // namespace hostopts
