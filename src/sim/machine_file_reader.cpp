/*
 * Reads single values out of a parsed TOML table, checks type and range, and records what is wrong
 * through fail(). The bool readers treat an absent key as success and leave the output alone, so
 * defaults set beforehand survive. Those that return a pointer give null both for an absent key
 * and for a wrong type, and callers look at error_ to tell which. That works as long as reading
 * stops at the first failure, since an older error would make an absent key look bad.
 */
#include "sim/machine_file_reader.h"

#include "sim/input_file.h"

namespace sim::machine_file {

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

// `present` tells an absent key from an empty string, as both return true. It is also set when the
// type is wrong.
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
    // Parsed into a local first, so a malformed slot leaves `out` as it was.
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
    // Absolute names stand as they are, and others are joined to the base directory: "rom.bin"
    // with base "pcs" becomes "pcs/rom.bin".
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
    // as_table() itself gives null for a node of another type, so the failure above needs no
    // return of its own.
    return node == nullptr ? nullptr : node->as_table();
}

const toml::array* MachineFileReader::arrayOf(const toml::table& table, const std::string& path,
                                              std::string_view key, bool tables) {
    const toml::node* node = table.get(key);
    if (node == nullptr) {
        return nullptr;
    }
    const toml::array* array = node->as_array();
    // toml++ does not count an empty array as an array of tables, so it is let through by name: a
    // list of no entries is valid.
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
    // The key's presence is what switches the selector on. Pages run from -1 to the last 128-byte
    // one.
    out.enabled = true;
    return integer(table, path, key, out.page, -1, EPROM_SIZE / 128 - 1);
}


bool MachineFileReader::readBars(const toml::table& t, const std::string& path, std::string_view key,
                                 std::array<std::uint32_t, 5>& out) {
    const toml::array* array = arrayOf(t, path, key, false);
    if (array == nullptr) {
        return error_.empty();
    }
    // Checked before the loop, which indexes all five elements.
    if (array->size() != 5) {
        return fail(*t.get(key), path + std::string(key), "five values are wanted");
    }
    for (std::size_t i = 0; i < 5; ++i) {
        // value_exact takes integers alone, so 1.0 or true is not converted. The range is tested
        // in 64 bits, before the cast could cut a value such as 0x100000000 down to 0.
        const std::optional<std::int64_t> value = (*array)[i].value_exact<std::int64_t>();
        if (!value || *value < 0 || *value > 0xFFFFFFFFll) {
            // Names the element, as in "bars[2]". Values before it have already been written to
            // `out`.
            return fail((*array)[i], path + std::string(key) + "[" + std::to_string(i) + "]",
                        "a 32-bit unsigned integer is wanted");
        }
        out[i] = static_cast<std::uint32_t>(*value);
    }
    return true;
}


}  // namespace sim::machine_file
