#include "hostopts/run_record.h"

#include "hostopts/flash_part_text.h"
#include "hostopts/json_fields.h"
#include "common/ending_signals.h"
#include "common/json_vocabulary.h"

namespace hostopts {

std::string reportOutcome(const RunRecord& record) {
    // A signal that came after the first store was reached does not count as an interruption: the
    // program's own outcome is reported, and the signal still shows in its own member.
    if (record.signal != 0 && !record.storeReached) {
        return "interrupted";
    }
    // A failure before the first store left no page written by the walk, so it is reported as a
    // refusal.
    if (record.programOutcome == RunOutcome::Failed && !record.storeReached) {
        return runOutcomeName(RunOutcome::Refused);
    }
    return runOutcomeName(record.programOutcome);
}

namespace {

void writeCard(JsonWriter& json, const std::optional<OpenedCard>& card) {
    if (!card) {
        json.null();
        return;
    }
    json.beginObject();
    writeCardMembers(json, card->index, card->slot, card->vendorId, card->deviceId);
    json.endObject();
}

void writeOffsets(JsonWriter& json, const char* name, const std::vector<std::uint32_t>& offsets) {
    json.key(name);
    json.beginArray();
    for (std::uint32_t offset : offsets) json.value(static_cast<std::int64_t>(offset));
    json.endArray();
}

}  // namespace

void writeRunMembers(JsonWriter& json, const RunRecord& record, int exitStatus) {
    json.key("outcome");
    json.value(reportOutcome(record));
    json.key("exit_status");
    json.value(static_cast<std::int64_t>(exitStatus));
    json.key("card");
    writeCard(json, record.card);
    json.key("bios_before");
    writeBiosObject(json, record.biosBefore);
    json.key("flash_part");
    writeFlashPartObject(json, record.part ? &*record.part : nullptr);
    json.key("written_as");
    json.value(record.writtenAs.empty() ? nullptr : record.writtenAs.c_str());
    json.key("bios_after");
    writeBiosObject(json, record.biosAfter);
    json.key("bios_written");
    writeBiosObject(json, record.biosWritten);
    json.key("pages_written");
    json.value(static_cast<std::int64_t>(record.pagesWritten));
    json.key("pages_retried");
    json.value(static_cast<std::int64_t>(record.pagesRetried));
    json.key("sectors_erased");
    json.value(static_cast<std::int64_t>(record.sectorsErased));
    writeOffsets(json, "failed_offsets", record.failedOffsets);
    writeOffsets(json, "differing_offsets", record.differingOffsets);
    json.key("backup");
    json.value(record.backupPath ? record.backupPath->c_str() : nullptr);
    json.key("sound_backup");
    json.value(record.soundBackup ? record.soundBackup->c_str() : nullptr);
    json.key("signal");
    const std::string signal = signals::signalName(record.signal);
    json.value(record.signal != 0 ? signal.c_str() : nullptr);
    json.key("command");
    json.value(record.command);
}

std::string runReportJson(const RunRecord& record, int exitStatus) {
    JsonWriter json;
    beginJsonDocument(json);
    writeRunMembers(json, record, exitStatus);
    // Closes the object that beginJsonDocument opened; the text is complete only after this.
    json.endObject();
    return json.text();
}

}  // namespace hostopts
