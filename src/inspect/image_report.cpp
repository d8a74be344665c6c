#include "inspect/image_report.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <utility>

#include "card/chip_table.h"
#include "common/message_sink.h"
#include "files/path_checks.h"
#include "image/image_file.h"
#include "image/image_layout.h"
#include "image/personalise.h"

namespace {

// An expansion ROM is at most 16 MB; of a longer file only that much is read.
constexpr std::size_t READ_LIMIT = 16u << 20;

// The start of a file the program refuses as too big, for the report only.
std::vector<std::uint8_t> readFileStart(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes(READ_LIMIT);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

// The file's size when it is longer than the program takes, else 0.
std::uintmax_t sizeBeyondTheProgramsLimit(const std::string& path) {
    std::error_code error;
    auto size = std::filesystem::file_size(path, error);
    return !error && size > static_cast<std::uintmax_t>(IMAGE_MAX_LENGTH) ? size : 0;
}

}  // namespace

PciRomChecksum pciRomChecksum(const std::uint8_t* bytes, std::int32_t length) {
    PciRomChecksum rule{};
    rule.lengthUnits = bytes[ROM_HEADER_LENGTH_OFFSET];
    rule.length = rule.lengthUnits * ROM_LENGTH_UNIT;
    if (rule.length == 0) {
        rule.state = PciRomRule::NoLength;
    } else if (rule.length > length) {
        rule.state = PciRomRule::FileShorter;
    } else {
        // checksumByteFor is byte 6 minus the sum, so the sum is byte 6 minus it.
        rule.sum = static_cast<std::uint8_t>(bytes[IMAGE_CHECKSUM_OFFSET] - checksumByteFor(bytes, rule.length));
        rule.state = rule.sum == 0 ? PciRomRule::Holds : PciRomRule::Fails;
    }
    return rule;
}

const char* supportedChipName(const std::uint8_t* image) {
    // The cards romsmith finds are the chip table's rows but the companion's;
    // it writes an image without -& on the card whose IDs it carries.
    for (const ChipEntry* row = ChipTable; row->deviceId != 0; ++row) {
        if (row->deviceId != COMPANION_DEVICE_ID && imageMatchesCard(image, row->vendorId, row->deviceId)) {
            return row->displayName;
        }
    }
    return nullptr;
}

ImageReport describeImage(std::vector<std::uint8_t> bytes, std::int64_t length, LoadState load) {
    // Lookups stay within the bytes that were read; the zeros behind them are
    // what the program's buffer holds and count for its checksum only.
    const std::int32_t available =
        static_cast<std::int32_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(length), bytes.size()));
    // An entry's target is within 64 KB: a longer file holds every one.
    const std::int32_t entryLength = static_cast<std::int32_t>(std::min<std::int64_t>(length, INT32_MAX));
    if (bytes.size() < static_cast<std::size_t>(IMAGE_MAX_LENGTH)) bytes.resize(IMAGE_MAX_LENGTH, 0);
    ImageReport r{};
    r.load = load;
    r.length = length;
    const std::uint8_t* b = bytes.data();
    r.signature = hasRomSignature(b);
    r.checksumByte = b[IMAGE_CHECKSUM_OFFSET];
    r.neededChecksumByte = checksumByteFor(b, CHECKSUM_SPAN);
    // An empty file has no byte 6: the zeros of the buffer add up to 0, but
    // nothing of the file does.
    r.checksumPasses = length > 0 && r.neededChecksumByte == r.checksumByte;
    r.passes = load == LoadState::Loaded && length > 0 && checkImage(b) == IMAGE_VALID;
    r.pciRom = pciRomChecksum(b, available);
    r.versionMajor = b[IMAGE_VERSION_MAJOR_OFFSET];
    r.versionMinor = b[IMAGE_VERSION_MINOR_OFFSET];
    r.memoryClock = b[IMAGE_MEMORY_CLOCK_OFFSET];
    r.subsystemVendorId = imageWord(b, IMAGE_SUBSYSTEM_VENDOR_OFFSET);
    r.subsystemBoardId = imageWord(b, IMAGE_SUBSYSTEM_BOARD_OFFSET);
    r.pciVendorId = imageWord(b, IMAGE_PCI_VENDOR_OFFSET);
    r.pciDeviceId = imageWord(b, IMAGE_PCI_DEVICE_OFFSET);
    r.chipName = supportedChipName(b);
    r.pcir = findPciDataStructure(b, available);
    r.pcirAgreesWithFixedIds = r.pcir.state == PcirState::Found && r.pcir.vendorId == r.pciVendorId &&
                               r.pcir.deviceId == r.pciDeviceId;
    r.pcirLengthAgreesWithHeader = r.pcir.state == PcirState::Found && r.pcir.imageLengthUnits == r.pciRom.lengthUnits;
    r.entry = decodeEntry(b, entryLength);
    r.verdictPasses = r.passes && r.entry.inside && r.chipName != nullptr;
    r.bytes = std::move(bytes);
    return r;
}

ImageReport inspectImageFile(MessageSink& messages, const std::string& path) {
    ImageReport unreadable{};
    unreadable.path = path;
    unreadable.load = LoadState::Unreadable;
    const std::string waits = files::waitingInputProblem(path);
    if (!waits.empty()) {
        messages.err("romsmith-image: cannot read '%s': %s\n", path.c_str(), waits.c_str());
        return unreadable;
    }
    std::vector<std::uint8_t> bytes(IMAGE_MAX_LENGTH, 0);
    std::int64_t length = loadImageFile(messages, path.c_str(), bytes.data());
    LoadState load = LoadState::Loaded;
    if (length < 0) {
        std::uintmax_t size = sizeBeyondTheProgramsLimit(path);
        if (size == 0) return unreadable;
        bytes = readFileStart(path);
        length = static_cast<std::int64_t>(std::min<std::uintmax_t>(size, INT64_MAX));
        load = LoadState::TooBig;
    }
    ImageReport report = describeImage(std::move(bytes), length, load);
    report.path = path;
    return report;
}
