/*
 * Boots one QEMU guest and fills a GuestRun with what it left behind. boot() looks for a kernel,
 * stages and packs an initramfs, writes the host files behind the VGA's ROM and the shared memory,
 * and runs QEMU until it exits. After that it parses the console and reads the shared memory file
 * back. Without a kernel or an initramfs the partly filled run returns at once, with skipReason or
 * failure saying why.
 */
#include "guest_boot.h"

#include <filesystem>
#include <fstream>

#include "guest_image.h"
#include "support/capture.h"
#include "support/file_contents.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t IMAGE_SIZE = 0x8000;
// Must equal the size=1M given to memory-backend-file in boot().
constexpr std::size_t SHARED_MEMORY_SIZE = 0x100000;

void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    // The temporary stream closes at the end of this statement, so the bytes are on file before a
    // later command opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// A well-formed option ROM image: 55 AA, its size in 512-byte blocks, version
// 1.2 in bytes 7 and 8, a checksum byte at 6 that brings the sum to 0, and no
// PCI data structure, so that the guest's firmware does not run it.
std::vector<std::uint8_t> makeRomImage() {
    std::vector<std::uint8_t> image(IMAGE_SIZE);
    for (std::size_t i = 0; i < image.size(); ++i) {
        // i * 7 alone repeats every 256 bytes; adding i >> 8 makes offset 0x100 hold 01 where
        // offset 0 had 00, so a misplaced block shows up.
        image[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
    }
    image[0] = 0x55;
    image[1] = 0xAA;
    image[2] = static_cast<std::uint8_t>(IMAGE_SIZE / 512);
    image[6] = 0;
    image[7] = 1;
    image[8] = 2;
    // The fill left A8 AF at 0x18, which firmware would take for a pointer to a PCI data
    // structure.
    image[0x18] = 0;
    image[0x19] = 0;
    unsigned sum = 0;
    for (std::uint8_t byte : image) {
        sum += byte;
    }
    // Modulo 256: a sum ending in 0x34 gives 0xCC, and the two add up to 0x100.
    image[6] = static_cast<std::uint8_t>(-sum);
    return image;
}

// The platform check runs before the first md5sum, so its own register writes do not count against
// romsmith. Base64 without wrapping keeps a multi-line output on one "@@" line.
const std::string INIT_SCRIPT = std::string(GUEST_INIT_PREAMBLE) + R"SH(echo "@@ guest-up"
/platform-check /image.bin "$(cat /shared-text)"
echo "@@ platform-check exit=$?"
before=$(cat /sys/bus/pci/devices/*/config | md5sum)
# A leading '/' starts an option, as on DOS: name the image relative to /.
cd / && /romsmith image.bin >/tmp/out 2>/tmp/err
echo "@@ romsmith exit=$?"
after=$(cat /sys/bus/pci/devices/*/config | md5sum)
if [ "$before" = "$after" ]; then echo "@@ romsmith-config unchanged"; else echo "@@ romsmith-config changed"; fi
echo "@@ romsmith-stdout $(base64 -w 0 /tmp/out)"
echo "@@ romsmith-stderr $(base64 -w 0 /tmp/err)"
echo "@@ guest-done"
poweroff -f
)SH";

std::string prepareInitramfs(const std::string& work, GuestRun* run) {
    const std::string staging = work + "/staging";
    // Goes first because it creates the staging directory that the files below are written into.
    if (!stageGuestBase(staging, INIT_SCRIPT, &run->failure)) {
        return "";
    }
    std::ofstream(staging + "/shared-text") << run->sharedMemoryText;
    writeFile(staging + "/image.bin", run->romImage);
    if (!stageProgram(PLATFORM_CHECK_PROGRAM, staging, "platform-check")) {
        run->failure = "cannot stage " PLATFORM_CHECK_PROGRAM;
        return "";
    }
    if (!stageProgram(ROMSMITH_PROGRAM, staging, "romsmith")) {
        run->failure = "cannot stage " ROMSMITH_PROGRAM;
        return "";
    }
    const std::string initramfs = work + "/initramfs.cpio";
    return packInitramfs(staging, initramfs, &run->failure) ? initramfs : "";
}

GuestRun boot() {
    GuestRun run;
    const std::string kernel = guestKernel(KERNEL_SCRIPT, &run.skipReason, &run.failure);
    if (kernel.empty()) {
        return run;
    }
    const std::string work = makeTempDir();
    // Both fields must be set before prepareInitramfs(), which copies them into the guest's tree.
    run.romImage = makeRomImage();
    run.sharedMemoryText = "stored-by-the-guest";
    const std::string initramfs = prepareInitramfs(work, &run);
    if (initramfs.empty()) {
        return run;
    }
    const std::string romfile = work + "/rom.bin";
    const std::string shared = work + "/shared-memory";
    writeFile(romfile, run.romImage);
    writeFile(shared, std::vector<std::uint8_t>(SHARED_MEMORY_SIZE, 0));

    // Software emulation: KVM guests hang on these machines. The guest's sysfs
    // lists 06.0 before 02.0, so the edu pair shows whether the search sorts.
    const std::string command =
        "timeout 240 " + guestPinning() + "qemu-system-x86_64 -accel tcg -nographic -no-reboot -m 256 -nic none -vga none"
        " -kernel '" + kernel + "' -initrd '" + initramfs + "'"
        " -append 'console=ttyS0 quiet panic=-1'"
        " -device VGA,romfile=" + romfile + ",addr=04.0"
        " -device edu,addr=06.0 -device edu,addr=02.0"
        " -object memory-backend-file,id=shm,mem-path=" + shared + ",size=1M,share=on"
        " -device ivshmem-plain,memdev=shm,addr=05.0"
        " </dev/null 2>&1";
    int status = runCommand(command, &run.console);
    run.reports = consoleReports(run.console);
    run.sharedMemory = readBytes(shared);
    // Exit status 0 is not enough: after a kernel panic, panic=-1 asks for a reboot and -no-reboot
    // turns that into a normal exit. The last line of the init script proves that it ran through.
    if (status != 0 || run.reports.count("guest-done") == 0) {
        run.failure = "the guest did not run (status " + std::to_string(status) + "):\n" + run.console;
    }
    return run;
}

}  // namespace

const GuestRun& guestRun() {
    static const GuestRun run = boot();
    return run;
}
