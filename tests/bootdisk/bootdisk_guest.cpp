#include "bootdisk_guest.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "guest_image.h"
#include "iscsi_target.h"
#include "support/capture.h"
#include "support/file_contents.h"

namespace fs = std::filesystem;

namespace {

constexpr int DEBUG_EXIT_PORT = 0xf4;
constexpr int SCREEN_COLUMNS = 80, SCREEN_ROWS = 25;
constexpr const char* TARGET_ADDRESS = "10.0.2.100";  // the guest's side of the forward to the target
constexpr const char* DISK_IQN = "iqn.2027-01.test.romsmith:pc";

std::string shellQuoted(const std::string& text) {
    return "'" + text + "'";
}

bool wantsMonitor(const BootdiskRequest& request) {
    return request.screen || request.attended;
}

// The disk in one of QEMU's drives: a floppy, a read-only virtio disk, an
// IDE disk of a given geometry, or a plain IDE disk.
std::string driveArguments(const BootdiskRequest& request, const std::string& work) {
    const std::string disk = shellQuoted(work + "/disk.img");
    if (request.floppy) {
        return " -drive file=" + disk + ",format=raw,if=floppy" + (request.readOnlyDisk ? ",readonly=on" : "");
    }
    if (request.readOnlyDisk) return " -drive file=" + disk + ",format=raw,if=virtio,readonly=on";
    if (!request.chsGeometry.empty()) {
        // The geometry as the firmware gives it to int 13h (no translation).
        return " -drive if=none,id=boot,file=" + disk + ",format=raw -device ide-hd,drive=boot," +
               request.chsGeometry + ",bios-chs-trans=none";
    }
    return " -drive file=" + disk + ",format=raw,if=ide";
}

// The disk from a drive, or over iSCSI from `targetPort` through iPXE on a
// user network that reaches nothing but QEMU's DHCP and TFTP and the forward
// (a relay of each connection of the guest's to the target on 127.0.0.1).
std::string diskArguments(const BootdiskRequest& request, const std::string& work, int targetPort) {
    std::string arguments;
    if (request.network) {
        arguments = " -netdev user,id=net,restrict=on,tftp=" + shellQuoted(work + "/tftp") +
                    ",bootfile=pc.ipxe,guestfwd=tcp:" + TARGET_ADDRESS + ":3260-cmd:" +
                    shellQuoted("python3 " LOOPBACK_RELAY " " + std::to_string(targetPort)) +
                    " -device e1000,netdev=net,addr=04.0 -boot n";
    } else {
        arguments = " -nic none" + driveArguments(request, work);
    }
    if (!request.ownDisk.empty()) arguments += " -drive file=" + shellQuoted(request.ownDisk) + ",format=raw,if=ide";
    return arguments;
}

std::string qemuCommand(const BootdiskRequest& request, const std::string& work, int targetPort) {
    std::string qemu =
        "qemu-system-x86_64 -accel tcg -display none -vga none -no-reboot -m 256"
        " -machine pc,memory-backend=ram -object memory-backend-memfd,id=ram,size=256M,share=on" +
        diskArguments(request, work, targetPort) +
        " -serial file:" + shellQuoted(work + "/serial.txt") +
        " -chardev file,id=firmware,path=" + shellQuoted(work + "/firmware.log") +
        " -device isa-debugcon,iobase=0x402,chardev=firmware";
    qemu += request.screen ? " -device VGA,addr=02.0" : " -device VGA,addr=02.0,romfile=";
    qemu += wantsMonitor(request) ? " -monitor unix:" + shellQuoted(work + "/monitor.sock") + ",server=on,wait=off"
                                  : " -monitor none";
    if (!request.screen) qemu += " -device isa-debug-exit,iobase=0xf4,iosize=0x04";
    return qemu;
}

// The status romsmith-card names for QEMU's end, -1 for none; through
// isa-debug-exit it is (status << 1) | 1.
int qemuExitStatus(const std::string& serverErr) {
    const std::string sign = "QEMU exited with status ";
    const std::size_t at = serverErr.find(sign);
    if (at == std::string::npos) return -1;
    return std::atoi(serverErr.c_str() + at + sign.size());
}

// Sends one command and collects the answer up to the next prompt. A timeout, an error or a closed
// connection ends it with what has come so far, which is how "quit" returns.
std::string monitorCommand(int fd, const std::string& command) {
    const std::string line = command + "\n";
    if (::write(fd, line.data(), line.size()) < 0) return "";
    std::string answer;
    char buffer[4096];
    // The monitor echoes the command, then prints its output and a new prompt.
    for (;;) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 20000) <= 0) break;
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(got));
        const std::size_t echo = answer.find(command);
        const std::size_t prompt = answer.rfind("(qemu) ");
        // The prompt must follow the echo, or one from before the command would count, and must
        // end the text ("(qemu) " is 7 characters), or the answer could still be arriving.
        if (echo != std::string::npos && prompt != std::string::npos && prompt > echo &&
            prompt + 7 == answer.size()) {
            break;
        }
    }
    return answer;
}

// The text screen's characters from the monitor's dump of B8000h (lines
// "00000000000b8000: 0x52 0x07 ..." of character and attribute bytes).
std::vector<std::string> screenRowsFrom(const std::string& dump) {
    std::vector<std::uint8_t> bytes;
    std::size_t start = 0;
    while (start < dump.size()) {
        std::size_t end = dump.find('\n', start);
        if (end == std::string::npos) end = dump.size();
        const std::string line = dump.substr(start, end - start);
        start = end + 1;
        const std::size_t colon = line.find(": 0x");
        // Keeps a line only when nothing but hex digits stands before its first ": 0x", which
        // drops the echoed command and the prompt.
        if (colon == std::string::npos || line.find_first_not_of("0123456789abcdef") != colon) continue;
        for (std::size_t at = line.find("0x", colon); at != std::string::npos; at = line.find("0x", at + 2)) {
            bytes.push_back(static_cast<std::uint8_t>(std::stoul(line.substr(at + 2, 2), nullptr, 16)));
        }
    }
    std::vector<std::string> rows;
    for (int row = 0; row < SCREEN_ROWS; ++row) {
        std::string text;
        for (int column = 0; column < SCREEN_COLUMNS; ++column) {
            // Row 1, column 0 is cell 80, so its character is byte 160; the attribute at 161 is
            // passed over.
            const std::size_t index = static_cast<std::size_t>((row * SCREEN_COLUMNS + column) * 2);
            text += index < bytes.size() && bytes[index] != 0 ? static_cast<char>(bytes[index]) : ' ';
        }
        // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the row becomes
        // empty.
        rows.push_back(text.substr(0, text.find_last_not_of(' ') + 1));
    }
    return rows;
}

// Polls the serial port's file until `text` shows (the guest's time, so a
// generous bound).
bool waitForSerial(const std::string& work, const std::string& text) {
    // 2400 tries 0.1 s apart make about 240 s, the same limit that timeout sets on the server.
    for (int tries = 0; tries < 2400; ++tries) {
        if (readText(work + "/serial.txt").find(text) != std::string::npos) return true;
        ::usleep(100000);
    }
    return false;
}

// Reads the text screen through the monitor until a row holds `text`.
bool waitForScreen(int fd, const std::string& text) {
    for (int tries = 0; tries < 480; ++tries) {
        for (const std::string& row : screenRowsFrom(monitorCommand(fd, "xp /4000xb 0xb8000"))) {
            if (row.find(text) != std::string::npos) return true;
        }
        ::usleep(250000);
    }
    return false;
}

// Retries for about 10 s, since the socket appears only once QEMU is up. The caller must close the
// returned descriptor; -1 comes with run.failure set.
int connectMonitor(const std::string& work, BootdiskRun& run) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s/monitor.sock", work.c_str());
    for (int tries = 0; tries < 100; ++tries) {
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            monitorCommand(fd, "info version");  // past the greeting
            return fd;
        }
        ::usleep(100000);
    }
    run.failure = "cannot reach QEMU's monitor: " + std::string(std::strerror(errno));
    ::close(fd);
    return -1;
}

// The question answered with the request's key; at the end the screen read
// (on the screen case) and QEMU ended.
void driveThroughMonitor(const BootdiskRequest& request, const std::string& work, BootdiskRun& run) {
    const int fd = connectMonitor(work, run);
    if (fd < 0) return;
    if (request.attended) {
        if (!waitForSerial(work, "press Y")) run.failure = "the disk asked nothing";
        monitorCommand(fd, "sendkey " + request.answer);
    }
    if (request.screen) {
        if (request.screenText.empty()) {
            waitForSerial(work, request.lastLine);
        } else if (!waitForScreen(fd, request.screenText)) {
            run.failure = "the screen never showed \"" + request.screenText + "\"";
        }
        run.screenRows = screenRowsFrom(monitorCommand(fd, "xp /4000xb 0xb8000"));
        monitorCommand(fd, "screendump " + work + "/screen.ppm");
        run.screendump = readText(work + "/screen.ppm");
        run.monitorLog = monitorCommand(fd, "quit");  // QEMU closes the monitor as it ends
    }
    ::close(fd);
}

}  // namespace

BootdiskRun runBootdiskGuest(const BootdiskRequest& request) {
    BootdiskRun run;
    std::string ignored;
    if (runCommand("command -v qemu-system-x86_64 >/dev/null", &ignored) != 0) {
        run.skipReason = "qemu-system-x86_64 is not installed";
        return run;
    }
    run.work = makeTempDir();
    const std::string& work = run.work;
    fs::copy_file(request.image, work + "/image.bin");
    // Appended a piece at a time: GCC 12 at -O3 takes " " + a string for an
    // overlapping copy (-Wrestrict).
    std::string make = "cd " + shellQuoted(work) + " && " + shellQuoted(BOOTDISK_PROGRAM) + " image.bin -o disk.img";
    if (!request.attended) make += " --unattended";
    if (request.floppy) make += " --floppy";
    if (request.forceChs) make += " --debug-chs";
    if (!request.screen) make += " --debug-exit " + std::to_string(DEBUG_EXIT_PORT);
    for (const std::string& option : request.diskOptions) make += " " + option;
    make += " --";
    for (const std::string& option : request.options) {
        make += ' ';
        make += shellQuoted(option);
    }
    if (!request.existingDisk.empty()) {
        fs::copy_file(request.existingDisk, work + "/disk.img");
    } else if (runCommand(make + " 2>make.err", &ignored) != 0) {
        run.failure = "romsmith-bootdisk failed: " + readText(work + "/make.err");
        return run;
    }
    if (request.cutToSectors != 0) fs::resize_file(work + "/disk.img", request.cutToSectors * 512);

    std::unique_ptr<IscsiTarget> target;
    if (request.network) {
        target = std::make_unique<IscsiTarget>(work);
        if (!target->skipReason().empty()) {
            run.skipReason = target->skipReason();
            return run;
        }
        std::string failed = target->failure();
        if (failed.empty()) failed = target->exportDisk(1, DISK_IQN, work + "/disk.img", request.readOnlyDisk);
        if (!failed.empty()) {
            run.failure = failed;
            return run;
        }
        fs::create_directories(work + "/tftp");
        std::ofstream(work + "/tftp/pc.ipxe") << "#!ipxe\nsanboot iscsi:" << TARGET_ADDRESS << ":6:3260:1:" << DISK_IQN
                                              << "\n";
    }

    std::string server = shellQuoted(CARD_SERVER_PROGRAM) + " --machine " + shellQuoted(request.machine);
    // The processor CTest gave this test; without one romsmith-card picks its own.
    if (guestProcessor() >= 0) server += " --processor " + std::to_string(guestProcessor());
    for (const std::string& function : request.functions) {
        server += " --function ";
        server += function;
    }
    if (!request.startingEprom.empty()) server += " --eprom " + shellQuoted(request.startingEprom);
    server += " --save-eprom " + shellQuoted(work + "/eprom.bin") + " --report " + shellQuoted(work + "/card-report.json");
    const std::string command = "timeout 240 " + server + " -- " + qemuCommand(request, work, target ? target->port() : 0) +
                                " </dev/null >" + shellQuoted(work + "/server.out") + " 2>" + shellQuoted(work + "/server.err");
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (wantsMonitor(request)) driveThroughMonitor(request, work, run);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (target) {
        // The target closes the disk before it is read back.
        const std::string failed = target->removeDisk(1);
        if (!target->stop() || !failed.empty()) run.failure += "the target did not end cleanly: " + failed + "\n";
    }

    run.serial = readText(work + "/serial.txt");
    run.serverErr = readText(work + "/server.err");
    run.eprom = readBytes(work + "/eprom.bin");
    run.cardReportJson = readText(work + "/card-report.json");
    run.qemuStatus = qemuExitStatus(run.serverErr);
    run.programStatus = run.qemuStatus < 0 ? -1 : (run.qemuStatus - 1) / 2;
    run.extracted = work + "/extracted";
    run.extractStatus = runCommand("cd " + shellQuoted(work) + " && " + shellQuoted(BOOTDISK_PROGRAM) +
                                       " --extract disk.img extracted 2>extract.err",
                                   &ignored);
    run.extractErr = readText(work + "/extract.err");
    if (run.serial.find(request.lastLine) == std::string::npos && !(request.attended && request.answer != "y") &&
        request.screenText.empty()) {
        run.failure += "the guest did not finish (romsmith-card: " + run.serverErr + "):\n" + run.serial;
    }
    return run;
}
