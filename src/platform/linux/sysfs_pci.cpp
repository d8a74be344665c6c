/*
 * Turns PCI locations into paths under the configured sysfs root and does the file work there:
 * listing functions, reading and writing configuration space, and looking up resource ranges and
 * driver links. The root is asked for again whenever a path is built, and no descriptor or result
 * is kept between calls, so each answer reflects the tree at that moment. Failures come back as a
 * ConfigAccess, an empty optional or an empty list.
 */
#include "platform/linux/sysfs_pci.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fstream>

#include "platform/linux/host_settings.h"
#include "platform/linux/safety_checks.h"

namespace linuxhost {

namespace {

std::string devicesDirectory() {
    return hostSettings().sysfsRoot + "/bus/pci/devices";
}

// Parses "0000:BB:DD.F"; functions of other domains are not reachable
// through the PCI BIOS's 16-bit address and are left out.
std::optional<PciLocation> parseDomainZeroName(const char* name) {
    unsigned domain = 0, bus = 0, device = 0, function = 0;
    int consumed = 0;
    // sscanf does not count %n, so a full match returns 4. The name must end where the match did,
    // which rejects trailing text: "0000:03:02.1" is 12 characters, consumed is 12 and name[12] is
    // the terminator.
    if (std::sscanf(name, "%4x:%2x:%2x.%1x%n", &domain, &bus, &device, &function, &consumed) != 4 ||
        name[consumed] != '\0' || domain != 0 || device > 31 || function > 7) {
        return std::nullopt;
    }
    return PciLocation{static_cast<std::uint8_t>(bus), static_cast<std::uint8_t>(device),
                       static_cast<std::uint8_t>(function)};
}

std::string configPath(const PciLocation& location) {
    return functionDirectory(location) + "/config";
}

// Opens the config file; ENOENT means the function is not there.
int openConfig(const PciLocation& location, int flags, ConfigAccess* failure) {
    int fd = ::open(configPath(location).c_str(), flags | O_CLOEXEC);
    if (fd < 0) {
        // Saved at once, before a later call can overwrite errno.
        const int error = errno;
        *failure = error == ENOENT || error == ENOTDIR ? ConfigAccess::noSuchFunction : ConfigAccess::failed;
        // The report speaks of reading, so a refused O_RDWR open is left out; writeBiosConfig asks
        // cardMayBeWritten before it comes here.
        if (flags == O_RDONLY && (error == EACCES || error == EPERM)) {
            reportConfigReadRefused(location, error);
        }
    }
    return fd;
}

}  // namespace

std::uint16_t PciLocation::biosAddress() const {
    // 03:02.1 gives 0x0300 | 0x10 | 0x01 = 0x0311. Nothing is masked, so a device above 31 or a
    // function above 7 would spill into the neighbouring field.
    return static_cast<std::uint16_t>(bus << 8 | device << 3 | function);
}

PciLocation PciLocation::fromBiosAddress(std::uint16_t address) {
    // The inverse of biosAddress: 0x0311 gives bus 3, device 0x62 & 0x1F = 2, function 1.
    return PciLocation{static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>((address >> 3) & 0x1F),
                       static_cast<std::uint8_t>(address & 0x07)};
}

bool PciLocation::sameSlot(const PciLocation& other) const {
    return bus == other.bus && device == other.device;
}

std::string locationName(const PciLocation& location) {
    char name[16];
    // Two-digit lower-case hex, as the kernel names the directories; parseDomainZeroName reads the
    // same form back.
    std::snprintf(name, sizeof name, "0000:%02x:%02x.%x", location.bus, location.device, location.function);
    return name;
}

std::string functionDirectory(const PciLocation& location) {
    return devicesDirectory() + "/" + locationName(location);
}

std::optional<std::vector<PciLocation>> listFunctions() {
    DIR* dir = ::opendir(devicesDirectory().c_str());
    if (dir == nullptr) {
        // Kept apart from an empty list, so that identify can fail instead of reporting a last bus
        // of 0.
        return std::nullopt;
    }
    std::vector<PciLocation> functions;
    while (const dirent* entry = ::readdir(dir)) {
        // The entries "." and ".." fail the parse and drop out here too.
        if (auto location = parseDomainZeroName(entry->d_name)) {
            functions.push_back(*location);
        }
    }
    ::closedir(dir);
    // The kernel lists the directory in no particular order.
    std::sort(functions.begin(), functions.end());
    return functions;
}

bool functionExists(const PciLocation& location) {
    // F_OK asks only whether the file is there, not whether this process may read it.
    return ::access(configPath(location).c_str(), F_OK) == 0;
}

ConfigAccess readConfig(const PciLocation& location, std::uint32_t offset, std::uint32_t width,
                        std::uint32_t* value) {
    ConfigAccess outcome = ConfigAccess::done;
    int fd = openConfig(location, O_RDONLY, &outcome);
    if (fd < 0) {
        return outcome;
    }
    unsigned char bytes[4] = {};
    ssize_t got = ::pread(fd, bytes, width, offset);
    ::close(fd);
    // A short read is a failure, as when the kernel shows an unprivileged reader only the start of
    // the space; *value is then left as it was.
    if (got != static_cast<ssize_t>(width)) {
        return ConfigAccess::failed;
    }
    std::uint32_t result = 0;
    for (std::uint32_t i = 0; i < width; ++i) {
        // The lowest address holds the lowest byte: 86 80 read with width 2 gives 0x8086, on a
        // host of any byte order.
        result |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
    }
    *value = result;
    return ConfigAccess::done;
}

ConfigAccess writeConfig(const PciLocation& location, std::uint32_t offset, std::uint32_t width,
                         std::uint32_t value) {
    ConfigAccess outcome = ConfigAccess::done;
    int fd = openConfig(location, O_RDWR, &outcome);
    if (fd < 0) {
        return outcome;
    }
    unsigned char bytes[4];
    for (std::uint32_t i = 0; i < width; ++i) {
        // The reverse of readConfig: 0x1234 with width 2 becomes 34 12, and bits above the width
        // are dropped. The buffer holds 4 bytes, so width must not exceed 4.
        bytes[i] = static_cast<unsigned char>(value >> (8 * i));
    }
    ssize_t put = ::pwrite(fd, bytes, width, offset);
    ::close(fd);
    return put == static_cast<ssize_t>(width) ? ConfigAccess::done : ConfigAccess::failed;
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> functionResources(const PciLocation& location) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> resources;
    std::ifstream file(functionDirectory(location) + "/resource");
    unsigned long long first = 0, last = 0, flags = 0;
    // Each line holds first, last and flags in hex. The flags are read only to move on to the next
    // line; a file that cannot be opened gives an empty list.
    while (file >> std::hex >> first >> last >> flags) {
        // Unused entries are all zeros and would otherwise claim address 0.
        if (last > first) {
            resources.emplace_back(first, last);
        }
    }
    return resources;
}

std::optional<std::string> boundDriver(const PciLocation& location) {
    char target[PATH_MAX];
    // readlink writes no terminator, so the string below is built from the returned length.
    // Without a bound driver there is no link and the call returns -1.
    ssize_t length = ::readlink((functionDirectory(location) + "/driver").c_str(), target, sizeof target - 1);
    if (length <= 0) {
        return std::nullopt;
    }
    std::string link(target, static_cast<std::size_t>(length));
    // "../../../bus/pci/drivers/vfio-pci" gives "vfio-pci". With no slash, npos + 1 wraps to 0 and
    // the whole link is returned.
    return link.substr(link.find_last_of('/') + 1);
}

}  // namespace linuxhost
