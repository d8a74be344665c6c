#include "hostopts/run_report_file.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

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
    std::ofstream out(reportPath(), std::ios::binary | std::ios::trunc);
    out.write(json.data(), static_cast<std::streamsize>(json.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "romsmith: cannot write the report %s\n", reportPath().c_str());
        return false;
    }
    return true;
}

// The program ends the process itself after help and a refused command line.
void writeReportAtExit() {
    if (!finished) {
        runRecord().commandLineRefused = true;
        writeReport(0);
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
    runRecord().commandLineRefused = true;
    writeReport(status);
    return status;
}

int finishRunReport(int status) {
    return writeReport(status) ? status : (status == 0 ? 1 : status);
}

}  // namespace hostopts
