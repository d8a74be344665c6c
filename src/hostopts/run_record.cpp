#include "hostopts/run_record.h"

#include "hostopts/flash_part_text.h"
#include "hostopts/json_fields.h"
#include "common/json_writer.h"
#include "hostopts/run_signals.h"

namespace hostopts {

std::string reportOutcome(const RunRecord& record) {
    if (record.signal != 0 && !record.storeReached) {
        return "interrupted";
    }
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
    json.key("index");
    json.value(static_cast<std::int64_t>(card->index));
    json.key("slot");
    json.value(card->slot);
    json.key("vendor");
    json.value(hexWord(card->vendorId));
    json.key("device_id");
    json.value(hexWord(card->deviceId));
    json.endObject();
}

void writeBiosBefore(JsonWriter& json, const std::optional<BiosSummary>& bios) {
    if (!bios) {
        json.null();
        return;
    }
    json.beginObject();
    json.key("valid");
    json.value(bios->valid);
    json.key("version");
    json.value(versionText(*bios));
    json.endObject();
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
    writeBiosBefore(json, record.biosBefore);
    json.key("flash_part");
    writeFlashPartObject(json, record.part ? &*record.part : nullptr);
    json.key("written_as");
    json.value(record.writtenAs.empty() ? nullptr : record.writtenAs.c_str());
    json.key("bios_after");
    if (record.imageVersion) {
        json.beginObject();
        json.key("version");
        json.value(*record.imageVersion);
        json.endObject();
    } else {
        json.null();
    }
    json.key("pages_written");
    json.value(static_cast<std::int64_t>(record.pagesWritten));
    json.key("pages_retried");
    json.value(static_cast<std::int64_t>(record.pagesRetried));
    json.key("failed_offsets");
    json.beginArray();
    for (std::uint32_t offset : record.failedOffsets) json.value(static_cast<std::int64_t>(offset));
    json.endArray();
    json.key("backup");
    json.value(record.backupPath ? record.backupPath->c_str() : nullptr);
    json.key("signal");
    const std::string signal = runSignalName(record.signal);
    json.value(record.signal != 0 ? signal.c_str() : nullptr);
    json.key("command");
    json.value(record.command);
}

std::string runReportJson(const RunRecord& record, int exitStatus) {
    JsonWriter json;
    json.beginObject();
    writeRunMembers(json, record, exitStatus);
    json.endObject();
    return json.text();
}

}  // namespace hostopts
