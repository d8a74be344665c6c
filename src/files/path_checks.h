// What a path given on the command line is, found out without blocking and
// before anything else is done: an input must be a regular file (a FIFO, a
// device or a directory is refused, never opened for reading first), an
// output must be a regular file or not yet there in a folder that can be
// written, and no file may be both an input and an output of one run.
#pragma once

#include <string>
#include <vector>

namespace files {

// Opens `path` for reading when it is a regular file, without waiting on a
// FIFO or a device; -1 with `problem` set ("it is a FIFO", "it is a
// directory", the system's reason) otherwise. The descriptor blocks as usual.
int openRegularFile(const std::string& path, std::string& problem);

// What makes `path` an input that a plain open would wait on for good ("it is
// a FIFO, not a regular file", a socket), or "". Nothing is opened.
std::string waitingInputProblem(const std::string& path);

// "" when the file can be written at `path`: the name is free or holds a
// regular file (free only, with `mustBeNew`), in a folder that exists and can
// be written, and the name fits the system's limits. Else what is wrong: a
// symbolic link is refused (the new file would replace the link itself), and
// so is any name in /dev or /proc. Nothing is created.
std::string outputProblem(const std::string& path, bool mustBeNew = false);

// "it is in /dev, ..." when `folder` (its links resolved) is /dev or /proc or
// lies below them: no file of the programs' goes there. Else "".
std::string systemFolderProblem(const std::string& folder);

// The same for a folder that is made (with its parents) if missing: it is a
// directory that can be written, or the nearest one above it that is there is.
std::string outputFolderProblem(const std::string& path);

// True when the two names reach the same file: the same inode where both
// exist, else the same path once made absolute and normal.
bool sameFile(const std::string& a, const std::string& b);

struct NamedPath {
    std::string option;  // "--report", or "the image file" for the program's argument
    std::string path;
    std::string mayReplace = "";  // an output: the input it may write anew (its own kind of file)
};

// A one-line refusal when two of the paths reach the same file, an input
// and an output or two outputs ("--report names the same file as --eprom
// (x.rom)"); else "".
std::string sharedPathProblem(const std::vector<NamedPath>& inputs, const std::vector<NamedPath>& outputs);

}  // namespace files
