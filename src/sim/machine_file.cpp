// Machine files: a virtual PC described in TOML. The format is told in
// docs/machine-format.md. Every problem is reported as "FILE:LINE: KEY: what".
// Each table of the file is read by one table of keys below: a new key is
// one line there, and a key not there is refused.

#include "common/ending_signals.h"
#include "eprom/flash_parts.h"
#include "sim/bios_image.h"
#include "sim/input_file.h"
#include "sim/lspci_dump.h"
#include "sim/machine_description.h"
#include "sim/machine_file_reader.h"
#include "sim/toml_screen.h"

namespace sim {

namespace {

using namespace machine_file;

// The table is a function-local static, built on the first call and shared by later ones. Its
// readers write straight into the caller's record, so a key the file leaves out keeps the default
// that BiosDescription gives it.
const Keys<BiosDescription>& biosKeys() {
    using B = BiosDescription;
    static const Keys<B> keys = {
        booleanKey<B>("present", [](B& b) -> auto& { return b.present; }),
        key<B>("signature",
               [](MachineFileReader& r, const toml::table& t, const std::string& path, std::string_view k, B& b) {
                   // The node is dereferenced without a test, so this reader may only run for a
                   // key that the table holds.
                   const toml::node& node = *t.get(k);
                   if (node.is_boolean()) {
                       // A boolean is shorthand: true stores the usual signature, the same number
                       // BiosDescription starts with, and false stores 0.
                       b.signature = *node.value<bool>() ? 0x20494350u : 0;
                   } else if (node.is_string() && node.value<std::string>()->size() == 4) {
                       const std::string text = *node.value<std::string>();
                       b.signature = 0;
                       // Going from the last character to the first puts the first one in the low
                       // byte, as a little-endian register holds it. "PCI " grows as 0x20, 0x2049,
                       // 0x204943, 0x20494350. The cast to an unsigned byte keeps a character
                       // above 0x7F from sign-extending over the bytes already shifted up.
                       for (int i = 3; i >= 0; --i) {
                           b.signature = b.signature << 8 | static_cast<std::uint8_t>(text[i]);
                       }
                   } else {
                       // A string that is not exactly four characters long ends up here as well,
                       // so the integer reader is the one to judge it.
                       return r.integer(t, path, k, b.signature);
                   }
                   return true;
               }),
        integerKey<B>("last_bus", [](B& b) -> auto& { return b.lastBus; }),
        integerKey<B>("hardware_mechanism", [](B& b) -> auto& { return b.hardwareMechanism; }),
        integerKey<B>("interface_major", [](B& b) -> auto& { return b.interfaceMajor; }),
        integerKey<B>("interface_minor", [](B& b) -> auto& { return b.interfaceMinor; }),
    };
    return keys;
}

// Each cost is read by itself and may be 0 here. The rule that ties two of them together is
// checked by the "clock" reader in machineKeys, once the whole table has been read.
const Keys<ClockCosts>& clockKeys() {
    using C = ClockCosts;
    static const Keys<C> keys = {
        integerKey<C>("bios_call_ns", [](C& c) -> auto& { return c.biosCallNs; }),
        integerKey<C>("map_request_ns", [](C& c) -> auto& { return c.mapRequestNs; }),
        integerKey<C>("interrupt_ns", [](C& c) -> auto& { return c.interruptNs; }),
        integerKey<C>("memory_read_ns", [](C& c) -> auto& { return c.memoryReadNs; }),
        integerKey<C>("posted_write_ns", [](C& c) -> auto& { return c.postedWriteNs; }),
        integerKey<C>("clock_read_ns", [](C& c) -> auto& { return c.clockReadNs; }),
    };
    return keys;
}

// Makes a key whose value is a page selector; `get` picks which selector of the record it fills.
// The sector faults use it too, so there the selector's number is a sector.
template <typename R>
Key<R> pageKey(std::string_view name, PageSelector& (*get)(R&)) {
    // `get` is captured by value because the returned key sits in a static table and outlives this
    // call.
    return key<R>(name, [get](MachineFileReader& r, const toml::table& t, const std::string& path,
                              std::string_view k, R& record) { return r.pageSelector(t, path, k, get(record)); });
}

// The offset is held to 0 through 0xFFFF, so an entry cannot point outside the 64 KB EPROM. An
// entry without `mask` keeps 0 and therefore selects no bits.
const Keys<StuckBits>& stuckBitsKeys() {
    using S = StuckBits;
    static const Keys<S> keys = {
        integerKey<S>("offset", [](S& s) -> auto& { return s.offset; }, 0, EPROM_SIZE - 1),
        integerKey<S>("mask", [](S& s) -> auto& { return s.mask; }),
        integerKey<S>("value", [](S& s) -> auto& { return s.value; }),
    };
    return keys;
}

// Stores are counted from 1, so `before_store` has a lower limit of 1; 0 would name no store.
const Keys<BusStall>& stallKeys() {
    using S = BusStall;
    static const Keys<S> keys = {
        integerKey<S>("before_store", [](S& s) -> auto& { return s.beforeStore; }, 1),
        integerKey<S>("us", [](S& s) -> auto& { return s.us; }),
    };
    return keys;
}

// Each entry of an array of tables, appended to `list` and read by `keys`.
template <typename R, typename E>
Key<R> tablesKey(std::string_view name, std::vector<E>& (*get)(R&), const Keys<E>& (*keys)()) {
    // `keys` is kept as a function and called only when an entry is read, so the inner table is
    // not built until a file needs it.
    return key<R>(name, [get, keys](MachineFileReader& r, const toml::table& t, const std::string& path,
                                    std::string_view k, R& record) {
        // The entry is appended first and then filled in place, which gives its missing keys the
        // defaults of E. When an entry fails, the half-read record stays in the list; that is
        // acceptable because the whole parse fails and the description is then unspecified. The
        // list is fetched again through `get` after the append, since growing the vector may move
        // its elements.
        return r.eachTable(t, path, k, [&](const toml::table& entry, const std::string& at) {
            get(record).emplace_back();
            return r.readKeys(entry, at, keys(), get(record).back());
        });
    });
}

// "one of "AT29C512", "W29EE512", ... is wanted": the parts of the table.
std::string knownPartsText() {
    // The names come from FLASH_PARTS itself, so a part added to that table appears in the message
    // without a change here.
    std::string text = "one of ";
    for (std::size_t i = 0; i < FLASH_PART_COUNT; ++i) {
        text += i == 0 ? "\"" : ", \"";
        text += FLASH_PARTS[i].name;
        text += "\"";
    }
    return text + " is wanted";
}

// The flash part: its settings and the faults it is to show.
const Keys<DeviceDescription>& flashKeys() {
    using D = DeviceDescription;
    // The record is the whole device, not just its FlashSettings, because these keys fill both
    // `flash` and `flashFaults`. The readback mask is limited to 1 through 0x7F: 0 would flip
    // nothing, and bit 7 has to stay true for the polling to look complete.
    static const Keys<D> keys = {
        // First, so that the keys after it can change what the part gives.
        key<D>("part",
               [](MachineFileReader& r, const toml::table& t, const std::string& path, std::string_view k, D& d) {
                   std::string name;
                   bool present = false;
                   // One exit serves two cases: a value that could not be read has left an error,
                   // so the result is false, while a key that is simply absent has left none and
                   // counts as success.
                   if (!r.string(t, path, k, name, present) || !present) {
                       return r.error().empty();
                   }
                   // This fills in the part's codes, kind, sizes and longest times together. With
                   // `write_cycle_us = 5000` beside `part`, the part's time is stored first and
                   // the later key then replaces it with 5000. If `part` came after, it would undo
                   // such keys.
                   if (!flashSettingsForPart(name, d.flash)) {
                       return r.fail(*t.get(k), path + std::string(k), knownPartsText());
                   }
                   return true;
               }),
        integerKey<D>("byte_load_timeout_us", [](D& d) -> auto& { return d.flash.timings.byteLoadTimeoutUs; }),
        integerKey<D>("write_cycle_us", [](D& d) -> auto& { return d.flash.timings.writeCycleUs; }),
        integerKey<D>("byte_program_us", [](D& d) -> auto& { return d.flash.timings.byteProgramUs; }),
        integerKey<D>("sector_erase_us", [](D& d) -> auto& { return d.flash.timings.sectorEraseUs; }),
        booleanKey<D>("write_protected", [](D& d) -> auto& { return d.flash.writeProtected; }),
        booleanKey<D>("commands", [](D& d) -> auto& { return d.flash.commands; }),
        key<D>("unloaded_bytes",
               [](MachineFileReader& r, const toml::table& t, const std::string& path, std::string_view k, D& d) {
                   return r.choice(t, path, k,
                                   {{"erased", UnloadedBytes::Erased}, {"kept", UnloadedBytes::Kept},
                                    {"indeterminate", UnloadedBytes::Indeterminate}},
                                   d.flash.unloadedBytes);
               }),
        booleanKey<D>("protection", [](D& d) -> auto& { return d.flash.softwareProtection; }),
        integerKey<D>("manufacturer_code", [](D& d) -> auto& { return d.flash.manufacturerCode; }),
        integerKey<D>("device_code", [](D& d) -> auto& { return d.flash.deviceCode; }),
        pageKey<D>("hanging_sector", [](D& d) -> PageSelector& { return d.flashFaults.hangingErase; }),
        pageKey<D>("bad_program_once_sector", [](D& d) -> PageSelector& { return d.flashFaults.badProgramOnce; }),
        integerKey<D>("power_cut_during_erase", [](D& d) -> auto& { return d.flashFaults.powerCutDuringErase; }),
        integerKey<D>("seed", [](D& d) -> auto& { return d.flash.seed; }),
        integerKey<D>("power_cut_after_pages", [](D& d) -> auto& { return d.flashFaults.powerCutAfterPages; }),
        pageKey<D>("hanging_page", [](D& d) -> PageSelector& { return d.flashFaults.hangingWriteCycle; }),
        pageKey<D>("slow_page", [](D& d) -> PageSelector& { return d.flashFaults.slowWriteCycle; }),
        integerKey<D>("slow_write_cycle_us", [](D& d) -> auto& { return d.flashFaults.slowWriteCycleUs; }),
        pageKey<D>("bad_readback_page", [](D& d) -> PageSelector& { return d.flashFaults.badReadback; }),
        integerKey<D>("bad_readback_mask", [](D& d) -> auto& { return d.flashFaults.badReadbackMask; }, 1, 0x7F),
        tablesKey<D, StuckBits>("stuck_bits", [](D& d) -> std::vector<StuckBits>& { return d.flashFaults.stuckBits; },
                                stuckBitsKeys),
        tablesKey<D, BusStall>("stall", [](D& d) -> std::vector<BusStall>& { return d.flashFaults.stalls; },
                               stallKeys),
    };
    return keys;
}

// A device as its keys give it, before the dump, the image and the flash
// part that depend on more than one key are settled.
struct DeviceKeys {
    // Keys that depend on no other key are stored here directly.
    DeviceDescription device;
    // Optional, so that a missing slot can be told from 00:00.0, which is a valid location and
    // also PciSlot's default.
    std::optional<PciSlot> slot;
    // The text of the dump, not its path; readDevice parses it once the slot is known.
    std::optional<std::string> dump;
    // Set when the `eprom` key supplied a file. The vector alone would not do, because an empty
    // one also stands for a blank part.
    bool epromFile = false;
    // This and `flash` point into the parsed TOML tree and own nothing; null means the key was not
    // given. They are valid only while that tree lives, which covers readDevice.
    const toml::table* image = nullptr;
    const toml::table* flash = nullptr;
};

const Keys<DeviceKeys>& deviceKeys() {
    using D = DeviceKeys;
    using Reader = MachineFileReader;
    using Table = toml::table;
    using Path = std::string;
    // Keys that affect each other are only collected here and settled in readDevice, so their
    // order in this table does not matter.
    static const Keys<D> keys = {
        key<D>("slot", [](Reader& r, const Table& t, const Path& p, std::string_view k, D& d) {
            // Goes to the optional beside the device, not to `device.slot`, which readDevice sets
            // at the end.
            return r.slot(t, p, k, d.slot);
        }),
        key<D>("kind", [](Reader& r, const Table& t, const Path& p, std::string_view k, D& d) {
            return r.choice(t, p, k,
                            {{"auto", DeviceKind::Automatic}, {"card", DeviceKind::Card},
                             {"companion", DeviceKind::Companion}, {"plain", DeviceKind::Plain}},
                            d.device.kind);
        }),
        integerKey<D>("vendor", [](D& d) -> auto& { return d.device.vendorId; }),
        integerKey<D>("device_id", [](D& d) -> auto& { return d.device.deviceId; }),
        integerKey<D>("revision", [](D& d) -> auto& { return d.device.revision; }),
        integerKey<D>("class_code", [](D& d) -> auto& { return d.device.classCode; }, 0, 0xFFFFFF),
        integerKey<D>("command", [](D& d) -> auto& { return d.device.command; }),
        key<D>("bars", [](Reader& r, const Table& t, const Path& p, std::string_view k, D& d) {
            return r.readBars(t, p, k, d.device.bars);
        }),
        key<D>("bar_masks", [](Reader& r, const Table& t, const Path& p, std::string_view k, D& d) {
            // The emplace makes the optional set, and a set value takes the place of the kind's
            // default masks. `rom_mask` works the same way. Without the key the optional stays
            // unset and the defaults apply.
            return r.readBars(t, p, k, d.device.barMasks.emplace());
        }),
        integerKey<D>("rom", [](D& d) -> auto& { return d.device.romBar; }),
        integerKey<D>("rom_mask", [](D& d) -> auto& { return d.device.romMask.emplace(); }),
        key<D>("config", [](Reader& r, const Table& t, const Path& p, std::string_view k, D& d) {
            bool present = false;
            // The emplace alone marks the dump as given, and `present` only satisfies the call.
            // This depends on the reader running only for a key that is in the table.
            return r.file(t, p, k, TEXT_FILE_LIMIT, d.dump.emplace(), present);
        }),
        key<D>("eprom", [](Reader& r, const Table& t, const Path& p, std::string_view k, D& d) {
            std::string contents;
            if (!r.file(t, p, k, EPROM_FILE_LIMIT, contents, d.epromFile)) {
                return false;
            }
            // The bytes are taken at the file's own length; no padding is added at this point.
            d.device.eprom.assign(contents.begin(), contents.end());
            return true;
        }),
        key<D>("eprom_image", [](Reader& r, const Table& t, const Path& p, std::string_view k, D& d) {
            d.image = r.subTable(t, p, k);
            // Success is judged by the reader's error, not by the pointer. The table's contents
            // are read later, by readDevice.
            return r.error().empty();
        }),
        key<D>("flash", [](Reader& r, const Table& t, const Path& p, std::string_view k, D& d) {
            d.flash = r.subTable(t, p, k);
            return r.error().empty();
        }),
    };
    return keys;
}

// Declared ahead because readDevice calls it, while its definition stands below with the keys of
// the image.
bool readImage(MachineFileReader& r, const toml::table& t, const std::string& path, std::vector<std::uint8_t>& eprom);

// Collects the keys, then settles what depends on several of them: the dump, the slot, the EPROM
// contents, the flash part and its name. The work is done on a local record and `d` is assigned
// only at the end, so a failure leaves `d` as it was.
bool readDevice(MachineFileReader& r, const toml::table& t, const std::string& path, DeviceDescription& d) {
    DeviceKeys keys;
    if (!r.readKeys(t, path, deviceKeys(), keys)) {
        return false;
    }
    if (keys.dump) {
        LspciDevice dumped;
        std::string problem;
        // A slot from the file, if there is one, goes in with the dump, and the slot of the device
        // found comes back out. A device with `config` can therefore do without a `slot` key,
        // which is why this block must come before the test for a missing slot.
        if (!parseLspciDump(*keys.dump, keys.slot, dumped, problem)) {
            return r.fail(*t.get("config"), path + "config", problem);
        }
        // From here on the dump stands for the vendor, device, class, command and BAR fields, even
        // if the file gave those keys too.
        keys.device.configSpace = dumped.config;
        keys.slot = dumped.slot;
    }
    if (!keys.slot) {
        return r.fail(t, path + "slot", "missing");
    }
    keys.device.slot = *keys.slot;
    if (keys.image != nullptr) {
        // Both keys fill the same vector, and the generated image would silently replace the
        // file's bytes, so the pair is refused.
        if (keys.epromFile) {
            return r.fail(*keys.image, path + "eprom_image", "give either eprom or eprom_image");
        }
        if (!readImage(r, *keys.image, path + "eprom_image.", keys.device.eprom)) {
            return false;
        }
    }
    // The flash keys take a DeviceDescription, not a DeviceKeys, so they cannot be read in the
    // same pass as the device's other keys.
    if (keys.flash != nullptr && !r.readKeys(*keys.flash, path + "flash.", flashKeys(), keys.device)) {
        return false;
    }
    // Codes of their own make a part the table does not know.
    FlashSettings& flash = keys.device.flash;
    // The lookup uses the final codes, after `part`, `manufacturer_code` and `device_code` have
    // all had their say, and it also runs when there is no flash table. Codes that match another
    // entry give that entry's name, but the kind, sizes and times stay as they were set.
    const FlashPart* part = findFlashPart(flash.manufacturerCode, flash.deviceCode);
    flash.partName = part != nullptr ? part->name : "";
    d = std::move(keys.device);
    return true;
}

// The generated BIOS image an EPROM starts with.
const Keys<BiosImageSpec>& imageKeys() {
    using S = BiosImageSpec;
    // The length is checked against the generator's limits while reading, so makeBiosImage gets no
    // length from a file that lies outside them.
    static const Keys<S> keys = {
        integerKey<S>("length", [](S& s) -> auto& { return s.length; }, BIOS_IMAGE_MIN_LENGTH, BIOS_IMAGE_MAX_LENGTH),
        integerKey<S>("version_major", [](S& s) -> auto& { return s.versionMajor; }),
        integerKey<S>("version_minor", [](S& s) -> auto& { return s.versionMinor; }),
        integerKey<S>("vendor", [](S& s) -> auto& { return s.vendorId; }),
        integerKey<S>("device_id", [](S& s) -> auto& { return s.deviceId; }),
        integerKey<S>("subsystem_vendor", [](S& s) -> auto& { return s.subsystemVendorId; }),
        integerKey<S>("subsystem_board", [](S& s) -> auto& { return s.subsystemBoardId; }),
        integerKey<S>("memory_clock", [](S& s) -> auto& { return s.memoryClockMhz; }),
        booleanKey<S>("valid_checksum", [](S& s) -> auto& { return s.validChecksum; }),
    };
    return keys;
}

// Reads the keys into a fresh spec, so those left out keep the defaults of BiosImageSpec. `eprom`
// is replaced as a whole, and only after every key was read without error.
bool readImage(MachineFileReader& r, const toml::table& t, const std::string& path, std::vector<std::uint8_t>& eprom) {
    BiosImageSpec spec;
    if (!r.readKeys(t, path, imageKeys(), spec)) {
        return false;
    }
    eprom = makeBiosImage(spec);
    return true;
}

// `kind` is read first: it says which of the tables below the fault's keys are.
template <typename R>
Key<R> faultKindKey() {
    // Does nothing on purpose. readFault has already used the value, but readKeys refuses keys it
    // does not find in its table, so `kind` needs an entry in each fault table.
    return key<R>("kind", [](MachineFileReader&, const toml::table&, const std::string&, std::string_view, R&) {
        return true;
    });
}

// `slot` and `register` fill optionals: given, they narrow the fault to that slot or register;
// left out, they match any. `nth` has no lower limit of 1 because 0 means every matching call.
const Keys<BiosFault>& biosFaultKeys() {
    using F = BiosFault;
    static const Keys<F> keys = {
        faultKindKey<F>(),
        integerKey<F>("function", [](F& f) -> auto& { return f.function; }),
        integerKey<F>("status", [](F& f) -> auto& { return f.status; }),
        booleanKey<F>("carry", [](F& f) -> auto& { return f.carry; }),
        integerKey<F>("nth", [](F& f) -> auto& { return f.nth; }),
        key<F>("slot", [](MachineFileReader& r, const toml::table& t, const std::string& p, std::string_view k,
                          F& f) { return r.slot(t, p, k, f.slot); }),
        integerKey<F>("register", [](F& f) -> auto& { return f.registerNumber.emplace(); }),
    };
    return keys;
}

// Without `nth` the record keeps 0, so the fault refuses every matching request. A BIOS fault
// differs: its default is 1, the first match only.
const Keys<MappingFault>& mappingFaultKeys() {
    using F = MappingFault;
    static const Keys<F> keys = {
        faultKindKey<F>(),
        integerKey<F>("base", [](F& f) -> auto& { return f.physicalBase.emplace(); }),
        integerKey<F>("nth", [](F& f) -> auto& { return f.nth; }),
    };
    return keys;
}

const Keys<SignalFault>& signalFaultKeys() {
    using F = SignalFault;
    static const Keys<F> keys = {
        faultKindKey<F>(),
        key<F>("signal", [](MachineFileReader& r, const toml::table& t, const std::string& p, std::string_view k, F& f) {
            std::string name;
            bool present = false;
            if (!r.string(t, p, k, name, present)) return false;
            // 0 serves as "no such signal" here and again in readFault, where it reveals that the
            // key was left out.
            f.signal = signals::signalNumber(name);
            return f.signal != 0 || r.fail(*t.get(k), p + std::string(k),
                                           "\"" + name + "\" is no signal's name (\"INT\", \"USR1\", \"RTMIN+2\" ...)");
        }),
        integerKey<F>("after_call", [](F& f) -> auto& { return f.afterCall; }, 1),
    };
    return keys;
}

// Reads `kind` by itself first, because it decides which key table applies; a key that belongs to
// another kind of fault is then refused. The fault is built in a local record and appended only
// after its checks.
bool readFault(MachineFileReader& r, const toml::table& t, const std::string& path, MachineDescription& machine) {
    std::string kind;
    bool present = false;
    if (!r.string(t, path, "kind", kind, present)) {
        return false;
    }
    if (kind == "bios") {
        BiosFault fault;
        if (!r.readKeys(t, path, biosFaultKeys(), fault)) {
            return false;
        }
        // The test looks in the table and not at the record, because 0 is the field's default and
        // a file may also write it. The record could not tell the two apart.
        if (t.get("function") == nullptr) {
            return r.fail(t, path + "function", "missing");
        }
        machine.biosFaults.push_back(fault);
        return true;
    }
    if (kind == "mapping") {
        MappingFault fault;
        if (!r.readKeys(t, path, mappingFaultKeys(), fault)) {
            return false;
        }
        machine.mappingFaults.push_back(fault);
        return true;
    }
    if (kind == "signal") {
        SignalFault fault;
        if (!r.readKeys(t, path, signalFaultKeys(), fault)) {
            return false;
        }
        // Here the record is enough: the key's reader already refuses a name that gives 0, so 0
        // can only mean that `signal` was not given.
        if (fault.signal == 0) {
            return r.fail(t, path + "signal", "missing");
        }
        machine.signalFaults.push_back(fault);
        return true;
    }
    // Reached for an unknown kind and for a missing one. The error points at the value when there
    // is one, and otherwise at the fault's own table, so that it still has a line to name.
    return r.fail(present ? *t.get("kind") : static_cast<const toml::node&>(t), path + "kind",
                "\"bios\", \"mapping\" or \"signal\" is wanted");
}

// The top of the file: the BIOS, the clock, the devices and the faults.
const Keys<MachineDescription>& machineKeys() {
    using M = MachineDescription;
    using Reader = MachineFileReader;
    using Table = toml::table;
    using Path = std::string;
    static const Keys<M> keys = {
        key<M>("bios", [](Reader& r, const Table& t, const Path& p, std::string_view k, M& m) {
            const toml::table* bios = r.subTable(t, p, k);
            // A null sub-table is a failure here. The prefix "bios." makes messages name the full
            // key, such as "bios.signature".
            return bios != nullptr && r.readKeys(*bios, "bios.", biosKeys(), m.bios);
        }),
        key<M>("clock", [](Reader& r, const Table& t, const Path& p, std::string_view k, M& m) {
            const toml::table* clock = r.subTable(t, p, k);
            if (clock == nullptr || !r.readKeys(*clock, "clock.", clockKeys(), m.costs)) {
                return false;
            }
            // The program waits for a write cycle by reading the EPROM and the
            // clock in turn; if neither costs anything, the wait never ends.
            if (m.costs.memoryReadNs == 0 && m.costs.clockReadNs == 0) {
                const toml::node* node = clock->get("clock_read_ns");
                return r.fail(node != nullptr ? *node : static_cast<const toml::node&>(*clock), "clock.clock_read_ns",
                              "cannot be 0 when memory_read_ns is 0 too: no time would pass while the program "
                              "polls the EPROM");
            }
            return true;
        }),
        integerKey<M>("trace_limit", [](M& m) -> auto& { return m.traceLimit; }),
        key<M>("device", [](Reader& r, const Table& t, const Path& p, std::string_view k, M& m) {
            return r.eachTable(t, p, k, [&](const toml::table& entry, const std::string& at) {
                DeviceDescription device;
                if (!readDevice(r, entry, at, device)) {
                    return false;
                }
                // The comparison comes after readDevice, so a slot taken from a dump is checked
                // like one written in the file. Devices are kept in file order, and the later of
                // two at one slot is the one reported.
                for (const DeviceDescription& other : m.devices) {
                    if (other.slot == device.slot) {
                        return r.fail(entry, at + "slot", "a second device at " + slotText(device.slot));
                    }
                }
                m.devices.push_back(device);
                return true;
            });
        }),
        key<M>("fault", [](Reader& r, const Table& t, const Path& p, std::string_view k, M& m) {
            return r.eachTable(t, p, k, [&](const toml::table& entry, const std::string& at) {
                return readFault(r, entry, at, m);
            });
        }),
    };
    return keys;
}

}  // namespace

// If the library's nesting limit changes and the screen's does not, the build stops here, before
// the two can disagree about which files are too deep.
static_assert(TOML_NESTING_LIMIT == TOML_MAX_NESTED_VALUES, "the screen keeps to the library's own limit");

bool parseMachineText(const std::string& text, const std::string& name, const std::string& baseDirectory,
                      MachineDescription& description, std::string& error) {
    // Starts from the defaults even when the caller reuses a record. The readers append to the
    // device and fault lists, so old entries would otherwise remain and could clash with the new
    // slots.
    description = MachineDescription{};
    // The screen is given a copy, and the parser then reads that copy as the screen left it; the
    // caller's text is not touched.
    std::string screened = text;
    if (!screenTomlText(screened, name, error)) {
        return false;
    }
    // Declared outside the try block because the readers below work on its nodes and keep pointers
    // to them while a device is read.
    toml::table root;
    try {
        root = toml::parse(screened, name);
    } catch (const toml::parse_error& problem) {
        // A syntax error belongs to no key, so this message has only the file, the line and the
        // parser's description.
        error = name + ":" + std::to_string(problem.source().begin.line) + ": " + std::string(problem.description());
        return false;
    }
    MachineFileReader reader(name, baseDirectory);
    // The empty prefix marks the top level; nested tables add their own, and the reader puts it
    // before the key in messages.
    if (!reader.readKeys(root, "", machineKeys(), description)) {
        error = reader.error();
        return false;
    }
    return true;
}

// Reads the file and passes its text on. When reading fails or the file is empty, it returns
// before `description` is touched; later failures leave it partly filled.
bool parseMachineFile(const std::string& path, MachineDescription& description, std::string& error) {
    std::string text;
    std::string reason;
    const InputStatus status = readInputFile(path, TEXT_FILE_LIMIT, text, reason);
    if (status != InputStatus::Read) {
        error = path + ": cannot read the machine file: " + inputProblem(status, TEXT_FILE_LIMIT, reason);
        return false;
    }
    // Refused here because parseMachineText makes no such test of its own.
    if (text.empty()) {
        error = path + ": the machine file is empty";
        return false;
    }
    const std::size_t slash = path.find_last_of('/');
    // Relative paths in the file are taken from the file's own directory, not from where the
    // program was started: "machines/a.toml" gives "machines", and a bare "a.toml" gives ".".
    const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash);
    return parseMachineText(text, path, directory, description, error);
}

}  // namespace sim
