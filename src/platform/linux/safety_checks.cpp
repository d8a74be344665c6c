#include "platform/linux/safety_checks.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>

#include "platform/linux/host_settings.h"

namespace linuxhost {

namespace {

// Verdicts by slot (bus * 32 + device); ANY_ADDRESS for memory no function claims.
constexpr int ANY_ADDRESS = -1;

std::map<int, bool>& verdicts() {
    static std::map<int, bool> decided;
    return decided;
}

int slotKey(const PciLocation& location) {
    return location.bus * 32 + location.device;
}

// The lockdown mode in force ("integrity", "confidentiality"), or nothing
// when the kernel is not locked down or offers no lockdown file.
std::optional<std::string> lockdownMode() {
    std::ifstream file(hostSettings().sysfsRoot + "/kernel/security/lockdown");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::size_t open = text.find('[');
    std::size_t close = text.find(']', open);
    if (open == std::string::npos || close == std::string::npos) {
        return std::nullopt;
    }
    std::string mode = text.substr(open + 1, close - open - 1);
    if (mode == "none") {
        return std::nullopt;
    }
    return mode;
}

std::string formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::string formatted(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    va_list again;
    va_copy(again, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

// Root and lockdown, which hold for the whole machine; `subject` names the
// card. The refusal's text, or nothing.
std::optional<std::string> machineRefusal(const std::string& subject) {
    if (::geteuid() != 0) {
        return formatted("%s: not running as root; run romsmith as root (for example with sudo) to flash this "
                         "card", subject.c_str());
    }
    if (auto mode = lockdownMode()) {
        return formatted("%s: the kernel is locked down (%s) and refuses PCI configuration writes and %s; boot "
                         "it with lockdown off (Secure Boot disabled) to flash this card",
                         subject.c_str(), mode->c_str(), hostSettings().memoryDevicePath.c_str());
    }
    return std::nullopt;
}

// No kernel driver may hold any function of the card's slot.
std::optional<std::string> slotRefusal(const PciLocation& location) {
    for (std::uint8_t function = 0; function < 8; ++function) {
        PciLocation sibling{location.bus, location.device, function};
        auto driver = boundDriver(sibling);
        if (!driver) {
            continue;
        }
        const std::string name = locationName(sibling);
        return formatted("%s: the kernel driver %s is bound to this card; unbind it first with 'echo %s > "
                         "%s/bus/pci/drivers/%s/unbind'", name.c_str(), driver->c_str(), name.c_str(),
                         hostSettings().sysfsRoot.c_str(), driver->c_str());
    }
    return std::nullopt;
}

// Prints a refusal as the host's own line; true when there was none.
bool allowedUnlessRefused(const std::optional<std::string>& refusal) {
    if (refusal) {
        std::fprintf(stderr, "romsmith: %s\n", refusal->c_str());
    }
    return !refusal;
}

// The function whose assigned resources hold `physicalBase`.
std::optional<PciLocation> ownerOf(std::uint32_t physicalBase) {
    for (const PciLocation& location : listFunctions().value_or(std::vector<PciLocation>{})) {
        for (const auto& [first, last] : functionResources(location)) {
            if (physicalBase >= first && physicalBase <= last) {
                return location;
            }
        }
    }
    return std::nullopt;
}

std::string addressSubject(std::uint32_t physicalBase) {
    char text[48];
    std::snprintf(text, sizeof text, "physical memory at 0x%08x", physicalBase);
    return text;
}

}  // namespace

void forgetSafetyVerdicts() {
    verdicts().clear();
}

std::optional<std::string> writeRefusal(const PciLocation& location) {
    if (auto refusal = machineRefusal(locationName(location))) {
        return refusal;
    }
    return slotRefusal(location);
}

bool cardMayBeWritten(const PciLocation& location) {
    auto [entry, isNew] = verdicts().try_emplace(slotKey(location), false);
    if (isNew) {
        entry->second = allowedUnlessRefused(writeRefusal(location));
    }
    return entry->second;
}

bool rangeMayBeMapped(std::uint32_t physicalBase) {
    if (auto owner = ownerOf(physicalBase)) {
        return cardMayBeWritten(*owner);
    }
    auto [entry, isNew] = verdicts().try_emplace(ANY_ADDRESS, false);
    if (isNew) {
        entry->second = allowedUnlessRefused(machineRefusal(addressSubject(physicalBase)));
    }
    return entry->second;
}

void reportMemoryDeviceRefusal(bool opening, int error, std::uint32_t physicalBase, std::uint32_t size) {
    auto owner = ownerOf(physicalBase);
    const std::string subject = owner ? locationName(*owner) : addressSubject(physicalBase);
    const char* device = hostSettings().memoryDevicePath.c_str();
    const unsigned last = static_cast<unsigned>(physicalBase + (size - 1));
    if (opening && (error == EPERM || error == EACCES)) {
        std::fprintf(stderr, "romsmith: %s: opening %s was refused (%s); run as root on a kernel that is not "
                     "locked down to flash this card\n", subject.c_str(), device, error == EPERM ? "EPERM" : "EACCES");
    } else if (!opening && error == EPERM) {
        std::fprintf(stderr, "romsmith: %s: %s refused to map 0x%08x-0x%08x (EPERM): a driver claims the range "
                     "or the kernel needs iomem=relaxed; unbind the driver or boot with iomem=relaxed\n",
                     subject.c_str(), device, physicalBase, last);
    } else if (!opening && error == EAGAIN) {
        std::fprintf(stderr, "romsmith: %s: %s refused to map 0x%08x-0x%08x (EAGAIN): the range is already "
                     "mapped with another caching type; unbind the driver that maps it (a framebuffer) and "
                     "try again\n", subject.c_str(), device, physicalBase, last);
    }
}

}  // namespace linuxhost
