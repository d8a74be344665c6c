/*
 * Wraps the shell tools a guest test needs and reads back what the guest printed. A caller gets a
 * kernel path from guestKernel(), builds a tree with stageGuestBase() and then stageProgram(), and
 * packs it with packInitramfs(); after the run, consoleReports() turns the serial output into a
 * map. External tools run through runCommand(), whose appended output usually still ends in a
 * newline, hence trimmedText() around paths.
 */
#include "guest_image.h"

#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

// Commands carry the full busybox path until the last line has installed the applet links in /bin.
// The text ends with a newline, so a script appended to it starts on a line of its own.
const char* const GUEST_INIT_PREAMBLE = R"SH(#!/bin/busybox sh
/bin/busybox mkdir -p /proc /sys /dev /tmp
/bin/busybox mount -t proc proc /proc
/bin/busybox mount -t sysfs sysfs /sys
/bin/busybox mount -t devtmpfs devtmpfs /dev
export PATH=/bin
/bin/busybox --install -s /bin
)SH";

// Gives -1 when the pipe cannot be opened or the shell did not exit normally. Standard error is
// not captured unless the command redirects it.
int runCommand(const std::string& command, std::string* output) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return -1;
    }
    char buffer[4096];
    std::size_t got = 0;
    // Reads to the end before pclose(), so a command with much output is neither blocked on a full
    // pipe nor cut off.
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output->append(buffer, got);
    }
    int status = ::pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string trimmedText(std::string text) {
    // The serial console ends lines in CR LF, so the CR has to go as well as the newline.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

int guestProcessor() {
    const char* given = std::getenv("CTEST_RESOURCE_GROUP_0_CPUS");  // "id:3,slots:1"
    if (given == nullptr || std::strncmp(given, "id:", 3) != 0) return -1;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) == 0) return -1;
    // Counted from the last processor down: CTest hands out the low ids
    // first, and processor 0 takes most of the host's interrupts.
    int wanted = std::atoi(given + 3) % CPU_COUNT(&allowed);
    for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu) {
        // The count drops at allowed processors alone. With 0 to 3 allowed and wanted = 1,
        // processor 3 uses up the count and 2 is returned.
        if (CPU_ISSET(cpu, &allowed) && wanted-- == 0) return cpu;
    }
    return -1;
}

std::string guestPinning() {
    const int processor = guestProcessor();
    return processor < 0 ? "" : "taskset -c " + std::to_string(processor) + " ";
}

std::string guestKernel(const std::string& kernelScript, std::string* skipReason, std::string* failure) {
    std::string version;
    // Asked before the kernel script runs, so a machine without QEMU skips the tests instead of
    // failing them, and fetches nothing.
    if (runCommand("qemu-system-x86_64 --version 2>/dev/null", &version) != 0) {
        *skipReason = "qemu-system-x86_64 cannot run here (Debian package qemu-system-x86)";
        return "";
    }
    std::string kernel;
    // The script's word is not enough: the path it printed must exist, which also turns empty
    // output into a failure.
    if (runCommand("bash '" + kernelScript + "'", &kernel) != 0 || !fs::exists(trimmedText(kernel))) {
        *failure = "no kernel: " + kernelScript + " failed";
        return "";
    }
    return trimmedText(kernel);
}

bool stageGuestBase(const std::string& staging, const std::string& initScript, std::string* failure) {
    fs::create_directories(staging + "/bin");
    std::string busybox;
    if (runCommand("command -v busybox", &busybox) != 0) {
        *failure = "busybox is not installed (Debian package busybox-static)";
        return false;
    }
    fs::copy_file(trimmedText(busybox), staging + "/bin/busybox", fs::copy_options::overwrite_existing);
    std::ofstream(staging + "/init") << initScript;
    // A file made by ofstream has no execute bit, and the kernel needs one to start /init.
    fs::permissions(staging + "/init", fs::perms::owner_all, fs::perm_options::add);
    return true;
}

bool stageProgram(const std::string& program, const std::string& staging, const std::string& name) {
    std::error_code error;
    fs::copy_file(program, staging + "/" + name, fs::copy_options::overwrite_existing, error);
    if (error) {
        return false;
    }
    std::string libraries;
    // The exit status is ignored because ldd reports an error for a static program, which then
    // simply yields no library lines.
    runCommand("ldd '" + program + "' 2>/dev/null", &libraries);
    std::istringstream lines(libraries);
    for (std::string line; std::getline(lines, line);) {
        std::size_t slash = line.find('/');
        if (slash == std::string::npos) {
            continue;
        }
        // Cuts from the first slash to the next space: "libc.so.6 => /lib/libc.so.6 (0x7f00)"
        // gives "/lib/libc.so.6". The dynamic loader's line, which starts with its path, is caught
        // too; the vdso has no slash and is passed over.
        std::string path = line.substr(slash, line.find(' ', slash) - slash);
        fs::create_directories(staging + fs::path(path).parent_path().string());
        fs::copy_file(path, staging + path, fs::copy_options::overwrite_existing, error);
    }
    return true;
}

bool packInitramfs(const std::string& staging, const std::string& initramfs, std::string* failure) {
    std::string ignored;
    // The cd makes the archive's names relative to the guest's root. The output is opened after
    // it, so `initramfs` should be absolute, and outside `staging` so that the archive does not
    // take itself in.
    if (runCommand("cd '" + staging + "' && busybox find . | busybox cpio -o -H newc >'" + initramfs +
                       "' 2>/dev/null",
                   &ignored) != 0) {
        *failure = "busybox cpio could not build the initramfs";
        return false;
    }
    return true;
}

std::map<std::string, std::string> consoleReports(const std::string& console) {
    std::map<std::string, std::string> reports;
    std::istringstream lines(console);
    for (std::string line; std::getline(lines, line);) {
        line = trimmedText(line);
        // The mark may stand anywhere in the line, since other console output can precede it.
        std::size_t at = line.find("@@ ");
        if (at == std::string::npos) {
            continue;
        }
        std::string rest = line.substr(at + 3);
        std::size_t space = rest.find(' ');
        // "@@ clock advances" stores "advances" under "clock"; "@@ guest-done" has no space and
        // stores an empty text.
        reports[rest.substr(0, space)] = space == std::string::npos ? "" : rest.substr(space + 1);
    }
    return reports;
}

std::string decodeBase64(const std::string& text) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    unsigned buffer = 0;
    int bits = 0;
    for (char c : text) {
        std::size_t value = alphabet.find(c);
        if (value == std::string::npos) {
            continue;  // padding
        }
        // Each character adds 6 bits and a byte leaves once 8 are waiting. "TWE=" gives 19, 22 and
        // 4: after two characters 12 bits yield 'M' and keep 4, the third makes 10 and yields 'a',
        // and the last 2 bits are dropped. Older bits that shift out of the top have already been
        // used.
        buffer = buffer << 6 | static_cast<unsigned>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<char>((buffer >> bits) & 0xFF));
        }
    }
    return bytes;
}

std::string epromWrittenBySim(const std::string& simProgram, const std::string& image, const std::string& machine,
                              const std::string& folder) {
    std::filesystem::create_directories(folder);
    // Throws if the folder already holds image.bin, so each call needs a fresh folder.
    std::filesystem::copy_file(image, folder + "/image.bin");
    std::string ignored;
    // Runs inside `folder`, so a relative `simProgram` would be looked up there. The exit status
    // is ignored: the path returned below does not prove that an EPROM was written.
    runCommand("cd '" + folder + "' && '" + simProgram + "' --machine '" + machine +
                   "' --save-eprom eprom.bin -- image.bin >/dev/null 2>&1",
               &ignored);
    return folder + "/eprom.bin";
}
