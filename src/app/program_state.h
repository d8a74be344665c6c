// Puts every static record of the program back to its starting value, as at
// process start. Only tests call it, between runs in one process.
#pragma once

void resetProgramState();
