// The pieces of a QEMU guest test: a shell command's output, an initramfs
// with busybox and static programs, Debian's kernel, and the "@@ key rest"
// lines a guest's init prints on the serial console.
#pragma once

#include <map>
#include <string>

// Runs a shell command; returns its exit status and appends its standard output.
int runCommand(const std::string& command, std::string* output);
std::string trimmedText(std::string text);

// The kernel that `kernelScript` fetches (once) and names; "" with `skipReason`
// set when QEMU cannot run here at all, or with `failure` set when there is no kernel.
std::string guestKernel(const std::string& kernelScript, std::string* skipReason, std::string* failure);

// The host processor CTest gave this guest test (its "cpus" resource, see
// tests/CMakeLists.txt): resource id k is the k-th of the processors this
// process may run on, counted from the last; -1 when CTest gave none.
int guestProcessor();
// "taskset -c N " for a command that starts a guest's QEMU; "" without a processor.
std::string guestPinning();

// The first lines of every guest's /init: the kernel's file systems mounted
// and busybox's commands on the path.
extern const char* const GUEST_INIT_PREAMBLE;

// Makes `staging` an initramfs tree with /bin/busybox and /init (the text of
// `initScript`); false with `failure` set.
bool stageGuestBase(const std::string& staging, const std::string& initScript, std::string* failure);
// Copies a program into the tree with the shared libraries it needs (none
// for a static one), each at its own path.
bool stageProgram(const std::string& program, const std::string& staging, const std::string& name);
// Packs the tree into `initramfs` (newc); false with `failure` set.
bool packInitramfs(const std::string& staging, const std::string& initramfs, std::string* failure);

// "@@ key rest" lines: key -> rest (a later line wins).
std::map<std::string, std::string> consoleReports(const std::string& console);

// The EPROM that `simProgram` (romsmith-sim) leaves after writing `image`
// onto the first card of `machine`: `folder`/eprom.bin, the oracle's start
// for a guest that finds a BIOS in place.
std::string epromWrittenBySim(const std::string& simProgram, const std::string& image, const std::string& machine,
                              const std::string& folder);

// Decodes base64 as busybox writes it.
std::string decodeBase64(const std::string& text);
