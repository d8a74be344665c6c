// Runs inside the QEMU guest: exercises the Linux host through the program's
// own platform layers on a real kernel, puts every register back, and prints
// what it saw as lines "@@ key value..." for the test on the host to judge.
//
// The guest has QEMU's VGA (1234:1111) at 00:04.0 with our image as its ROM,
// two edu devices (1234:11e8) at 00:06.0 and 00:02.0 (given in that order),
// and an ivshmem-plain device (1af4:1110) at 00:05.0 backed by a host file.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/linux/linux_host.h"
#include "platform/pci_bios.h"
#include "platform/pci_config_header.h"
#include "platform/physical_mapping.h"

namespace {

// IDs are named vendor and device here, but find() and pciFindDevice take the device first. Both
// are 16-bit numbers, so swapped arguments would still compile.
constexpr std::uint16_t QEMU_VENDOR = 0x1234;
constexpr std::uint16_t VGA_DEVICE = 0x1111;
constexpr std::uint16_t EDU_DEVICE = 0x11E8;
constexpr std::uint16_t IVSHMEM_VENDOR = 0x1AF4;
constexpr std::uint16_t IVSHMEM_DEVICE = 0x1110;
constexpr std::uint8_t INTERRUPT_LINE = 0x3C;
// Used as a size and, through ROM_WINDOW - 1, as an alignment mask, so it must stay a power of
// two.
constexpr std::uint32_t ROM_WINDOW = 0x10000;

// Prints "@@ key" and the formatted rest of the line.
template <typename... Args>
void report(const char* key, const char* format, Args... args) {
    std::printf("@@ %s ", key);
    std::printf(format, args...);
    std::printf("\n");
}

std::vector<std::uint32_t> configDump(pciAddress address) {
    // Read statuses are dropped here; a dword that a read does not fill in stays all ones.
    std::vector<std::uint32_t> words(64, 0xFFFFFFFFu);
    for (std::uint8_t i = 0; i < 64; ++i) {
        pciReadConfigDword(address, static_cast<std::uint8_t>(i * 4), &words[i]);
    }
    return words;
}

// Folds a failed search into the printed address: the high byte becomes FF and the low byte the
// status, so status 0x86 prints as ff86. Callers get no other sign of failure.
pciAddress find(std::uint16_t device, std::uint16_t vendor, std::uint16_t index) {
    pciAddress address = 0xFFFF;
    PciStatus status = pciFindDevice(device, vendor, index, &address);
    return status == PCI_SUCCESSFUL ? address : static_cast<pciAddress>(0xFF00 | status);
}

void reportSearches() {
    std::uint8_t mechanism = 0, major = 0, minor = 0, lastBus = 0xFF;
    PciStatus status = pciBiosPresent(&mechanism, &major, &minor, &lastBus);
    report("bios", "status=%02x last-bus=%u", status, lastBus);
    // Each device search goes one index past the devices the guest has, so the last value should
    // be a miss, in the ff-plus-status form.
    report("find-vga", "%04x %04x", find(VGA_DEVICE, QEMU_VENDOR, 0), find(VGA_DEVICE, QEMU_VENDOR, 1));
    report("find-edu", "%04x %04x %04x", find(EDU_DEVICE, QEMU_VENDOR, 0), find(EDU_DEVICE, QEMU_VENDOR, 1),
           find(EDU_DEVICE, QEMU_VENDOR, 2));
    report("find-ivshmem", "%04x", find(IVSHMEM_DEVICE, IVSHMEM_VENDOR, 0));
    pciAddress display = 0xFFFF;
    status = pciFindClassCode(0x030000, 0, &display);
    report("find-display-class", "status=%02x %04x", status, display);
}

// Reads of each width and a write of each width, then the register errors.
void reportConfigAccess(pciAddress edu) {
    std::uint8_t byte = 0;
    std::uint16_t word = 0;
    std::uint32_t dword = 0;
    // The statuses are ORed so that one number covers all three reads. The registers overlap on
    // purpose: for 1234:11e8 the dword is 11e81234, the word at 2 is 11e8 and the byte at 1 is 12.
    PciStatus status = pciReadConfigByte(edu, 0x01, &byte) | pciReadConfigWord(edu, 0x02, &word) |
                       pciReadConfigDword(edu, 0x00, &dword);
    report("read-widths", "status=%02x byte=%02x word=%04x dword=%08x", status, byte, word, dword);

    std::uint8_t line = 0, lineAfter = 0;
    std::uint16_t command = 0, commandAfter = 0;
    std::uint32_t bar0 = 0, bar0After = 0;
    pciReadConfigByte(edu, INTERRUPT_LINE, &line);
    pciReadConfigWord(edu, PCI_COMMAND_REGISTER, &command);
    pciReadConfigDword(edu, PCI_BASE_ADDRESS_0, &bar0);
    // One megabyte up keeps the alignment of a BAR of up to that size, so the device can hold the
    // new base exactly: fea00000 becomes feb00000. The low four bits are flags and are masked off
    // here and in the comparison.
    const std::uint32_t movedBar0 = (bar0 & ~0xFu) + 0x100000u;
    // Complementing the line and flipping the enable bit make both writes a real change whatever
    // the registers held, so a write that was lost cannot pass as "ok".
    status = pciWriteConfigByte(edu, INTERRUPT_LINE, static_cast<std::uint8_t>(~line)) |
             pciWriteConfigWord(edu, PCI_COMMAND_REGISTER, command ^ PCI_COMMAND_MEMORY_ENABLE) |
             pciWriteConfigDword(edu, PCI_BASE_ADDRESS_0, movedBar0);
    pciReadConfigByte(edu, INTERRUPT_LINE, &lineAfter);
    pciReadConfigWord(edu, PCI_COMMAND_REGISTER, &commandAfter);
    pciReadConfigDword(edu, PCI_BASE_ADDRESS_0, &bar0After);
    report("write-widths", "status=%02x byte=%s word=%s dword=%s", status,
           lineAfter == static_cast<std::uint8_t>(~line) ? "ok" : "wrong",
           commandAfter == (command ^ PCI_COMMAND_MEMORY_ENABLE) ? "ok" : "wrong",
           (bar0After & ~0xFu) == movedBar0 ? "ok" : "wrong");
    // The base goes back before the command register, so if memory decoding was on at the start,
    // it comes on again only at the old address.
    pciWriteConfigDword(edu, PCI_BASE_ADDRESS_0, bar0);
    pciWriteConfigWord(edu, PCI_COMMAND_REGISTER, command);
    pciWriteConfigByte(edu, INTERRUPT_LINE, line);

    // A word at an odd register and a dword at one that is not a multiple of four: only the
    // statuses matter here, not the data.
    report("misaligned", "%02x %02x", pciReadConfigWord(edu, 0x03, &word),
           pciWriteConfigDword(edu, 0x06, 0));
    // 0x00F8 is bus 0, device 31, function 0, a slot expected to be empty.
    report("absent", "%02x", pciReadConfigWord(0x00F8, PCI_VENDOR_ID_REGISTER, &word));
}

// The lowest 32-bit memory BAR of the devices we know; nothing of theirs lies below it.
std::uint32_t lowestMemoryBase(const std::vector<pciAddress>& devices) {
    std::uint32_t lowest = 0xFFFFFFFFu;
    for (pciAddress device : devices) {
        for (std::uint8_t reg = PCI_BASE_ADDRESS_0; reg <= 0x24; reg += 4) {
            std::uint32_t bar = 0;
            // Bit 0 marks an I/O BAR, which is passed over. The nonzero test drops unused BARs and
            // also the upper half of a 64-bit BAR that lies below 4 GB, which reads 0.
            if (pciReadConfigDword(device, reg, &bar) == PCI_SUCCESSFUL && (bar & 1) == 0 && (bar & ~0xFu) != 0 &&
                (bar & ~0xFu) < lowest) {
                lowest = bar & ~0xFu;
            }
        }
    }
    return lowest;
}

// Moves the VGA's expansion ROM decoder below every BAR, enables it, and
// compares what a mapping at the new base reads with the image.
void reportRomThroughMovedBar(pciAddress vga, const std::vector<pciAddress>& devices,
                              const std::vector<std::uint8_t>& image) {
    std::uint32_t rom = 0;
    std::uint16_t command = 0;
    pciReadConfigDword(vga, PCI_ROM_ADDRESS, &rom);
    pciReadConfigWord(vga, PCI_COMMAND_REGISTER, &command);
    // Rounds down to a 64 KB boundary, then goes one window lower, so the ROM ends at or below the
    // lowest BAR: febd1000 gives febd0000, then febc0000.
    const std::uint32_t newBase = (lowestMemoryBase(devices) & ~(ROM_WINDOW - 1)) - ROM_WINDOW;
    // The ROM answers only with both its own enable bit and the device's memory enable set.
    PciStatus status = pciWriteConfigDword(vga, PCI_ROM_ADDRESS, newBase | PCI_ROM_DECODE_ENABLE) |
                       pciWriteConfigWord(vga, PCI_COMMAND_REGISTER, command | PCI_COMMAND_MEMORY_ENABLE);
    std::uint32_t readBack = 0;
    pciReadConfigDword(vga, PCI_ROM_ADDRESS, &readBack);
    std::uintptr_t window = mapRegion(newBase, ROM_WINDOW, 0);
    std::size_t matching = 0;
    if (window != 0) {
        // Stops at the first difference, so the count is also the offset of the first wrong byte.
        // Only the image's size bounds the loop, so the image has to fit in ROM_WINDOW.
        while (matching < image.size() && hostRead8(window + matching) == image[matching]) {
            ++matching;
        }
    }
    report("rom", "status=%02x base=%08x bar=%08x mapped=%s matching=%zu of %zu", status, newBase, readBack,
           window != 0 ? "yes" : "no", matching, image.size());
    // Command first: if memory decoding was off before, the ROM base then changes while nothing is
    // decoded.
    pciWriteConfigWord(vga, PCI_COMMAND_REGISTER, command);
    pciWriteConfigDword(vga, PCI_ROM_ADDRESS, rom);
}

// Enables memory decoding of `device` and maps `size` bytes of the BAR at `reg`.
std::uintptr_t mapBar(pciAddress device, std::uint8_t reg, std::uint32_t size, std::uint16_t* savedCommand,
                      std::uint32_t* base) {
    // Stays 0 for a 32-bit BAR, which therefore passes the check below.
    std::uint32_t upper = 0;
    pciReadConfigWord(device, PCI_COMMAND_REGISTER, savedCommand);
    pciReadConfigDword(device, reg, base);
    if ((*base & 0x6) == 0x4) {  // a 64-bit BAR: this one must lie below 4 GB
        pciReadConfigDword(device, static_cast<std::uint8_t>(reg + 4), &upper);
    }
    *base &= ~0xFu;
    if (upper != 0) {
        // Leaves before the command register is touched, but with both outputs filled in, so the
        // caller's report and its restoring write still work.
        return 0;
    }
    // Decoding stays on after the return; the caller must write the saved command back once its
    // last access is done.
    pciWriteConfigWord(device, PCI_COMMAND_REGISTER, *savedCommand | PCI_COMMAND_MEMORY_ENABLE);
    return mapRegion(*base, size, 1);
}

void reportEduLiveness(pciAddress edu) {
    std::uint16_t command = 0;
    std::uint32_t base = 0;
    std::uintptr_t registers = mapBar(edu, PCI_BASE_ADDRESS_0, 0x100, &command, &base);
    std::uint32_t identity = 0, liveness = 0;
    if (registers != 0) {
        identity = hostRead32(registers + 0x00);
        // QEMU's edu device answers this register with the complement of what was stored, so
        // 12345678 should read back as edcba987. Plain memory would return the value unchanged.
        hostWrite32(registers + 0x04, 0x12345678u);
        liveness = hostRead32(registers + 0x04);
    }
    report("edu", "base=%08x mapped=%s identity=%08x liveness=%08x", base, registers != 0 ? "yes" : "no", identity,
           liveness);
    pciWriteConfigWord(edu, PCI_COMMAND_REGISTER, command);
}

void reportSharedMemoryStores(pciAddress ivshmem, const char* text) {
    std::uint16_t command = 0;
    std::uint32_t base = 0;
    std::uintptr_t memory = mapBar(ivshmem, PCI_BASE_ADDRESS_2, 0x1000, &command, &base);
    std::string readBack;
    if (memory != 0) {
        // The terminating zero is not stored, and the text must fit in the 0x1000 bytes mapped.
        // Reading starts only after the whole text is written.
        for (std::size_t i = 0; text[i] != '\0'; ++i) {
            hostWrite8(memory + i, static_cast<std::uint8_t>(text[i]));
        }
        for (std::size_t i = 0; text[i] != '\0'; ++i) {
            readBack.push_back(static_cast<char>(hostRead8(memory + i)));
        }
    }
    report("ivshmem", "base=%08x mapped=%s read-back=%s", base, memory != 0 ? "yes" : "no", readBack.c_str());
    pciWriteConfigWord(ivshmem, PCI_COMMAND_REGISTER, command);
}

void reportClock() {
    std::uint64_t first = hostMicroseconds();
    std::uint64_t later = first;
    // The limit on polls lets a clock that stands still end as "stuck" instead of hanging the
    // guest.
    for (int i = 0; i < 1000000 && later == first; ++i) {
        later = hostMicroseconds();
    }
    report("clock", "%s", later > first ? "advances" : "stuck");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s IMAGE TEXT-FOR-SHARED-MEMORY\n", argv[0]);
        return 2;
    }
    linuxhost::LinuxHost host({linuxhost::DEFAULT_SYSFS_ROOT, linuxhost::DEFAULT_MEMORY_DEVICE});
    // A named object, so that it lasts until main returns; the platform calls below take no host
    // argument.
    const linuxhost::HostInstallation installed(host);
    std::ifstream file(argv[1], std::ios::binary);
    // A file that cannot be opened gives an empty image, which shows up as "matching=0 of 0".
    const std::vector<std::uint8_t> image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());

    reportSearches();
    const pciAddress vga = find(VGA_DEVICE, QEMU_VENDOR, 0);
    const pciAddress edu = find(EDU_DEVICE, QEMU_VENDOR, 0);
    const pciAddress ivshmem = find(IVSHMEM_DEVICE, IVSHMEM_VENDOR, 0);
    // The second edu is never written to, but its BARs count when room for the ROM is sought, and
    // its registers are checked at the end too.
    const std::vector<pciAddress> devices = {vga, edu, find(EDU_DEVICE, QEMU_VENDOR, 1), ivshmem};
    std::vector<std::vector<std::uint32_t>> before;
    for (pciAddress device : devices) {
        // Taken before the first check that writes a register, and in the order of `devices`,
        // since the final loop pairs the two by index.
        before.push_back(configDump(device));
    }

    reportConfigAccess(edu);
    reportRomThroughMovedBar(vga, devices, image);
    reportEduLiveness(edu);
    reportSharedMemoryStores(ivshmem, argv[2]);
    reportClock();

    for (std::size_t i = 0; i < devices.size(); ++i) {
        char key[24];
        std::snprintf(key, sizeof key, "restored-%04x", devices[i]);
        // Compares all 256 bytes of configuration space, so a register that some check forgot to
        // put back shows here.
        report(key, "%s", configDump(devices[i]) == before[i] ? "yes" : "no");
    }
    std::fflush(stdout);
    // Status 0 means only that the checks ran to the end; wrong results appear in the printed
    // lines alone.
    return 0;
}
