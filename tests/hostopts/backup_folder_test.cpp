// The backup folder: names, refusals, never overwriting, and which backup
// gives back a board's identity.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "hostopts/backup_folder.h"
#include "hostopts/bios_summary.h"
#include "image/image_file.h"
#include "image/image_layout.h"
#include "support/capture.h"

namespace {

namespace fs = std::filesystem;
using namespace hostopts;

// Slot, vendor ID and device ID. The device ID equals the default of soundEprom, so a change to
// one needs the same change to the other.
const BackupCard kCard{"01:00.0", 0x7A7A, 0x0042};
constexpr std::time_t kNoon = 1798113600;  // 2026-12-24 12:00:00 UTC

// A whole EPROM holding a sound BIOS with the given memory clock, made for
// the chip with `deviceId` (the card's own by default).
std::vector<std::uint8_t> soundEprom(std::uint8_t memoryClock, std::uint16_t deviceId = 0x0042) {
    // The span under the checksum is zeroed and the rest stays 0xFF, as in an erased part.
    std::vector<std::uint8_t> eprom(EPROM_BYTES, 0xFF);
    std::fill(eprom.begin(), eprom.begin() + CHECKSUM_SPAN, 0);
    eprom[0] = 0x55;
    eprom[1] = 0xAA;
    eprom[IMAGE_MEMORY_CLOCK_OFFSET] = memoryClock;
    eprom[IMAGE_PCI_VENDOR_OFFSET] = 0x7A;
    eprom[IMAGE_PCI_VENDOR_OFFSET + 1] = 0x7A;
    // The device ID is stored low byte first: 0x0044 becomes 0x44, 0x00.
    eprom[IMAGE_PCI_DEVICE_OFFSET] = static_cast<std::uint8_t>(deviceId);
    eprom[IMAGE_PCI_DEVICE_OFFSET + 1] = static_cast<std::uint8_t>(deviceId >> 8);
    // Has to come last, because the checksum covers the bytes set above; a byte changed in the
    // span afterwards makes the image unsound.
    eprom[IMAGE_CHECKSUM_OFFSET] = checksumByteFor(eprom.data(), CHECKSUM_SPAN);
    return eprom;
}

// Goes around writeBackup, so a test can choose any name and any contents, bad ones included. The
// mode of a new file follows the process's umask; a test that needs another one sets it with
// chmod.
void put(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// Gives an empty vector if the file cannot be opened.
std::vector<std::uint8_t> readBytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(BackupFolder, NamesCarryTheSlotTheIdsAndTheUtcTime) {
    // The colon of the slot becomes a dash, and both IDs are written as four lower-case
    // hexadecimal digits.
    EXPECT_EQ(backupFileName(kCard, kNoon), "01-00.0_7a7a-0042_20261224T120000Z.rom");
    // The number goes before the extension, and without it no suffix is written.
    EXPECT_EQ(backupFileName(kCard, kNoon, 2), "01-00.0_7a7a-0042_20261224T120000Z-2.rom");
    EXPECT_EQ(backupFileName({"0a:1f.7", 0x1B6E, 0x7A42}, 0), "0a-1f.7_1b6e-7a42_19700101T000000Z.rom");
}

TEST(BackupFolder, IsMadeWithModeSevenHundredIncludingItsParents) {
    // None of the four levels below the temporary folder exists yet, so the call has to make them
    // all.
    const std::string folder = makeTempDir() + "/var/lib/romsmith/backups";
    std::string error;
    ASSERT_TRUE(prepareBackupFolder(folder, error)) << error;
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    // The mask 07777 also takes in the set-user-ID, set-group-ID and sticky bits, which must be
    // clear.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_TRUE(prepareBackupFolder(folder, error)) << "an existing folder is used as it is";
}

TEST(BackupFolder, RefusesWhatIsNoPrivateFolder) {
    const std::string dir = makeTempDir();
    put(dir + "/file", {1});
    fs::create_directory(dir + "/shared");
    // Mode 0770: write access for the group alone is enough for a refusal, without any for the
    // rest of the users.
    fs::permissions(dir + "/shared", fs::perms::owner_all | fs::perms::group_all);
    fs::create_directory(dir + "/open");
    fs::permissions(dir + "/open", fs::perms::all);
    const struct {
        std::string folder;
        std::string error;
    } cases[] = {
        {dir + "/file", "it is not a directory"},
        {dir + "/file/backups", "cannot create " + dir + "/file/backups"},
        {dir + "/shared", "other users may write to it"},
        {dir + "/open", "other users may write to it"},
        {"", "no folder named"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        std::string error;
        EXPECT_FALSE(prepareBackupFolder(c.folder, error));
        // Compares the start of the message only, so a row need not spell out what may follow,
        // such as the system's reason for a failed creation.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
}

TEST(BackupFolder, ASecondBackupInTheSameSecondGetsANewNameAndNothingIsOverwritten) {
    const std::string folder = makeTempDir();
    std::string error;
    // Both calls use the same card and the same second, so they ask for the same name and the
    // second has to fall back to the suffix "-1".
    auto first = writeBackup(folder, kCard, soundEprom(83), kNoon, error);
    auto second = writeBackup(folder, kCard, soundEprom(90), kNoon, error);
    ASSERT_TRUE(first && second) << error;
    EXPECT_EQ(fs::path(*first).filename(), "01-00.0_7a7a-0042_20261224T120000Z.rom");
    EXPECT_EQ(fs::path(*second).filename(), "01-00.0_7a7a-0042_20261224T120000Z-1.rom");
    // The two stamps are equal, so the suffix has to decide which is newer. Asking an hour later
    // keeps both out of the future.
    auto newest = newestSoundBackup(folder, kCard, kNoon + 3600);
    ASSERT_TRUE(newest);
    EXPECT_EQ(newest->path, *second) << "the later of the two in one second is the newer";
    EXPECT_EQ(summariseBios(readBytesOf(*first)).memoryClockMhz, 83) << "the first is kept as written";
    struct stat info {};
    ASSERT_EQ(::stat(first->c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// Every image has a memory clock of its own, so the 83 checked at the end shows whose contents
// were returned as well as whose name.
TEST(BackupFolder, TheNewestSoundBackupOfTheSameCardGivesTheIdentity) {
    const std::string folder = makeTempDir();
    std::vector<std::uint8_t> damaged = soundEprom(70);
    damaged[100] ^= 0xFF;  // the checksum no longer holds
    put(folder + "/" + backupFileName(kCard, kNoon - 60), soundEprom(83));
    put(folder + "/" + backupFileName(kCard, kNoon - 3600), soundEprom(75));      // older
    put(folder + "/" + backupFileName(kCard, kNoon), damaged);                    // newest, fails the checks
    put(folder + "/" + backupFileName({"02:00.0", 0x7A7A, 0x0042}, kNoon), soundEprom(99));  // another slot
    put(folder + "/" + backupFileName({"01:00.0", 0x7A7A, 0x0044}, kNoon), soundEprom(98));  // another chip
    // Its stamp is the latest of those that carry one, so a search that went by time without
    // checking the size would choose it.
    std::vector<std::uint8_t> shortCopy = soundEprom(97);
    shortCopy.resize(0x8000);
    put(folder + "/" + backupFileName(kCard, kNoon + 60), shortCopy);             // not a whole EPROM
    put(folder + "/01-00.0_7a7a-0042_latest.rom", soundEprom(96));                // no time in its name
    // The time asked about lies after every stamp used here, so no file is passed over for being
    // in the future.
    auto found = newestSoundBackup(folder, kCard, kNoon + 3600);
    ASSERT_TRUE(found);
    EXPECT_EQ(fs::path(found->path).filename(), backupFileName(kCard, kNoon - 60));
    EXPECT_EQ(summariseBios(found->eprom).memoryClockMhz, 83);
}

TEST(BackupFolder, NoFolderOrNoSoundBackupGivesNothing) {
    // A folder that does not exist is an ordinary case with no result, as on a first run before
    // any backup was made.
    EXPECT_FALSE(newestSoundBackup(makeTempDir() + "/none", kCard, kNoon));
    const std::string folder = makeTempDir();
    // The name is right for the card and the time, but the contents are those of a blank part,
    // without even the 0x55 0xAA signature.
    put(folder + "/" + backupFileName(kCard, kNoon), std::vector<std::uint8_t>(EPROM_BYTES, 0xFF));
    EXPECT_FALSE(newestSoundBackup(folder, kCard, kNoon + 3600));
}

// Only a file that nobody else could have put there sets the board's identity:
// a BIOS for another chip named for this card, a name stamped in the future,
// a file of another user and a folder that others may write are passed over.
TEST(BackupFolder, OnlyATrustedBackupOfTheCardsOwnChipFromThePastCounts) {
    const std::string folder = makeTempDir();
    // The oldest of the four is the one expected: each newer file breaks exactly one rule, so
    // dropping any of the checks would change the result.
    put(folder + "/" + backupFileName(kCard, kNoon - 3600), soundEprom(83));
    put(folder + "/" + backupFileName(kCard, kNoon - 60), soundEprom(98, 0x0044));   // another chip's BIOS
    // Ahead of the time asked about, which is kNoon itself in this test and not an hour later as
    // in the others.
    put(folder + "/" + backupFileName(kCard, kNoon + 86400), soundEprom(97));        // tomorrow
    const std::string others = folder + "/" + backupFileName(kCard, kNoon - 1);
    put(others, soundEprom(96));
    chmod(others.c_str(), 0666);                                                     // anyone may write it
    std::string untrusted;
    auto found = newestSoundBackup(folder, kCard, kNoon, &untrusted);
    ASSERT_TRUE(found);
    EXPECT_EQ(fs::path(found->path).filename(), backupFileName(kCard, kNoon - 3600));
    // A single file that is passed over leaves the text empty; the text is for a folder that
    // cannot be used at all.
    EXPECT_EQ(untrusted, "");

    // Only the folder's mode changes. The backup found a moment ago no longer counts, since
    // whoever may write to the folder could have replaced it.
    chmod(folder.c_str(), 0777);
    EXPECT_FALSE(newestSoundBackup(folder, kCard, kNoon, &untrusted));
    EXPECT_EQ(untrusted, "other users may write to it; give it to the user running romsmith with mode 0700");
}

// A name whose time is no moment at all would sort after every true one: it
// is no backup's name. The last second of a leap year's February is one.
TEST(BackupFolder, ANameStampedWithNoTrueMomentIsPassedOver) {
    const std::string folder = makeTempDir();
    put(folder + "/" + backupFileName(kCard, kNoon - 3600), soundEprom(83));
    const std::string prefix = folder + "/01-00.0_7a7a-0042_";
    for (const char* stamp : {"20261399T999999Z", "20261224T246000Z", "20261224T115960Z", "20260230T000000Z",
                              "20251131T000000Z", "20261200T000000Z", "20261224T1159ZZZ"}) {
        put(prefix + stamp + ".rom", soundEprom(99));
    }
    // A month later, when "20261399" sorts before the clock's own stamp.
    auto found = newestSoundBackup(folder, kCard, kNoon + 30 * 86400);
    ASSERT_TRUE(found);
    EXPECT_EQ(fs::path(found->path).filename(), backupFileName(kCard, kNoon - 3600));
    put(prefix + "20240229T235959Z.rom", soundEprom(84));
    put(prefix + "20251231T235959Z-3.rom", soundEprom(85));
    EXPECT_EQ(fs::path(newestSoundBackup(folder, kCard, kNoon)->path).filename(),
              backupFileName(kCard, kNoon - 3600));
    EXPECT_EQ(newestSoundBackup(folder, kCard, 1767225600)->path, prefix + "20251231T235959Z-3.rom")
        << "2026-01-01 00:00: true moments still count";
}

// Whoever may rename what a folder above the backups holds could put a
// folder of his own in their place: such a folder is no more trusted than
// one that others may write. The sticky bit (as on /tmp) keeps them out.
TEST(BackupFolder, AFolderAboveThatOthersMayWriteIsNotTrusted) {
    const std::string dir = makeTempDir();
    const std::string backups = dir + "/shared/romsmith/backups";
    fs::create_directories(backups);
    fs::permissions(dir + "/shared/romsmith", fs::perms::owner_all);
    fs::permissions(backups, fs::perms::owner_all);
    put(backups + "/" + backupFileName(kCard, kNoon - 60), soundEprom(83));
    const struct {
        fs::perms shared;
        bool trusted;
    } cases[] = {
        {fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec, true},
        {fs::perms::owner_all | fs::perms::group_all, false},
        {fs::perms::all, false},
        {fs::perms::all | fs::perms::sticky_bit, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.shared));
        fs::permissions(dir + "/shared", c.shared);
        std::string untrusted;
        EXPECT_EQ(newestSoundBackup(backups, kCard, kNoon, &untrusted).has_value(), c.trusted);
        std::string error;
        EXPECT_EQ(prepareBackupFolder(backups, error), c.trusted);
        const std::string problem = "other users may write to " + fs::canonical(dir).string() +
                                    "/shared, which holds it, and could put another folder in its place; let only "
                                    "its owner write there (or set its sticky bit)";
        EXPECT_EQ(untrusted, c.trusted ? "" : problem);
        EXPECT_EQ(backupFolderProblem(backups), c.trusted ? "" : problem);
        EXPECT_EQ(backupFolderProblem(backups + "/new"), c.trusted ? "" : problem);
    }
}

}  // namespace

namespace {

// A named --backup-dir is made at the backup only in a folder that is there,
// so that a mistyped parent is an error instead of a tree of its own; the
// program's own folder is made with its parents, named or not, as a fresh
// system has no /var/lib/romsmith.
TEST(BackupFolder, OnlyTheProgramsOwnFolderIsMadeWithItsParents) {
    const std::string dir = makeTempDir();
    EXPECT_EQ(backupFolderProblem(dir + "/backups"), "");
    EXPECT_EQ(backupFolderProblem(dir + "/mnt/usbstik/backups"),
              dir + "/mnt/usbstik is not there (make it first, or name a folder that is)");
    EXPECT_FALSE(fs::exists(dir + "/backups")) << "nothing is made by the check";
    EXPECT_EQ(backupFolderProblem(DEFAULT_BACKUP_FOLDER).find("is not there"), std::string::npos)
        << backupFolderProblem(DEFAULT_BACKUP_FOLDER);
}

}  // namespace
