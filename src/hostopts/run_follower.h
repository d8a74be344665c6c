// The host options' part in an ordinary run: it records what the run does
// for the report, keeps the backup before the first store (and stops the
// walk when it cannot), and gives back the board's identity from a backup
// when the ROM in place is not valid.
#pragma once

namespace hostopts {

// Installs the run's hooks for the next runProgram, with the record emptied.
// The backup settings in force then apply.
void followRun();

}  // namespace hostopts
