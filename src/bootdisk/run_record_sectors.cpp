#include "bootdisk/run_record_sectors.h"

#include <cstring>
#include <type_traits>

#include "eprom/flash_parts.h"

namespace bootdisk {

namespace {

// Numbers little-endian in 4 bytes; a text as its length (2 bytes) and its
// bytes; offsets into the EPROM in 2 bytes each after their count; a member
// that may be absent after a byte that says whether it is there; a flash
// part by its index in the table (-1 for none); the command by its text.
class SectorWriter {
  public:
    explicit SectorWriter(std::uint8_t* bytes) : at_(bytes), end_(bytes + RUN_RECORD_BYTES) {}
    bool fits() const { return fits_; }

    template <class T>
    void field(T& value) {
        static_assert(std::is_integral_v<T> || std::is_enum_v<T>);
        put(static_cast<std::uint32_t>(static_cast<std::int64_t>(value)), 4);
    }
    void field(std::string& text) {
        put(text.size(), 2);
        if (text.size() > 0xffff) fits_ = false;
        bytes(text.data(), text.size());
    }
    void offsets(std::vector<std::uint32_t>& offsets) {
        put(offsets.size(), 2);
        for (std::uint32_t offset : offsets) {
            if (offset >= EPROM_SIZE) fits_ = false;
            put(offset, 2);
        }
    }
    template <class T, class Members>
    void optional(std::optional<T>& member, const Members& members) {
        put(member.has_value() ? 1 : 0, 1);
        if (member) members(*member);
    }
    void flashPart(const FlashPart*& part) {
        std::int32_t index = -1;
        for (std::size_t i = 0; part != nullptr && i < FLASH_PART_COUNT; ++i) {
            if (&FLASH_PARTS[i] == part) index = static_cast<std::int32_t>(i);
        }
        field(index);
    }
    void command(const char*& command) {
        std::string text = command;
        field(text);
    }
    void bytes(const char* data, std::size_t count) {
        if (count > static_cast<std::size_t>(end_ - at_)) {
            fits_ = false;
            return;
        }
        std::memcpy(at_, data, count);
        at_ += count;
    }

  private:
    void put(std::uint64_t value, int width) {
        if (value >> (8 * width) != 0 && width < 4) fits_ = false;
        if (end_ - at_ < width) {
            fits_ = false;
            return;
        }
        for (int i = 0; i < width; ++i) *at_++ = static_cast<std::uint8_t>(value >> (8 * i));
    }

    std::uint8_t* at_;
    std::uint8_t* end_;
    bool fits_ = true;
};

// Reads what SectorWriter wrote, in the same order.
class SectorReader {
  public:
    explicit SectorReader(const std::uint8_t* bytes) : at_(bytes), end_(bytes + RUN_RECORD_BYTES) {}
    bool whole() const { return whole_; }

    template <class T>
    void field(T& value) {
        static_assert(std::is_integral_v<T> || std::is_enum_v<T>);
        value = static_cast<T>(static_cast<std::int32_t>(take(4)));
    }
    void field(bool& value) { value = take(4) != 0; }
    void field(std::string& text) {
        const std::size_t count = take(2);
        if (count > static_cast<std::size_t>(end_ - at_)) {
            whole_ = false;
            return;
        }
        text.assign(reinterpret_cast<const char*>(at_), count);
        at_ += count;
    }
    void offsets(std::vector<std::uint32_t>& offsets) {
        const std::uint32_t count = take(2);
        offsets.clear();
        for (std::uint32_t i = 0; i < count && whole_; ++i) offsets.push_back(take(2));
    }
    template <class T, class Members>
    void optional(std::optional<T>& member, const Members& members) {
        member.reset();
        if (take(1) == 0) return;
        members(member.emplace());
    }
    void flashPart(const FlashPart*& part) {
        std::int32_t index = -1;
        field(index);
        part = index >= 0 && static_cast<std::size_t>(index) < FLASH_PART_COUNT ? &FLASH_PARTS[index] : nullptr;
    }
    void command(const char*& command) {
        std::string text;
        field(text);
        command = hostopts::RUN_COMMANDS[0];
        for (const char* known : hostopts::RUN_COMMANDS) {
            if (text == known) command = known;
        }
    }
    bool matches(const char* data, std::size_t count) {
        if (count > static_cast<std::size_t>(end_ - at_)) return false;
        const bool same = std::memcmp(at_, data, count) == 0;
        at_ += count;
        return same;
    }

  private:
    std::uint32_t take(int width) {
        if (end_ - at_ < width) {
            whole_ = false;
            return 0;
        }
        std::uint32_t value = 0;
        for (int i = 0; i < width; ++i) value |= static_cast<std::uint32_t>(*at_++) << (8 * i);
        return value;
    }

    const std::uint8_t* at_;
    const std::uint8_t* end_;
    bool whole_ = true;
};

// The disk's own members, then the record's: the one order of both.
template <class Fields>
void keptRunFields(KeptRun& run, Fields& fields) {
    fields.field(run.state);
    fields.field(run.exitStatus);
    fields.field(run.romRead);
    fields.field(run.backupKept);
    fields.field(run.logSize);
    hostopts::runRecordFields(run.record, fields);
}

}  // namespace

bool writeKeptRun(const KeptRun& run, std::uint8_t* sectors) {
    std::memset(sectors, 0, RUN_RECORD_BYTES);
    SectorWriter writer(sectors);
    writer.bytes(RECORD_MAGIC, sizeof RECORD_MAGIC);
    KeptRun copy = run;  // the fields' list takes its members to read or to fill
    keptRunFields(copy, writer);
    return writer.fits();
}

bool readKeptRun(const std::uint8_t* sectors, KeptRun& run) {
    SectorReader reader(sectors);
    if (!reader.matches(RECORD_MAGIC, sizeof RECORD_MAGIC)) return false;
    run = KeptRun{};
    keptRunFields(run, reader);
    return reader.whole();
}

}  // namespace bootdisk
