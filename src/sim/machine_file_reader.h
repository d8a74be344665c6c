// Reading a machine file's TOML tables: the checked readers of each kind of
// value, each reporting "FILE:LINE: KEY: what", and tables of keys that bind
// each key to its reader and to the member it fills (see machine_file.cpp).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <toml++/toml.h>

#include "sim/machine_description.h"

namespace sim::machine_file {

template <typename T>
constexpr std::int64_t largest() {
    return std::numeric_limits<T>::max() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? std::numeric_limits<std::int64_t>::max()
               : static_cast<std::int64_t>(std::numeric_limits<T>::max());
}

class MachineFileReader;

// One key of a table: its name and how it is read into the record R that the
// table fills. A table of them is the whole of what a table may hold: a key
// not in it is refused, and each key present is read in the table's order.
template <typename R>
struct Key {
    std::string_view name;
    std::function<bool(MachineFileReader&, const toml::table&, const std::string& path, std::string_view key, R&)>
        read;
};

template <typename R>
using Keys = std::vector<Key<R>>;

class MachineFileReader {
  public:
    MachineFileReader(std::string name, std::string baseDirectory)
        : name_(std::move(name)), baseDirectory_(std::move(baseDirectory)) {}

    const std::string& error() const { return error_; }

    bool fail(const toml::node& node, const std::string& key, const std::string& what) {
        error_ = name_ + ":" + std::to_string(node.source().begin.line) + ": " + key + ": " + what;
        return false;
    }
    // Refuses a key that `keys` does not name, then reads those present.
    template <typename R>
    bool readKeys(const toml::table& table, const std::string& path, const Keys<R>& keys, R& record);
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

    bool readBars(const toml::table& table, const std::string& path, std::string_view key,
                  std::array<std::uint32_t, 5>& out);

  private:
    std::string name_;
    std::string baseDirectory_;
    std::string error_;
};

template <typename R>
bool MachineFileReader::readKeys(const toml::table& table, const std::string& path, const Keys<R>& keys,
                                 R& record) {
    for (auto&& [key, node] : table) {
        const std::string_view name = key.str();
        if (std::none_of(keys.begin(), keys.end(), [name](const Key<R>& k) { return k.name == name; })) {
            return fail(node, path + std::string(name), "unknown key");
        }
    }
    for (const Key<R>& key : keys) {
        if (table.get(key.name) != nullptr && !key.read(*this, table, path, key.name, record)) {
            return false;
        }
    }
    return error_.empty();
}

// Keys of the common kinds, bound to what `get` returns of the record: an
// integer in [min, max] (max: the member type's largest), true or false, or
// a reader of its own.
template <typename R, typename Get>
Key<R> integerKey(std::string_view name, Get get, std::int64_t min = 0, std::optional<std::int64_t> max = {}) {
    using T = std::remove_reference_t<decltype(get(std::declval<R&>()))>;
    const std::int64_t most = max.value_or(largest<T>());
    return {name, [get, min, most](MachineFileReader& r, const toml::table& t, const std::string& path,
                                   std::string_view key, R& record) {
                return r.integer(t, path, key, get(record), min, most);
            }};
}

template <typename R, typename Get>
Key<R> booleanKey(std::string_view name, Get get) {
    return {name, [get](MachineFileReader& r, const toml::table& t, const std::string& path, std::string_view key,
                        R& record) { return r.boolean(t, path, key, get(record)); }};
}

template <typename R, typename Read>
Key<R> key(std::string_view name, Read read) {
    return {name, read};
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


}  // namespace sim::machine_file
