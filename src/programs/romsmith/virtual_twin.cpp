/*
 * Copies the bus of a real card into a directory from which romsmith-sim can build a virtual PC:
 * one lspci-style dump for each function found, the EPROM as eprom.bin, and machine.toml, which
 * names the others by file name. writeVirtualTwin first captures the configuration spaces, then
 * reads the EPROM, and touches the directory only once that read has succeeded. machine.toml is
 * written last, after the files it refers to.
 */
#include "programs/romsmith/virtual_twin.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "card/chip_table.h"
#include "common/message_sink.h"
#include "hostopts/eprom_save.h"
#include "files/whole_file.h"

namespace linuxhost {

namespace {

// Each configuration vector holds exactly this many bytes; configWord and lspciDumpText index into
// it without a check.
constexpr std::uint32_t CONFIG_SPACE_SIZE = 256;

// The kind is copied as it stands into machine.toml and points to a string literal, so nothing
// owns or frees it.
struct TwinFunction {
    PciLocation location;
    std::vector<std::uint8_t> config;
    const char* kind;
};

// Configuration space is little-endian: bytes 0x34 0x12 at the offset give 0x1234. Both offset and
// offset + 1 must lie inside the vector.
std::uint16_t configWord(const std::vector<std::uint8_t>& config, std::size_t offset) {
    return static_cast<std::uint16_t>(config[offset] | (config[offset + 1] << 8));
}

// Both the writer of the dumps and machineText take the name from here, so the reference and the
// file agree. Bus 1, device 0, function 0 gives 01-00.0.lspci.
std::string dumpFileName(const PciLocation& location) {
    char name[32];
    std::snprintf(name, sizeof name, "%02x-%02x.%x.lspci", location.bus, location.device, location.function);
    return name;
}

std::string slotName(const PciLocation& location) {
    return hostopts::slotText(location.biosAddress());
}

// Every function of the card's bus, as found before the card was read; the
// card and the companion chip in its slot are marked.
std::vector<TwinFunction> functionsOfBus(const PciLocation& card) {
    std::vector<TwinFunction> functions;
    for (const PciLocation& location : listFunctions().value_or(std::vector<PciLocation>{})) {
        if (location.bus != card.bus) continue;
        TwinFunction function{location, readConfigSpace(location), "plain"};
        if (location == card) {
            // Both IDs and the slot must match: the same chip in another slot of this bus stays
            // plain.
            function.kind = "card";
        } else if (location.sameSlot(card) && configWord(function.config, 0) == ORVANE_VENDOR_ID &&
                   configWord(function.config, 2) == COMPANION_DEVICE_ID) {
            function.kind = "companion";
        }
        functions.push_back(function);
    }
    return functions;
}

// The card's device number in the twin, which holds only its bus: cards are
// numbered in chip table order, then in bus order within one chip.
int indexInTwin(const hostopts::ListedCard& card, const std::vector<TwinFunction>& functions) {
    // Counts the supported functions that come before the card. If the bus lists a chip from the
    // table's second entry and then the card, a chip from its first entry, the card gets 0 and the
    // other one 1. An entry with device ID 0 ends the table.
    int index = 0;
    for (const ChipEntry* chip = ChipTable; chip->deviceId != 0; ++chip) {
        for (const TwinFunction& function : functions) {
            if (configWord(function.config, 0) != chip->vendorId || configWord(function.config, 2) != chip->deviceId) {
                continue;
            }
            if (function.location.biosAddress() == card.address) return index;
            ++index;
        }
    }
    return 0;
}

// The card's flash part as the twin's model: the table's entry, or the codes
// it answered (for a part that gave no product ID, the array's own bytes,
// which the model then answers too).
std::string flashText(const PartIdentity& part) {
    // A known part is named only if its array was left unchanged; with arrayChanged set, the codes
    // are written even when the table has an entry.
    if (part.part != nullptr && !part.arrayChanged) {
        std::string text = "\n[device.flash]\npart = \"";
        text += part.part->name;
        text += "\"\n";
        return text;
    }
    // With the note the text comes to about 130 characters; snprintf would cut a longer one, so a
    // longer note needs a larger buffer. The note begins with '#', a comment in TOML.
    char text[160];
    std::snprintf(text, sizeof text, "\n[device.flash]%s\nmanufacturer_code = 0x%02X\ndevice_code = 0x%02X\n",
                  part.arrayChanged ? "\n# the part took the product-ID commands as data, which no model does" : "",
                  part.manufacturerCode, part.deviceCode);
    return text;
}

std::string machineText(const hostopts::ListedCard& card, const std::vector<TwinFunction>& functions,
                        const PartIdentity& part) {
    char head[512];
    // The bus is the high byte of the BIOS address: 0x0100 is bus 1, which also becomes last_bus.
    // That line ends the text, so it would be the first thing lost if the heading outgrew the
    // buffer.
    std::snprintf(head, sizeof head,
                  "# The virtual twin of card %d (%s, %s, %s), made by romsmith --twin: every\n"
                  "# function of bus %02x as the kernel showed its configuration space, and the card's\n"
                  "# EPROM as romsmith read it. Rehearse a flash on it with\n"
                  "#   romsmith-sim --machine machine.toml -- new.rom\n"
                  "# (the twin holds only this bus, so the card is -d%d in it).\n\n"
                  "[bios]\nlast_bus = %u\n",
                  card.index, card.slot.c_str(), hostopts::cardIdsText(card).c_str(), card.chipName, card.address >> 8,
                  indexInTwin(card, functions), static_cast<unsigned>(card.address >> 8));
    std::string text = head;
    for (const TwinFunction& function : functions) {
        text += "\n[[device]]\nslot = \"" + slotName(function.location) + "\"\nkind = \"" + function.kind +
                "\"\nconfig = \"" + dumpFileName(function.location) + "\"\n";
        // Order matters in TOML: [device.flash] belongs to the [[device]] begun last, and keys
        // after it belong to the flash table. So eprom has to come before flashText, and the flash
        // table before the next device.
        if (std::strcmp(function.kind, "card") == 0) {
            text += "eprom = \"eprom.bin\"\n" + flashText(part);
        }
    }
    return text;
}

// Names the file that failed and returns false; the caller then stops, and files already written
// stay in the directory.
bool writeTwinFile(MessageSink& messages, const std::string& directory, const std::string& name,
                   const std::string& text) {
    std::string error;
    const std::string path = directory + "/" + name;
    if (files::writeWholeFile(path, text, {0644, true}, error) == files::WholeFileResult::written) {
        return true;
    }
    messages.err("romsmith: cannot write %s (%s); the twin is not complete\n", path.c_str(), error.c_str());
    return false;
}

}  // namespace

// Heading line, then 16 rows of 16 bytes, each led by its offset in hex, as in lspci's hex dumps.
// The config must hold all 256 bytes.
std::string lspciDumpText(const PciLocation& location, const std::vector<std::uint8_t>& config) {
    char line[80];
    std::snprintf(line, sizeof line, "%s %04x:%04x (romsmith twin)\n", slotName(location).c_str(),
                  configWord(config, 0), configWord(config, 2));
    std::string text = line;
    for (std::uint32_t offset = 0; offset < CONFIG_SPACE_SIZE; offset += 16) {
        // length tracks the end of the row, so each byte is appended there: 3 characters for the
        // offset and 16 times 3 make 51, within the 80 of the buffer.
        int length = std::snprintf(line, sizeof line, "%02x:", offset);
        for (std::uint32_t i = 0; i < 16; ++i) {
            length += std::snprintf(line + length, sizeof line - static_cast<std::size_t>(length), " %02x",
                                    config[offset + i]);
        }
        text += line;
        text += '\n';
    }
    return text;
}

std::vector<std::uint8_t> readConfigSpace(const PciLocation& location) {
    std::vector<std::uint8_t> config(CONFIG_SPACE_SIZE, 0);
    for (std::uint32_t offset = 0; offset < CONFIG_SPACE_SIZE; offset += 4) {
        std::uint32_t value = 0;
        // A read that fails leaves its four bytes zero and the loop goes on, so the result has its
        // full size whatever happens.
        if (readConfig(location, offset, 4, &value) != ConfigAccess::done) continue;
        for (std::uint32_t i = 0; i < 4; ++i) {
            // Stores the low byte first, as configWord expects: 0x12345678 read at offset 0
            // becomes 78 56 34 12, and the word at 0 is 0x5678.
            config[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
        }
    }
    return config;
}

int writeVirtualTwin(CardAccess& access, const std::string& directory, int deviceNumber) {
    MessageSink& messages = messagesOf(access);
    std::vector<hostopts::ListedCard> cards = hostopts::listedCards(access);
    std::vector<TwinFunction> functions;
    // The number is an index into the listed cards. One out of range leaves the function list
    // empty here, and readSelectedEprom below decides what becomes of it.
    if (deviceNumber >= 0 && deviceNumber < static_cast<int>(cards.size())) {
        functions = functionsOfBus(PciLocation::fromBiosAddress(cards[static_cast<std::size_t>(deviceNumber)].address));
    }
    hostopts::ListedCard card;
    std::vector<std::uint8_t> eprom;
    PartIdentity part{};
    if (!hostopts::readSelectedEprom(access, deviceNumber, card, eprom, &part)) {
        return 1;
    }
    // A directory that exists is used again. If the path is an ordinary file, mkdir also reports
    // EEXIST, and the first file written into it fails instead. Missing parent directories are not
    // created.
    if (::mkdir(directory.c_str(), 0755) != 0 && errno != EEXIST) {
        messages.err("romsmith: cannot create %s (%s)\n", directory.c_str(), std::strerror(errno));
        return 1;
    }
    for (const TwinFunction& function : functions) {
        if (!writeTwinFile(messages, directory, dumpFileName(function.location), lspciDumpText(function.location, function.config))) {
            return 1;
        }
    }
    // The || stops at the first failure, so no machine.toml is written without its eprom.bin.
    // Building the string from iterators keeps the zero bytes of the EPROM.
    if (!writeTwinFile(messages, directory, "eprom.bin", std::string(eprom.begin(), eprom.end())) ||
        !writeTwinFile(messages, directory, "machine.toml", machineText(card, functions, part))) {
        return 1;
    }
    messages.err("romsmith: the virtual twin of card %d (%s) written to %s/machine.toml; rehearse with "
                 "'romsmith-sim --machine %s/machine.toml -- new.rom'\n", card.index, card.slot.c_str(),
                 directory.c_str(), directory.c_str());
    return 0;
}

}  // namespace linuxhost
