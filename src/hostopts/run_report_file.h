// --report FILE of romsmith: the run's record written as JSON when the run
// ends, also when the command line ends the process early.
#pragma once

#include <string>

#include "common/message_sink.h"
#include "hostopts/run_record.h"

namespace hostopts {

// Writes the report of `record` with exit status `status` into `path` ("" for
// none); false after a message when it cannot be written.
bool writeRunReport(MessageSink& messages, const RunRecord& record, const std::string& path, int status);

// The report of a run whose host options were refused, when `path` was
// read before the refusal ("" for none); returns `status`.
int finishUsageReport(MessageSink& messages, RunRecord& record, const std::string& path, int status);

// Writes the report of a run that returned `status`; the status to exit
// with (1 when the report cannot be written after a run that succeeded).
int finishRunReport(MessageSink& messages, const RunRecord& record, const std::string& path, int status);

// The exit status of a run whose file after the walk could not be written:
// the run's own, but 1 for one that succeeded. Never a usage error, which
// would tell a script that nothing was done.
int statusWithFileLost(int status);

}  // namespace hostopts
