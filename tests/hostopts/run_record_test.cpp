// The run's outcome and the report's keys.
#include <gtest/gtest.h>

#include "common/json_writer.h"
#include "hostopts/run_record.h"

namespace {

using namespace hostopts;

// The program's verdict, where a failure before any store is "refused": the
// card keeps its BIOS.
TEST(RunRecord, TheOutcomeIsTheProgramsWithFailuresBeforeAnyStoreRefused) {
    // The flag storeReached is what splits Failed: with a store reached it reports "failed",
    // without one "refused". Help and Usage share the single outcome "usage", so a reader of the
    // report cannot tell them apart.
    const struct {
        RunOutcome program;
        bool storeReached;
        const char* outcome;
    } cases[] = {
        {RunOutcome::Help, false, "usage"},       {RunOutcome::Usage, false, "usage"},
        {RunOutcome::Written, true, "written"},   {RunOutcome::Unchanged, false, "unchanged"},
        {RunOutcome::Failed, true, "failed"},     {RunOutcome::Failed, false, "refused"},
        {RunOutcome::Refused, false, "refused"},   {RunOutcome::WouldWrite, false, "would-write"},
        {RunOutcome::Differs, false, "differs"},
    };
    for (const auto& c : cases) {
        // A fresh record for each row leaves all but the two fields set below at their defaults.
        RunRecord record;
        record.programOutcome = c.program;
        record.storeReached = c.storeReached;
        EXPECT_EQ(reportOutcome(record), c.outcome) << c.outcome;
    }
}

TEST(RunRecord, TheReportNamesTheCardThePagesAndTheBackup) {
    RunRecord record;
    record.card = OpenedCard{1, "02:00.0", 0x7A7A, 0x0044};
    BiosSummary before;
    before.valid = true;
    before.versionMajor = 1;
    before.versionMinor = 0;
    record.biosBefore = before;
    BiosSummary after = before;
    after.versionMinor = 1;
    record.biosWritten = after;
    BiosSummary readBack = after;
    readBack.valid = false;
    record.biosAfter = readBack;
    record.soundBackup = "/b/02-00.0_7a7a-0044_20261223T120000Z.rom";
    record.programOutcome = RunOutcome::Failed;
    record.storeReached = true;
    record.pagesWritten = 2;
    record.failedOffsets = {0x100, 0x7F80};
    record.backupPath = "/b/02-00.0_7a7a-0044_20261224T120000Z.rom";
    EXPECT_EQ(runReportJson(record, 1),
              "{\n"
              "  \"schema_version\": 2,\n"
              "  \"outcome\": \"failed\",\n"
              "  \"exit_status\": 1,\n"
              "  \"card\": {\n"
              "    \"index\": 1,\n"
              "    \"slot\": \"02:00.0\",\n"
              "    \"chip\": \"Corvanta LA\",\n"
              "    \"vendor_id\": \"0x7a7a\",\n"
              "    \"device_id\": \"0x0044\"\n"
              "  },\n"
              "  \"bios_before\": {\n"
              "    \"state\": \"valid\",\n"
              "    \"valid\": true,\n"
              "    \"version\": \"1.0\",\n"
              "    \"subsystem_vendor_id\": \"0x0000\",\n"
              "    \"subsystem_board_id\": \"0x0000\",\n"
              "    \"memory_clock_mhz\": 0\n"
              "  },\n"
              "  \"flash_part\": null,\n"
              "  \"written_as\": null,\n"
              "  \"bios_after\": {\n"
              "    \"state\": \"invalid\",\n"
              "    \"valid\": false,\n"
              "    \"version\": null,\n"
              "    \"subsystem_vendor_id\": null,\n"
              "    \"subsystem_board_id\": null,\n"
              "    \"memory_clock_mhz\": null\n"
              "  },\n"
              "  \"bios_written\": {\n"
              "    \"state\": \"valid\",\n"
              "    \"valid\": true,\n"
              "    \"version\": \"1.1\",\n"
              "    \"subsystem_vendor_id\": \"0x0000\",\n"
              "    \"subsystem_board_id\": \"0x0000\",\n"
              "    \"memory_clock_mhz\": 0\n"
              "  },\n"
              "  \"pages_written\": 2,\n"
              "  \"pages_retried\": 0,\n"
              "  \"sectors_erased\": 0,\n"
              "  \"failed_offsets\": [\n"
              "    256,\n"
              "    32640\n"
              "  ],\n"
              "  \"differing_offsets\": [],\n"
              "  \"backup\": \"/b/02-00.0_7a7a-0044_20261224T120000Z.rom\",\n"
              "  \"sound_backup\": \"/b/02-00.0_7a7a-0044_20261223T120000Z.rom\",\n"
              "  \"signal\": null,\n"
              "  \"command\": \"flash\"\n"
              "}\n");
}

TEST(RunRecord, ARunThatOpenedNothingReportsNulls) {
    RunRecord record;  // a run that failed before it opened a card
    JsonWriter json;
    json.beginObject();
    // The members go into an object the caller has opened. It is not closed here, so the text is
    // an unfinished document, which is enough for the searches below.
    writeRunMembers(json, record, 1);
    const std::string members = json.text();
    // Searching backwards from position 0 can only match at the very start, so this is a test of
    // the prefix: any key written before "outcome" fails it. The outcome "refused" comes from the
    // defaults alone.
    EXPECT_EQ(members.rfind("{\n  \"outcome\": \"refused\",\n", 0), 0u) << "no schema_version among the members: "
                                                                             << members;
    // What the run never had is still written, as null or an empty list, so the keys stay present.
    for (const char* key : {"\"card\": null", "\"bios_before\": null", "\"bios_after\": null", "\"backup\": null",
                            "\"failed_offsets\": []"}) {
        EXPECT_NE(members.find(key), std::string::npos) << key;
    }
}

}  // namespace
