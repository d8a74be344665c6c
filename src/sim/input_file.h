// The files the virtual PC's tools read, checked for what they are: only a
// regular file is read (a directory is never taken for an empty file, a FIFO
// is never waited on), and no read goes past what the input could validly
// hold.
#pragma once

#include <cstddef>
#include <string>

namespace sim {

// Bounds on what is read: an EPROM holds 64 KB; a machine file or an lspci
// dump is text of a few kilobytes, and even `lspci -xxxx` of a large machine
// stays far below the bound.
constexpr std::size_t EPROM_FILE_LIMIT = 65536;  // EPROM_SIZE
constexpr std::size_t TEXT_FILE_LIMIT = 16u << 20;

enum class InputStatus {
    Read,
    Unreadable,  // no regular file, or cannot be opened or read; `reason` says why
    TooLong,     // holds more than the limit: reading stopped there
};

// Reads the whole of `path` if it holds at most `limit` bytes.
InputStatus readInputFile(const std::string& path, std::size_t limit, std::string& contents, std::string& reason);

// A one-line account of a failed read: "it is a directory", "it holds more
// than N bytes", or the system's reason.
std::string inputProblem(InputStatus status, std::size_t limit, const std::string& reason);

}  // namespace sim
