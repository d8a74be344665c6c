// --report FILE of romsmith: the run's record written as JSON when the run
// ends, also when the command line ends the process early.
#pragma once

#include <string>

namespace hostopts {

// Remembers where the report goes ("" for none) and makes sure it is
// written even when the program ends the process at its command line.
void watchRunForReport(const std::string& path);

// The report of a run whose host options were refused, when `path` was
// read before the refusal ("" for none); returns `status`.
int finishUsageReport(const std::string& path, int status);

// Writes the report of a run that returned `status`; the status to exit
// with (1 when the report cannot be written after a run that succeeded).
int finishRunReport(int status);

}  // namespace hostopts
