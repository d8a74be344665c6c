// The error stream as the runner shares it with the program: the program's
// progress marks leave a line open, and the runner's own message after a
// power cut must begin on a line of its own.
#pragma once

namespace sim {

// Puts a stream in front of stderr that passes every byte straight through
// (unbuffered, as stderr is) and remembers whether the last line was ended.
void followErrorStream();

// Ends the open line of the error stream, if there is one.
void endOpenErrorLine();

}  // namespace sim
