// The boot disk's program after the switch to protected mode: the console
// and the clock started, the disk's settings and image read, the question
// before anything is written (unless the disk was built unattended), and
// one run of the program with its record kept on the disk.
#include <cstdio>
#include <cstring>

#include "app/program_run.h"
#include "app/run.h"
#include "bootdisk/disk_layout.h"
#include "bootdisk/run_record_sectors.h"
#include "bootdisk/runtime/embedded_file.h"
#include "card/chip_table.h"
#include "card/device_list.h"
#include "common/fact_text.h"
#include "common/message_sink.h"
#include "eprom/flash_parts.h"
#include "clock.h"
#include "console.h"
#include "disk.h"
#include "pci_snapshot.h"
#include "real_mode.h"
#include "platform/pci_slot_text.h"
#include "run_end.h"
#include "run_keeper.h"

namespace bootdisk {

namespace {

// The BIOS loads the boot sector to this address; readDisk still reads the program's size from
// there, so nothing before it may overwrite that memory.
constexpr std::uintptr_t BOOT_SECTOR_ADDRESS = 0x7c00;

DiskSettings settings;
Run run;
std::uint8_t imageBytes[IMAGE_LIMIT];
bootrt::EmbeddedFile image;
// Two places beyond the arguments: the program's name in front and the null pointer that ends the
// list.
char* arguments[MAX_ARGUMENTS + 2];
int argumentCount = 0;

[[noreturn]] void stopBeforeRun(const char* why) {
    MessageSink& messages = bootdisk::consoleMessages();
    messages.err("romsmith: %s\n", why);
    endRun(1);
}

[[noreturn]] void stopForDisk(const char* what, std::uint32_t status) {
    MessageSink& messages = bootdisk::consoleMessages();
    messages.err("romsmith: %s: %s\n", what, diskFailureText(status, false));
    endRun(1);
}

void readDisk() {
    const std::uint32_t programSectors =
        *reinterpret_cast<const volatile std::uint16_t*>(BOOT_SECTOR_ADDRESS + BOOT_PROGRAM_SECTORS_OFFSET);
    alignas(4) static std::uint8_t sector[SECTOR_SIZE];
    std::uint32_t status = readSectors(1 + programSectors, 1, sector);
    if (status != 0) stopForDisk("the boot disk's settings cannot be read", status);
    std::memcpy(&settings, sector, sizeof settings);
    if (std::memcmp(settings.magic, SETTINGS_MAGIC, sizeof settings.magic) != 0 || settings.imageSize > IMAGE_LIMIT ||
        settings.argumentCount > MAX_ARGUMENTS) {
        stopBeforeRun("the boot disk holds no settings of this program: make the disk again with romsmith-bootdisk");
    }
    status = readSectors(settings.imageLba, (settings.imageSize + SECTOR_SIZE - 1) / SECTOR_SIZE, imageBytes);
    if (status != 0) stopForDisk("the image on the boot disk cannot be read", status);
    settings.imageName[IMAGE_NAME_SPACE - 1] = 0;
    settings.flashPart[FLASH_PART_NAME_SPACE - 1] = 0;
    settings.arguments[ARGUMENT_SPACE - 1] = 0;
    image = bootrt::EmbeddedFile{settings.imageName, imageBytes, settings.imageSize};
    bootrt::installEmbeddedFile(&image);
}

void splitArguments() {
    static char programName[] = "romsmith";
    arguments[argumentCount++] = programName;
    char* at = settings.arguments;
    // Each text starts after the zero of the one before: "-a", "-b" begin at offsets 0 and 3. The
    // second condition stops the walk when the count promises more texts than the space holds.
    for (std::uint32_t i = 0; i < settings.argumentCount && at < settings.arguments + ARGUMENT_SPACE; ++i) {
        arguments[argumentCount++] = at;
        at += std::strlen(at) + 1;
    }
    arguments[argumentCount] = nullptr;
}

// The cards as the run will number them, the command, and Y to go on.
void confirmWrite() {
    MessageSink& messages = bootdisk::consoleMessages();
    messages.errText("romsmith: boot disk: the supported cards on this PC:\n");
    const DeviceList cards = initPciAccess(messages);
    for (int i = 0; i < cards.deviceCount; ++i) {
        char slot[PCI_SLOT_TEXT_SIZE];
        pciSlotText(cards.addresses[i], slot);
        std::uint16_t vendorId = 0, deviceId = 0;
        pciReadConfigWord(cards.addresses[i], 0x00, &vendorId);
        pciReadConfigWord(cards.addresses[i], 0x02, &deviceId);
        const ChipEntry* chip = findChip(vendorId, deviceId);
        char ids[PCI_IDS_TEXT_SIZE];
        pciIdsText(vendorId, deviceId, ids);
        messages.err("romsmith:   card %d at %s (%s, %s)\n", i, slot,
                     chip != nullptr ? chip->displayName : "unknown chip", ids);
    }
    if (cards.deviceCount == 0) messages.errText("romsmith:   none\n");
    messages.errText("romsmith: the command: romsmith");
    if (settings.flashPart[0] != 0) messages.err(" --flash-part %s", settings.flashPart);
    if (settings.flags & FLAG_VERIFY) messages.errText(" --verify");
    if (settings.flags & FLAG_DRY_RUN) messages.errText(" --dry-run");
    for (int i = 1; i < argumentCount; ++i) messages.err(" %s", arguments[i]);
    messages.errText("\nromsmith: press Y to run it; any other key restarts the PC without writing anything\n");
    const int key = waitForKey();
    if (key != 'y' && key != 'Y') {
        messages.errText("romsmith: nothing was written; restarting\n");
        resetMachine();
    }
}

// A disk booted over the network that holds a finished run writes nothing
// again: it says so and hands the boot on to the firmware (int 18h, then
// int 19h), which boots the PC's own disk.
void bootOnWhenRunAlready() {
    alignas(4) static std::uint8_t sectors[RUN_RECORD_SECTORS * SECTOR_SIZE];
    if (readSectors(settings.recordLba, RUN_RECORD_SECTORS, sectors) != 0) return;
    static KeptRun kept;
    if (!readKeptRun(sectors, kept) || kept.state != RUN_ENDED) return;
    MessageSink& messages = bootdisk::consoleMessages();
    messages.err("romsmith: this disk has run already (exit status %d); nothing is written again; "
                 "booting on to the PC's own disk\n", static_cast<int>(kept.exitStatus));
    RealModeRegisters registers{};
    realModeInterrupt(0x18, &registers);
    registers = RealModeRegisters{};
    realModeInterrupt(0x19, &registers);
    messages.errText("romsmith: the firmware boots nothing else; switch the PC off\n");
    for (;;) asm volatile("hlt");
}

}  // namespace

}  // namespace bootdisk

extern "C" [[noreturn]] void bootMain() {
    using namespace bootdisk;
    consoleStart();
    clockStart();
    readDisk();
    splitArguments();
    if (settings.flags & FLAG_NETWORK) bootOnWhenRunAlready();
    if (settings.flags & FLAG_DEBUG_EXIT) setDebugExitPort(static_cast<std::uint16_t>(settings.debugExitPort));
    if ((settings.flags & (FLAG_UNATTENDED | FLAG_NETWORK)) == 0) confirmWrite();
    setRestartAtEnd((settings.flags & FLAG_NETWORK) != 0);
    keepPciSnapshot(settings.pciSnapshotLba);
    // The host options the disk was made with, as romsmith's sequence hands them to the run.
    run.mode = (settings.flags & FLAG_VERIFY) ? RunMode::Verify
               : (settings.flags & FLAG_DRY_RUN) ? RunMode::DryRun
                                                 : RunMode::Write;
    if (settings.flashPart[0] != 0) {
        run.flashPartNamed = findFlashPartByName(settings.flashPart);
        if (run.flashPartNamed == nullptr) {
            stopBeforeRun("the boot disk names a flash part this program does not know: make the disk again with "
                          "romsmith-bootdisk");
        }
    }
    run.cards.messages = &bootdisk::consoleMessages();
    keepRun(run, settings);
    // Help or a refused option at the program's command line ends the run
    // through the same end as its return.
    run.end = {nullptr, [](void*, int status) { endRun(status); }};
    endRun(runProgram(run, argumentCount, arguments));
}
