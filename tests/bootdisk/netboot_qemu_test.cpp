// The boot disk over the network, as a PC without an operating system boots
// it: the NIC's iPXE gets its address and a script from QEMU's DHCP and TFTP
// on a restricted user network and attaches the disk over iSCSI from a tgtd
// of the test's own on 127.0.0.1; the disk runs on the firmware's int 13h as
// iPXE provides it. Each run is held against romsmith-sim on the machine the
// guest saw, as the disk booted from a drive is; the PC's own disk, a second
// drive, is never written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bootdisk_compare.h"
#include "bootdisk_guest.h"
#include "bootdisk_oracle.h"
#include "guest_image.h"
#include "support/capture.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* NETWORK_LAST_LINE = "romsmith: the run is kept on the disk; restarting\n";
constexpr int OWN_DISK_SIGN = 0x2a;  // what the PC's own disk sends out through isa-debug-exit

const std::vector<std::pair<std::string, std::string>> ONE_CARD = {{"01:00", "00:05"}};

std::string sampleImage() {
    return std::string(SAMPLES_DIR) + "/corvanta-ka-v1.1.rom";
}

// The PC's own disk: a boot sector that sends OWN_DISK_SIGN out through
// isa-debug-exit (QEMU ends with (0x2a << 1) | 1), on one megabyte.
std::string ownDisk(const std::string& work) {
    std::vector<char> disk(1 << 20, 0);
    const unsigned char code[] = {0xb0, OWN_DISK_SIGN, 0xe6, 0xf4, 0xfa, 0xf4, 0xeb, 0xfd};  // mov al; out; cli; hlt
    std::copy(code, code + sizeof code, disk.begin());
    disk[510] = 0x55;
    disk[511] = static_cast<char>(0xaa);
    const std::string path = work + "/own-disk.img";
    std::ofstream(path, std::ios::binary).write(disk.data(), static_cast<std::streamsize>(disk.size()));
    return path;
}

BootdiskRequest networkRequest(const std::string& work, const std::string& machine, bool networkMode) {
    BootdiskRequest request;
    request.machine = machine;
    request.image = sampleImage();
    request.network = true;
    request.ownDisk = ownDisk(work);
    if (networkMode) {
        request.diskOptions = {"--network"};
        request.lastLine = NETWORK_LAST_LINE;
    }
    return request;
}

// The guest's run against romsmith-sim's on the machine it saw: console,
// status, EPROM, the backup and report the disk gives back.
void expectAsTheOracle(const BootdiskRun& guest, const BootdiskRequest& request, int status) {
    ASSERT_EQ(guest.failure, "");
    ASSERT_EQ(guest.extractStatus, 0) << guest.extractErr;
    const BootdiskOracle oracle =
        runBootdiskOracle(oracleMachineText(request.machine, ONE_CARD, guest.extracted + "/pci-config.lspci"),
                          request.startingEprom, request.image, request.options, guest.work);
    ASSERT_EQ(oracle.failure, "");
    EXPECT_EQ(oracle.status, status) << oracle.console;
    EXPECT_EQ(guest.programStatus, oracle.status) << guest.serverErr;
    EXPECT_EQ(withBackupPlacesMasked(guest.serial), withBackupPlacesMasked(oracle.console) + request.lastLine);
    EXPECT_EQ(readText(guest.extracted + "/console.log") + request.lastLine, guest.serial) << "the log on the disk";
    ASSERT_EQ(guest.eprom.size(), 65536u);
    EXPECT_TRUE(guest.eprom == oracle.eprom) << "the EPROMs differ";
    ASSERT_FALSE(oracle.backupPath.empty());
    EXPECT_TRUE(readBytes(guest.extracted + "/backup.bin") == readBytes(oracle.backupPath)) << "the backups differ";
    EXPECT_EQ(runMembers(readText(guest.extracted + "/report.json")), runMembers(oracle.reportJson));
    EXPECT_EQ(deviceNumber(guest.cardReportJson, "01:00.0", "page_loads_cut_short"), "0") << guest.cardReportJson;
}

struct NetbootCase {
    const char* name;
    const char* machine;
    int status;
    const char* programSays;
};

void PrintTo(const NetbootCase& c, std::ostream* out) {
    *out << c.name;
}

const NetbootCase kCases[] = {
    {"Write", QEMU_CARD_MACHINES "/card-and-companion.toml", 0, "OOOOOOOO"},
    // Every write of the disk's record and log through iPXE after a walk with
    // bad pages, each written twice more.
    {"FailingFlashPart", QEMU_CARD_MACHINES "/failing-flash.toml", 1, "Sector not read back correctly"},
};

class NetbootOverIscsi : public ::testing::TestWithParam<NetbootCase> {};

TEST_P(NetbootOverIscsi, TheDisksRunMatchesTheOracle) {
    const NetbootCase& c = GetParam();
    const std::string work = makeTempDir();
    const BootdiskRequest request = networkRequest(work, c.machine, false);
    const std::vector<std::uint8_t> ownBefore = readBytes(request.ownDisk);
    const BootdiskRun guest = runBootdiskGuest(request);
    if (!guest.skipReason.empty()) GTEST_SKIP() << guest.skipReason;
    expectAsTheOracle(guest, request, c.status);
    EXPECT_NE(guest.serial.find(c.programSays), std::string::npos) << guest.serial;
    EXPECT_TRUE(readBytes(request.ownDisk) == ownBefore) << "the PC's own disk was written";
}

INSTANTIATE_TEST_SUITE_P(Cases, NetbootOverIscsi, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<NetbootCase>& info) { return info.param.name; });

// --network: no question and no key; after the run the disk restarts the PC
// (QEMU ends, as -no-reboot makes it). Booted again, the disk sees its
// finished run, writes nothing (neither the card nor itself) and boots on to
// the PC's own disk through the firmware.
TEST(NetbootNetworkMode, RunsOnceThenBootsOnToThePCsOwnDisk) {
    const std::string work = makeTempDir();
    BootdiskRequest request = networkRequest(work, QEMU_CARD_MACHINES "/card-and-companion.toml", true);
    const std::vector<std::uint8_t> ownBefore = readBytes(request.ownDisk);
    const BootdiskRun first = runBootdiskGuest(request);
    if (!first.skipReason.empty()) GTEST_SKIP() << first.skipReason;
    expectAsTheOracle(first, request, 0);
    EXPECT_EQ(first.serial.find("press"), std::string::npos) << "the disk asked for a key:\n" << first.serial;

    BootdiskRequest again = request;
    again.existingDisk = first.work + "/disk.img";
    again.startingEprom = work + "/eprom-after-first.bin";
    fs::copy_file(first.work + "/eprom.bin", again.startingEprom);
    again.lastLine = "romsmith: this disk has run already (exit status 0); nothing is written again; booting on to "
                     "the PC's own disk\n";
    const BootdiskRun second = runBootdiskGuest(again);
    ASSERT_EQ(second.failure, "");
    EXPECT_EQ(second.serial, again.lastLine);
    EXPECT_EQ(second.qemuStatus, OWN_DISK_SIGN * 2 + 1) << "the PC's own disk did not boot: " << second.serverErr;
    EXPECT_TRUE(second.eprom == first.eprom) << "the second boot wrote the card";
    EXPECT_TRUE(readBytes(second.work + "/disk.img") == readBytes(first.work + "/disk.img"))
        << "the second boot wrote the disk";
    EXPECT_TRUE(readBytes(request.ownDisk) == ownBefore) << "the PC's own disk was written";
}

// A target that refuses the disk's writes: iPXE's int 13h reports the
// failed write, no backup can be kept, and nothing is stored into the
// EPROM, as on a read-only drive.
TEST(NetbootSafety, ABackupThatTheTargetRefusesKeepsTheCardAsItWas) {
    const std::string work = makeTempDir();
    BootdiskRequest request = networkRequest(work, QEMU_CARD_MACHINES "/card-and-companion.toml", false);
    request.startingEprom = epromWrittenBySim(SIM_PROGRAM, sampleImage(), request.machine, work + "/start");
    request.options = {"-a"};
    request.readOnlyDisk = true;
    const BootdiskRun guest = runBootdiskGuest(request);
    if (!guest.skipReason.empty()) GTEST_SKIP() << guest.skipReason;
    expectNothingStoredWithoutBackup(guest, readBytes(request.startingEprom));
}

}  // namespace
