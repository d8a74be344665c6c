#include "hostopts/run_report_file.h"

#include <cstdio>

#include "app/run_outcome.h"
#include "common/message_sink.h"
#include "files/whole_file.h"
#include "hostopts/run_record.h"

namespace hostopts {

bool writeRunReport(MessageSink& messages, const RunRecord& record, const std::string& path, int status) {
    if (path.empty()) return true;
    std::string json = runReportJson(record, status);
    std::string reason;
    if (files::writeWholeFile(path, json, {}, reason) != files::WholeFileResult::written) {
        messages.err("romsmith: cannot write the report %s: %s\n", path.c_str(), reason.c_str());
        return false;
    }
    return true;
}

int finishUsageReport(MessageSink& messages, RunRecord& record, const std::string& path, int status) {
    record.programOutcome = RunOutcome::Usage;
    writeRunReport(messages, record, path, status);
    return status;
}

int finishRunReport(MessageSink& messages, const RunRecord& record, const std::string& path, int status) {
    return writeRunReport(messages, record, path, status) ? status : statusWithFileLost(status);
}

int statusWithFileLost(int status) {
    return status == EXIT_STATUS_SUCCESS ? EXIT_STATUS_FAILURE : status;
}

}  // namespace hostopts
