// What a run did, as the host options' report tells it: the card opened, the
// BIOS before and the image written, the pages, the backup, the outcome.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/run_outcome.h"
#include "eprom/part_identification.h"
#include "hostopts/bios_summary.h"

class JsonWriter;

namespace hostopts {

struct OpenedCard {
    int index = 0;
    std::string slot;
    std::uint16_t vendorId = 0;
    std::uint16_t deviceId = 0;
};

struct RunRecord {
    RunOutcome programOutcome = RunOutcome::Failed;  // what the program decided
    std::optional<OpenedCard> card;
    std::optional<BiosSummary> biosBefore;        // the ROM as the run read it
    std::optional<BiosSummary> biosAfter;         // the EPROM as read back after a walk that stored
    std::optional<BiosSummary> biosWritten;       // the image meant to be written, once a store was made
    bool holdsImage = false;    // the EPROM read back after the walk holds the image written, byte for byte
    std::optional<std::string> soundBackup;  // the newest backup of the card whose BIOS passes the checks
    bool storeReached = false;  // at least one store went to the EPROM
    int pagesWritten = 0;
    int pagesRetried = 0;
    int sectorsErased = 0;  // by the walk; a dry run: those the write would erase
    std::vector<std::uint32_t> failedOffsets;  // pages not read back correctly
    std::vector<std::uint32_t> differingOffsets;  // pages that differ (verification, dry run)
    std::optional<std::string> backupPath;
    std::optional<PartIdentity> part;  // the flash part's answer to the product-ID probe
    std::string writtenAs;             // the table's entry the walk wrote with, "" for none
    int signal = 0;  // the first of the run's signals that came, 0 for none
    const char* command = "flash";  // one of RUN_COMMANDS
};

// The commands a report names: a program's run, or what took its place.
constexpr const char* RUN_COMMANDS[] = {"flash", "list", "save", "twin", "help", "version"};

// Every member of a record, handed to `fields` in one order: what keeps a
// record outside the process (the boot disk's sectors) writes and reads it
// through this one list, so a new member of RunRecord is added here too and
// nowhere else. `fields` takes a number (an integer, bool or enumeration)
// or a text as field(member), a list of offsets as offsets(member), a
// member that may be absent as optional(member, its own fields), a part of
// the table of flash parts as flashPart(member) and the command as
// command(member).
template <class Fields>
void runRecordFields(RunRecord& record, Fields& fields) {
    const auto bios = [&fields](BiosSummary& summary) {
        fields.field(summary.valid);
        fields.field(summary.blank);
        fields.field(summary.versionMajor);
        fields.field(summary.versionMinor);
        fields.field(summary.subsystemVendor);
        fields.field(summary.subsystemBoard);
        fields.field(summary.memoryClockMhz);
    };
    fields.field(record.programOutcome);
    fields.optional(record.card, [&fields](OpenedCard& card) {
        fields.field(card.index);
        fields.field(card.slot);
        fields.field(card.vendorId);
        fields.field(card.deviceId);
    });
    fields.optional(record.biosBefore, bios);
    fields.optional(record.biosAfter, bios);
    fields.optional(record.biosWritten, bios);
    fields.field(record.holdsImage);
    fields.optional(record.soundBackup, [&fields](std::string& path) { fields.field(path); });
    fields.field(record.storeReached);
    fields.field(record.pagesWritten);
    fields.field(record.pagesRetried);
    fields.field(record.sectorsErased);
    fields.offsets(record.failedOffsets);
    fields.offsets(record.differingOffsets);
    fields.optional(record.backupPath, [&fields](std::string& path) { fields.field(path); });
    fields.optional(record.part, [&fields](PartIdentity& part) {
        fields.field(part.manufacturerCode);
        fields.field(part.deviceCode);
        fields.field(part.answered);
        fields.field(part.arrayChanged);
        fields.flashPart(part.part);
        fields.field(part.arrayRestored);
    });
    fields.field(record.writtenAs);
    fields.field(record.signal);
    fields.command(record.command);
}

// "written", "unchanged", "would-write", "differs", "failed", "refused",
// "usage" or "interrupted": the program's own verdict, where a failure that
// never stored into the EPROM is "refused" (the card keeps its BIOS), help is
// a usage path, and a signal that came before the first store ended the run
// "interrupted".
std::string reportOutcome(const RunRecord& record);

// The report's members (outcome and exit status first), into the object
// `json` has open, for a document that holds members of its own beside them
// (and its own schema_version).
void writeRunMembers(JsonWriter& json, const RunRecord& record, int exitStatus);

// The whole report as a JSON document.
std::string runReportJson(const RunRecord& record, int exitStatus);

}  // namespace hostopts
