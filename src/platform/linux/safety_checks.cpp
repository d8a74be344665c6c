#include "platform/linux/safety_checks.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/message_sink.h"
#include "platform/linux/host_settings.h"

namespace linuxhost {

namespace {

// Verdicts by slot (bus * 32 + device); ANY_ADDRESS for memory no function claims.
constexpr int ANY_ADDRESS = -1;

std::map<int, bool>& verdicts() {
    return installedHost().verdicts;
}

bool& configReadRefusalReported() {
    return installedHost().configReadRefusalReported;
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

// Root and lockdown, which hold for the whole machine; `subject` names the
// card. The refusal's text (without "romsmith: "), or nothing.
std::optional<std::string> machineRefusal(const std::string& subject) {
    if (::geteuid() != 0) {
        return subject + ": not running as root; run romsmith as root (for example with sudo) to flash this card";
    }
    if (auto mode = lockdownMode()) {
        return subject + ": the kernel is locked down (" + *mode + ") and refuses PCI configuration writes and " +
               hostSettings().memoryDevicePath + "; boot it with lockdown off (Secure Boot disabled) to flash this card";
    }
    return std::nullopt;
}

// No kernel driver may hold any function of the slot. `mapped`, when given,
// is the physical address whose mapping asks: the slot is then named as the
// one whose resources hold it, which need not be the card's own.
std::optional<std::string> slotRefusal(const PciLocation& location, const std::string* mapped) {
    for (std::uint8_t function = 0; function < 8; ++function) {
        PciLocation sibling{location.bus, location.device, function};
        auto driver = boundDriver(sibling);
        if (!driver) {
            continue;
        }
        const std::string name = locationName(sibling);
        const std::string unbind = "unbind it first with 'echo " + name + " > " + hostSettings().sysfsRoot +
                                   "/bus/pci/drivers/" + *driver + "/unbind'";
        if (mapped == nullptr) {
            return name + ": the kernel driver " + *driver + " is bound to this card; " + unbind;
        }
        return *mapped + ": the kernel driver " + *driver + " is bound to " + name +
               ", whose resources hold this address; " + unbind;
    }
    return std::nullopt;
}

// Prints a refusal as the host's own line; true when there was none.
bool allowedUnlessRefused(const std::optional<std::string>& refusal) {
    MessageSink& messages = messagesOr(installedHost().messages);
    if (refusal) {
        messages.err("romsmith: %s\n", refusal->c_str());
    }
    return !refusal;
}

// Every function whose assigned resources hold `physicalBase`: the card's,
// and any other device whose range overlaps it.
std::vector<PciLocation> ownersOf(std::uint32_t physicalBase) {
    std::vector<PciLocation> owners;
    for (const PciLocation& location : listFunctions().value_or(std::vector<PciLocation>{})) {
        for (const auto& [first, last] : functionResources(location)) {
            if (physicalBase >= first && physicalBase <= last) {
                owners.push_back(location);
                break;
            }
        }
    }
    return owners;
}

std::string addressSubject(std::uint32_t physicalBase) {
    char text[48];
    std::snprintf(text, sizeof text, "physical memory at 0x%08x", physicalBase);
    return text;
}

// The verdict for the slot, decided (and a refusal printed) once.
bool slotVerdict(const PciLocation& location, const std::string* mapped) {
    auto [entry, isNew] = verdicts().try_emplace(slotKey(location), false);
    if (isNew) {
        auto refusal = machineRefusal(mapped != nullptr ? *mapped : locationName(location));
        entry->second = allowedUnlessRefused(refusal ? refusal : slotRefusal(location, mapped));
    }
    return entry->second;
}

}  // namespace

void reportConfigReadRefused(const PciLocation& location, int error) {
    MessageSink& messages = messagesOr(installedHost().messages);
    if (configReadRefusalReported()) {
        return;
    }
    configReadRefusalReported() = true;
    messages.err("romsmith: %s: reading its PCI configuration was refused (%s); reading the configuration "
                 "of PCI devices needs root: run romsmith as root (for example with sudo)\n",
                 locationName(location).c_str(), error == EPERM ? "EPERM" : "EACCES");
}

std::optional<std::string> writeRefusal(const PciLocation& location) {
    if (auto refusal = machineRefusal(locationName(location))) {
        return refusal;
    }
    return slotRefusal(location, nullptr);
}

bool cardMayBeWritten(const PciLocation& location) {
    return slotVerdict(location, nullptr);
}

bool rangeMayBeMapped(std::uint32_t physicalBase) {
    const std::vector<PciLocation> owners = ownersOf(physicalBase);
    const std::string subject = addressSubject(physicalBase);
    if (!owners.empty()) {
        return std::all_of(owners.begin(), owners.end(),
                           [&](const PciLocation& owner) { return slotVerdict(owner, &subject); });
    }
    auto [entry, isNew] = verdicts().try_emplace(ANY_ADDRESS, false);
    if (isNew) {
        entry->second = allowedUnlessRefused(machineRefusal(subject));
    }
    return entry->second;
}

void reportMemoryDeviceRefusal(bool opening, int error, std::uint32_t physicalBase, std::uint32_t size) {
    MessageSink& messages = messagesOr(installedHost().messages);
    const std::vector<PciLocation> owners = ownersOf(physicalBase);
    // Overlapping ranges name no single device: the address stands for them.
    const std::string subject = owners.size() == 1 ? locationName(owners.front()) : addressSubject(physicalBase);
    const char* device = hostSettings().memoryDevicePath.c_str();
    const unsigned last = static_cast<unsigned>(physicalBase + (size - 1));
    if (opening && (error == EPERM || error == EACCES)) {
        messages.err("romsmith: %s: opening %s was refused (%s); run as root on a kernel that is not "
                     "locked down to flash this card\n", subject.c_str(), device, error == EPERM ? "EPERM" : "EACCES");
    } else if (!opening && error == EPERM) {
        messages.err("romsmith: %s: %s refused to map 0x%08x-0x%08x (EPERM): a driver claims the range "
                     "or the kernel needs iomem=relaxed; unbind the driver or boot with iomem=relaxed\n",
                     subject.c_str(), device, physicalBase, last);
    } else if (!opening && error == EAGAIN) {
        messages.err("romsmith: %s: %s refused to map 0x%08x-0x%08x (EAGAIN): the range is already "
                     "mapped with another caching type; unbind the driver that maps it (a framebuffer) and "
                     "try again\n", subject.c_str(), device, physicalBase, last);
    }
}

}  // namespace linuxhost
