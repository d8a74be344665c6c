// What must hold after every run on the fault tests' machine, whatever fault
// it met: checked from the run's record, not from an expected outcome.
#pragma once

#include <string>
#include <vector>

#include "faults/fault_run.h"

namespace faults {

struct InvariantReport {
    int checked = 0;
    std::vector<std::string> broken;

    void check(bool holds, const std::string& what);
};

// The progress marks of a programming walk and the bad-page messages among them.
struct ProgrammingOutput {
    bool started = false;  // the programming header was printed
    std::string marks;     // one of '.', 'O', 'X' per page walked
    int sectorReports = 0;  // "Sector not read back correctly"
    bool writeFailed = false;  // "Error: ROM write failed"
    bool cardNamed = false;    // the host's line before the first store
    bool failureTold = false;  // the host's line after a failed walk
};

ProgrammingOutput programmingOutput(const RunRecord& run);

// What the run said of its EPROM window.
struct WindowOutput {
    bool openFailed = false;     // "ERROR: Could not access EPROM for writing."
    bool restoreFailed = false;  // a register could not be put back
};

WindowOutput windowOutput(const RunRecord& run);

// Every invariant of a run on the machine of normalMachine().
InvariantReport checkInvariants(const RunRecord& run);

}  // namespace faults
