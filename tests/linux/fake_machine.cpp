#include "fake_machine.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/linux/linux_host.h"
#include "support/capture.h"

namespace fs = std::filesystem;

FakeMachine::FakeMachine()
    : root(makeTempDir()), memoryPath(root + "/mem"), host({root, memoryPath}), installed_(host) {
    // Readable by everyone, as sysfs is.
    fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    fs::create_directories(root + "/bus/pci/devices");
    fs::create_directories(root + "/kernel/security");
    std::ofstream(memoryPath, std::ios::binary).close();
    fs::resize_file(memoryPath, MEMORY_SIZE);
}

FakeMachine::~FakeMachine() = default;

std::string FakeMachine::functionDirectory(const std::string& name) const {
    return root + "/bus/pci/devices/" + name;
}

void FakeMachine::addFunction(const std::string& name, std::uint16_t vendorId, std::uint16_t deviceId,
                              std::uint32_t classCode, std::size_t configSize) {
    fs::create_directories(functionDirectory(name));
    std::vector<char> bytes(256, 0);
    // IDs and class code go in low byte first at their PCI header offsets: 0x7A7A and 0x0042
    // become 7A 7A 42 00 at 0 to 3, and class 0x030000 becomes 00 00 03 at 9 to 11.
    bytes[0] = static_cast<char>(vendorId);
    bytes[1] = static_cast<char>(vendorId >> 8);
    bytes[2] = static_cast<char>(deviceId);
    bytes[3] = static_cast<char>(deviceId >> 8);
    bytes[9] = static_cast<char>(classCode);
    bytes[10] = static_cast<char>(classCode >> 8);
    bytes[11] = static_cast<char>(classCode >> 16);
    for (std::size_t i = 0x40; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(i);  // a recognisable pattern past the header
    }
    // The 256 bytes are complete in memory and configSize of them reach the file, so configSize
    // must not exceed 256.
    std::ofstream(functionDirectory(name) + "/config", std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(configSize));
}

void FakeMachine::setConfigDword(const std::string& name, std::uint32_t offset, std::uint32_t value) {
    // Opening with in and out together keeps the existing content, so the other registers hold
    // their bytes; out alone would truncate the file.
    std::fstream file(functionDirectory(name) + "/config", std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(offset);
    const char bytes[4] = {static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
                           static_cast<char>(value >> 24)};
    file.write(bytes, 4);
}

void FakeMachine::setResources(const std::string& name,
                               const std::vector<std::pair<std::uint64_t, std::uint64_t>>& ranges) {
    std::ofstream file(functionDirectory(name) + "/resource");
    char line[80];
    for (const auto& [first, last] : ranges) {
        std::snprintf(line, sizeof line, "0x%016llx 0x%016llx 0x%016llx\n", static_cast<unsigned long long>(first),
                      static_cast<unsigned long long>(last), 0x40200ull);
        file << line;
    }
    std::snprintf(line, sizeof line, "0x%016llx 0x%016llx 0x%016llx\n", 0ull, 0ull, 0ull);
    file << line;
}

void FakeMachine::bindDriver(const std::string& name, const std::string& driver) {
    fs::create_directories(root + "/bus/pci/drivers/" + driver);
    fs::create_symlink("../../../bus/pci/drivers/" + driver, functionDirectory(name) + "/driver");
}

void FakeMachine::setLockdown(const std::string& text) {
    std::ofstream(root + "/kernel/security/lockdown") << text;
}

void FakeMachine::removeDevicesDirectory() {
    fs::remove_all(root + "/bus/pci/devices");
}

std::vector<std::uint8_t> FakeMachine::config(const std::string& name) const {
    std::ifstream file(functionDirectory(name) + "/config", std::ios::binary);
    // The size of the result is that of the file: 64 for a function added with configSize 64.
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::vector<std::uint8_t> FakeMachine::memory(std::uint64_t offset, std::size_t count) const {
    std::ifstream file(memoryPath, std::ios::binary);
    file.seekg(static_cast<std::streamoff>(offset));
    // Zero-filled first, so a range past the end of the file still yields count bytes, the missing
    // ones as 0.
    std::vector<char> bytes(count);
    file.read(bytes.data(), static_cast<std::streamsize>(count));
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

RegisterBlock biosCall(std::uint8_t function, std::uint32_t ebx, std::uint32_t ecx, std::uint32_t edx,
                       std::uint32_t esi, std::uint32_t edi) {
    RegisterBlock in{0xB100u | function, ebx, ecx, edx, esi, edi, 0};
    RegisterBlock out{};
    hostPciBiosCall(&in, &out);
    return out;
}

std::uint8_t statusOf(const RegisterBlock& out) {
    return static_cast<std::uint8_t>(out.eax >> 8);
}
