// Machine files: a virtual PC described in TOML. The format is told in
// docs/machine-format.md. Every problem is reported as "FILE:LINE: KEY: what".
#include <limits>

#include <toml++/toml.h>

#include "sim/bios_image.h"
#include "sim/input_file.h"
#include "sim/lspci_dump.h"
#include "sim/machine_description.h"
#include "sim/toml_screen.h"

namespace sim {

namespace {

// The largest value of T that a TOML integer (64-bit signed) can carry.
template <typename T>
constexpr std::int64_t largest() {
    return std::numeric_limits<T>::max() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? std::numeric_limits<std::int64_t>::max()
               : static_cast<std::int64_t>(std::numeric_limits<T>::max());
}

class MachineFileReader {
  public:
    MachineFileReader(std::string name, std::string baseDirectory)
        : name_(std::move(name)), baseDirectory_(std::move(baseDirectory)) {}

    bool read(const toml::table& root, MachineDescription& machine);
    const std::string& error() const { return error_; }

  private:
    bool fail(const toml::node& node, const std::string& key, const std::string& what) {
        error_ = name_ + ":" + std::to_string(node.source().begin.line) + ": " + key + ": " + what;
        return false;
    }
    bool onlyKeys(const toml::table& table, const std::string& path, std::initializer_list<std::string_view> keys);
    template <typename T>
    bool integer(const toml::table& table, const std::string& path, std::string_view key, T& out,
                 std::int64_t min = 0, std::int64_t max = largest<T>());
    bool boolean(const toml::table& table, const std::string& path, std::string_view key, bool& out);
    bool string(const toml::table& table, const std::string& path, std::string_view key, std::string& out,
                bool& present);
    bool slot(const toml::table& table, const std::string& path, std::string_view key, std::optional<PciSlot>& out);
    // The file a key names, read whole if it holds at most `limit` bytes.
    bool file(const toml::table& table, const std::string& path, std::string_view key, std::size_t limit,
              std::string& contents, bool& present);
    const toml::table* subTable(const toml::table& table, const std::string& path, std::string_view key);
    const toml::array* arrayOf(const toml::table& table, const std::string& path, std::string_view key,
                               bool tables);
    bool pageSelector(const toml::table& table, const std::string& path, std::string_view key, PageSelector& out);
    // One of a few words, each standing for a value.
    template <typename E>
    bool choice(const toml::table& table, const std::string& path, std::string_view key,
                std::initializer_list<std::pair<std::string_view, E>> words, E& out);
    // Calls `read(entry, "path.key[i].")` for each table of an array of tables.
    template <typename Read>
    bool eachTable(const toml::table& table, const std::string& path, std::string_view key, Read read);

    bool readBios(const toml::table& table, BiosDescription& bios);
    bool readClock(const toml::table& table, ClockCosts& costs);
    bool readDevice(const toml::table& table, const std::string& path, DeviceDescription& device);
    bool readBars(const toml::table& table, const std::string& path, std::string_view key,
                  std::array<std::uint32_t, 5>& out, bool& present);
    bool readFlash(const toml::table& table, const std::string& path, DeviceDescription& device);
    bool readImage(const toml::table& table, const std::string& path, std::vector<std::uint8_t>& eprom);
    bool readFault(const toml::table& table, const std::string& path, MachineDescription& machine);

    std::string name_;
    std::string baseDirectory_;
    std::string error_;
};

bool MachineFileReader::onlyKeys(const toml::table& table, const std::string& path,
                                 std::initializer_list<std::string_view> keys) {
    for (auto&& [key, node] : table) {
        bool known = false;
        for (std::string_view allowed : keys) {
            known = known || key.str() == allowed;
        }
        if (!known) {
            return fail(node, path + std::string(key.str()), "unknown key");
        }
    }
    return true;
}

template <typename T>
bool MachineFileReader::integer(const toml::table& table, const std::string& path, std::string_view key, T& out,
                                std::int64_t min, std::int64_t max) {
    const toml::node* node = table.get(key);
    if (node == nullptr) {
        return true;
    }
    const std::optional<std::int64_t> value = node->value_exact<std::int64_t>();
    if (!value) {
        return fail(*node, path + std::string(key), "an integer is wanted");
    }
    if (*value < min || *value > max) {
        return fail(*node, path + std::string(key),
                    "out of range (" + std::to_string(min) + " to " + std::to_string(max) + ")");
    }
    out = static_cast<T>(*value);
    return true;
}

bool MachineFileReader::boolean(const toml::table& table, const std::string& path, std::string_view key,
                                bool& out) {
    const toml::node* node = table.get(key);
    if (node == nullptr) {
        return true;
    }
    if (!node->is_boolean()) {
        return fail(*node, path + std::string(key), "true or false is wanted");
    }
    out = *node->value<bool>();
    return true;
}

bool MachineFileReader::string(const toml::table& table, const std::string& path, std::string_view key,
                               std::string& out, bool& present) {
    const toml::node* node = table.get(key);
    present = node != nullptr;
    if (node == nullptr) {
        return true;
    }
    if (!node->is_string()) {
        return fail(*node, path + std::string(key), "a string is wanted");
    }
    out = *node->value<std::string>();
    return true;
}

bool MachineFileReader::slot(const toml::table& table, const std::string& path, std::string_view key,
                             std::optional<PciSlot>& out) {
    std::string text;
    bool present = false;
    if (!string(table, path, key, text, present) || !present) {
        return error_.empty();
    }
    PciSlot parsed;
    if (!parseSlot(text, parsed)) {
        return fail(*table.get(key), path + std::string(key), "\"" + text + "\" is no slot of the form BB:DD.F");
    }
    out = parsed;
    return true;
}

bool MachineFileReader::file(const toml::table& table, const std::string& path, std::string_view key,
                             std::size_t limit, std::string& contents, bool& present) {
    std::string fileName;
    if (!string(table, path, key, fileName, present) || !present) {
        return error_.empty();
    }
    const std::string full =
        fileName.empty() || fileName[0] == '/' || baseDirectory_.empty() ? fileName : baseDirectory_ + "/" + fileName;
    std::string reason;
    const InputStatus status = readInputFile(full, limit, contents, reason);
    if (status == InputStatus::TooLong) {
        return fail(*table.get(key), path + std::string(key),
                    "the file is longer than " + std::to_string(limit) + " bytes");
    }
    if (status != InputStatus::Read) {
        return fail(*table.get(key), path + std::string(key),
                    "cannot read \"" + full + "\": " + inputProblem(status, limit, reason));
    }
    return true;
}

const toml::table* MachineFileReader::subTable(const toml::table& table, const std::string& path,
                                               std::string_view key) {
    const toml::node* node = table.get(key);
    if (node != nullptr && !node->is_table()) {
        fail(*node, path + std::string(key), "a table is wanted");
    }
    return node == nullptr ? nullptr : node->as_table();
}

const toml::array* MachineFileReader::arrayOf(const toml::table& table, const std::string& path,
                                              std::string_view key, bool tables) {
    const toml::node* node = table.get(key);
    if (node == nullptr) {
        return nullptr;
    }
    const toml::array* array = node->as_array();
    if (array == nullptr || (tables && !array->is_array_of_tables() && !array->empty())) {
        fail(*node, path + std::string(key), tables ? "an array of tables is wanted" : "an array is wanted");
        return nullptr;
    }
    return array;
}

bool MachineFileReader::pageSelector(const toml::table& table, const std::string& path, std::string_view key,
                                     PageSelector& out) {
    if (table.get(key) == nullptr) {
        return true;
    }
    out.enabled = true;
    return integer(table, path, key, out.page, -1, EPROM_SIZE / 128 - 1);
}

template <typename E>
bool MachineFileReader::choice(const toml::table& table, const std::string& path, std::string_view key,
                               std::initializer_list<std::pair<std::string_view, E>> words, E& out) {
    std::string word;
    bool present = false;
    if (!string(table, path, key, word, present) || !present) {
        return error_.empty();
    }
    std::string wanted;
    for (const auto& [text, value] : words) {
        if (word == text) {
            out = value;
            return true;
        }
        wanted += (wanted.empty() ? "\"" : ", \"") + std::string(text) + "\"";
    }
    return fail(*table.get(key), path + std::string(key), "one of " + wanted + " is wanted");
}

template <typename Read>
bool MachineFileReader::eachTable(const toml::table& table, const std::string& path, std::string_view key,
                                  Read read) {
    const toml::array* array = arrayOf(table, path, key, true);
    for (std::size_t i = 0; array != nullptr && i < array->size(); ++i) {
        if (!read(*(*array)[i].as_table(), path + std::string(key) + "[" + std::to_string(i) + "].")) {
            return false;
        }
    }
    return error_.empty();
}

bool MachineFileReader::readBios(const toml::table& t, BiosDescription& bios) {
    const std::string path = "bios.";
    if (!onlyKeys(t, path, {"present", "signature", "last_bus", "hardware_mechanism", "interface_major",
                            "interface_minor"}) ||
        !boolean(t, path, "present", bios.present) || !integer(t, path, "last_bus", bios.lastBus) ||
        !integer(t, path, "hardware_mechanism", bios.hardwareMechanism) ||
        !integer(t, path, "interface_major", bios.interfaceMajor) ||
        !integer(t, path, "interface_minor", bios.interfaceMinor)) {
        return false;
    }
    if (const toml::node* node = t.get("signature")) {
        if (node->is_boolean()) {
            bios.signature = *node->value<bool>() ? 0x20494350u : 0;
        } else if (node->is_string() && node->value<std::string>()->size() == 4) {
            const std::string text = *node->value<std::string>();
            bios.signature = 0;
            for (int i = 3; i >= 0; --i) {
                bios.signature = bios.signature << 8 | static_cast<std::uint8_t>(text[i]);
            }
        } else if (!integer(t, path, "signature", bios.signature)) {
            return false;
        }
    }
    return true;
}

bool MachineFileReader::readClock(const toml::table& t, ClockCosts& c) {
    const std::string path = "clock.";
    if (!onlyKeys(t, path, {"bios_call_ns", "map_request_ns", "interrupt_ns", "memory_read_ns",
                            "posted_write_ns", "clock_read_ns"}) ||
        !integer(t, path, "bios_call_ns", c.biosCallNs) || !integer(t, path, "map_request_ns", c.mapRequestNs) ||
        !integer(t, path, "interrupt_ns", c.interruptNs) || !integer(t, path, "memory_read_ns", c.memoryReadNs) ||
        !integer(t, path, "posted_write_ns", c.postedWriteNs) || !integer(t, path, "clock_read_ns", c.clockReadNs)) {
        return false;
    }
    // The program waits for a write cycle by reading the EPROM and the clock
    // in turn; if neither costs anything, the wait never ends.
    if (c.memoryReadNs == 0 && c.clockReadNs == 0) {
        const toml::node* node = t.get("clock_read_ns");
        return fail(node != nullptr ? *node : static_cast<const toml::node&>(t), path + "clock_read_ns",
                    "cannot be 0 when memory_read_ns is 0 too: no time would pass while the program polls the EPROM");
    }
    return true;
}

bool MachineFileReader::readBars(const toml::table& t, const std::string& path, std::string_view key,
                                 std::array<std::uint32_t, 5>& out, bool& present) {
    const toml::array* array = arrayOf(t, path, key, false);
    present = array != nullptr;
    if (array == nullptr) {
        return error_.empty();
    }
    if (array->size() != 5) {
        return fail(*t.get(key), path + std::string(key), "five values are wanted");
    }
    for (std::size_t i = 0; i < 5; ++i) {
        const std::optional<std::int64_t> value = (*array)[i].value_exact<std::int64_t>();
        if (!value || *value < 0 || *value > 0xFFFFFFFFll) {
            return fail((*array)[i], path + std::string(key) + "[" + std::to_string(i) + "]",
                        "a 32-bit unsigned integer is wanted");
        }
        out[i] = static_cast<std::uint32_t>(*value);
    }
    return true;
}

bool MachineFileReader::readFlash(const toml::table& t, const std::string& path, DeviceDescription& d) {
    FlashSettings& s = d.flash;
    FlashFaults& f = d.flashFaults;
    if (!onlyKeys(t, path, {"byte_load_timeout_us", "write_cycle_us", "unloaded_bytes", "protection",
                            "manufacturer_code", "device_code", "seed", "power_cut_after_pages", "hanging_page",
                            "slow_page", "slow_write_cycle_us", "bad_readback_page", "bad_readback_mask",
                            "stuck_bits", "stall"}) ||
        !integer(t, path, "byte_load_timeout_us", s.timings.byteLoadTimeoutUs) ||
        !integer(t, path, "write_cycle_us", s.timings.writeCycleUs) ||
        !boolean(t, path, "protection", s.softwareProtection) ||
        !integer(t, path, "manufacturer_code", s.manufacturerCode) ||
        !integer(t, path, "device_code", s.deviceCode) || !integer(t, path, "seed", s.seed) ||
        !integer(t, path, "power_cut_after_pages", f.powerCutAfterPages) ||
        !pageSelector(t, path, "hanging_page", f.hangingWriteCycle) ||
        !pageSelector(t, path, "slow_page", f.slowWriteCycle) ||
        !integer(t, path, "slow_write_cycle_us", f.slowWriteCycleUs) ||
        !pageSelector(t, path, "bad_readback_page", f.badReadback) ||
        !integer(t, path, "bad_readback_mask", f.badReadbackMask, 1, 0x7F)) {
        return false;
    }
    if (!choice(t, path, "unloaded_bytes",
                {{"erased", UnloadedBytes::Erased}, {"kept", UnloadedBytes::Kept},
                 {"indeterminate", UnloadedBytes::Indeterminate}},
                s.unloadedBytes)) {
        return false;
    }
    const bool stuckRead = eachTable(t, path, "stuck_bits", [&](const toml::table& entry, const std::string& at) {
        f.stuckBits.push_back(StuckBits{});
        return onlyKeys(entry, at, {"offset", "mask", "value"}) &&
               integer(entry, at, "offset", f.stuckBits.back().offset, 0, EPROM_SIZE - 1) &&
               integer(entry, at, "mask", f.stuckBits.back().mask) && integer(entry, at, "value", f.stuckBits.back().value);
    });
    const bool stallsRead = stuckRead && eachTable(t, path, "stall", [&](const toml::table& entry, const std::string& at) {
        f.stalls.push_back(BusStall{});
        return onlyKeys(entry, at, {"before_store", "us"}) &&
               integer(entry, at, "before_store", f.stalls.back().beforeStore, 1) &&
               integer(entry, at, "us", f.stalls.back().us);
    });
    if (!stallsRead) {
        return false;
    }
    return error_.empty();
}

bool MachineFileReader::readDevice(const toml::table& t, const std::string& path, DeviceDescription& d) {
    if (!onlyKeys(t, path, {"slot", "kind", "vendor", "device_id", "revision", "class_code", "command", "bars",
                            "bar_masks", "rom", "rom_mask", "config", "eprom", "eprom_image", "flash"})) {
        return false;
    }
    std::optional<PciSlot> at;
    if (!slot(t, path, "slot", at)) {
        return false;
    }
    if (!choice(t, path, "kind",
                {{"auto", DeviceKind::Automatic}, {"card", DeviceKind::Card}, {"companion", DeviceKind::Companion},
                 {"plain", DeviceKind::Plain}},
                d.kind)) {
        return false;
    }
    bool present = false;
    std::array<std::uint32_t, 5> masks{};
    bool masksPresent = false;
    std::uint32_t romMask = 0;
    if (!integer(t, path, "vendor", d.vendorId) || !integer(t, path, "device_id", d.deviceId) ||
        !integer(t, path, "revision", d.revision) || !integer(t, path, "class_code", d.classCode, 0, 0xFFFFFF) ||
        !integer(t, path, "command", d.command) || !readBars(t, path, "bars", d.bars, present) ||
        !readBars(t, path, "bar_masks", masks, masksPresent) || !integer(t, path, "rom", d.romBar) ||
        !integer(t, path, "rom_mask", romMask)) {
        return false;
    }
    if (masksPresent) {
        d.barMasks = masks;
    }
    if (t.get("rom_mask") != nullptr) {
        d.romMask = romMask;
    }
    std::string contents;
    if (!file(t, path, "config", TEXT_FILE_LIMIT, contents, present)) {
        return false;
    }
    if (present) {
        LspciDevice dumped;
        std::string problem;
        if (!parseLspciDump(contents, at, dumped, problem)) {
            return fail(*t.get("config"), path + "config", problem);
        }
        d.configSpace = dumped.config;
        at = dumped.slot;
    }
    if (!at) {
        return fail(t, path + "slot", "missing");
    }
    d.slot = *at;
    if (!file(t, path, "eprom", EPROM_FILE_LIMIT, contents, present)) {
        return false;
    }
    if (present) {
        d.eprom.assign(contents.begin(), contents.end());
    }
    if (const toml::table* image = subTable(t, path, "eprom_image")) {
        if (present) {
            return fail(*image, path + "eprom_image", "give either eprom or eprom_image");
        }
        if (!readImage(*image, path + "eprom_image.", d.eprom)) {
            return false;
        }
    }
    if (const toml::table* flash = subTable(t, path, "flash")) {
        return readFlash(*flash, path + "flash.", d);
    }
    return error_.empty();
}

bool MachineFileReader::readImage(const toml::table& t, const std::string& path, std::vector<std::uint8_t>& eprom) {
    BiosImageSpec spec;
    bool valid = true;
    if (!onlyKeys(t, path, {"length", "version_major", "version_minor", "vendor", "device_id", "subsystem_vendor",
                            "subsystem_board", "memory_clock", "valid_checksum"}) ||
        !integer(t, path, "length", spec.length, BIOS_IMAGE_MIN_LENGTH, BIOS_IMAGE_MAX_LENGTH) ||
        !integer(t, path, "version_major", spec.versionMajor) || !integer(t, path, "version_minor", spec.versionMinor) ||
        !integer(t, path, "vendor", spec.vendorId) || !integer(t, path, "device_id", spec.deviceId) ||
        !integer(t, path, "subsystem_vendor", spec.subsystemVendorId) ||
        !integer(t, path, "subsystem_board", spec.subsystemBoardId) ||
        !integer(t, path, "memory_clock", spec.memoryClockMhz) || !boolean(t, path, "valid_checksum", valid)) {
        return false;
    }
    spec.validChecksum = valid;
    eprom = makeBiosImage(spec);
    return true;
}

bool MachineFileReader::readFault(const toml::table& t, const std::string& path, MachineDescription& machine) {
    std::string kind;
    bool present = false;
    if (!string(t, path, "kind", kind, present)) {
        return false;
    }
    if (kind == "bios") {
        BiosFault fault;
        std::optional<PciSlot> at;
        std::uint16_t reg = 0;
        if (!onlyKeys(t, path, {"kind", "function", "status", "carry", "nth", "slot", "register"}) ||
            !integer(t, path, "function", fault.function) || !integer(t, path, "status", fault.status) ||
            !boolean(t, path, "carry", fault.carry) || !integer(t, path, "nth", fault.nth) ||
            !slot(t, path, "slot", at) || !integer(t, path, "register", reg)) {
            return false;
        }
        if (t.get("function") == nullptr) {
            return fail(t, path + "function", "missing");
        }
        fault.slot = at;
        if (t.get("register") != nullptr) {
            fault.registerNumber = reg;
        }
        machine.biosFaults.push_back(fault);
        return true;
    }
    if (kind == "mapping") {
        MappingFault fault;
        std::uint32_t base = 0;
        if (!onlyKeys(t, path, {"kind", "base", "nth"}) || !integer(t, path, "base", base) ||
            !integer(t, path, "nth", fault.nth)) {
            return false;
        }
        if (t.get("base") != nullptr) {
            fault.physicalBase = base;
        }
        machine.mappingFaults.push_back(fault);
        return true;
    }
    return fail(present ? *t.get("kind") : static_cast<const toml::node&>(t), path + "kind",
                "\"bios\" or \"mapping\" is wanted");
}

bool MachineFileReader::read(const toml::table& root, MachineDescription& machine) {
    if (!onlyKeys(root, "", {"bios", "clock", "trace_limit", "device", "fault"}) ||
        !integer(root, "", "trace_limit", machine.traceLimit)) {
        return false;
    }
    if (const toml::table* bios = subTable(root, "", "bios"); bios != nullptr && !readBios(*bios, machine.bios)) {
        return false;
    }
    if (const toml::table* clock = subTable(root, "", "clock"); clock != nullptr && !readClock(*clock, machine.costs)) {
        return false;
    }
    if (!error_.empty()) {
        return false;
    }
    const bool devicesRead = eachTable(root, "", "device", [&](const toml::table& entry, const std::string& at) {
        DeviceDescription device;
        if (!readDevice(entry, at, device)) {
            return false;
        }
        for (const DeviceDescription& other : machine.devices) {
            if (other.slot == device.slot) {
                return fail(entry, at + "slot", "a second device at " + slotText(device.slot));
            }
        }
        machine.devices.push_back(device);
        return true;
    });
    return devicesRead && eachTable(root, "", "fault", [&](const toml::table& entry, const std::string& at) {
        return readFault(entry, at, machine);
    });
}

}  // namespace

bool parseMachineText(const std::string& text, const std::string& name, const std::string& baseDirectory,
                      MachineDescription& description, std::string& error) {
    description = MachineDescription{};
    std::string screened = text;
    if (!screenTomlText(screened, name, error)) {
        return false;
    }
    toml::table root;
    try {
        root = toml::parse(screened, name);
    } catch (const toml::parse_error& problem) {
        error = name + ":" + std::to_string(problem.source().begin.line) + ": " + std::string(problem.description());
        return false;
    }
    MachineFileReader reader(name, baseDirectory);
    if (!reader.read(root, description)) {
        error = reader.error();
        return false;
    }
    return true;
}

bool parseMachineFile(const std::string& path, MachineDescription& description, std::string& error) {
    std::string text;
    std::string reason;
    const InputStatus status = readInputFile(path, TEXT_FILE_LIMIT, text, reason);
    if (status != InputStatus::Read) {
        error = path + ": cannot read the machine file";
        if (status != InputStatus::Unreadable) {
            error += ": " + inputProblem(status, TEXT_FILE_LIMIT, reason);
        }
        return false;
    }
    if (text.empty()) {
        error = path + ": the machine file is empty";
        return false;
    }
    const std::size_t slash = path.find_last_of('/');
    const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash);
    return parseMachineText(text, path, directory, description, error);
}

}  // namespace sim
