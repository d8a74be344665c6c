#include "inspect/inspector_run.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/version.h"
#include "common/message_sink.h"
#include "files/path_checks.h"
#include "inspect/checksum_fix.h"
#include "inspect/image_report.h"
#include "inspect/inspector_options.h"
#include "inspect/json_report.h"
#include "common/json_vocabulary.h"
#include "inspect/text_report.h"

namespace {

int usageError(MessageSink& messages, const std::string& problem) {
    messages.err("romsmith-image: %s\n", problem.c_str());
    messages.err("Try 'romsmith-image --help'.\n");
    return INSPECT_USAGE_ERROR;
}

void printFixText(MessageSink& messages, const ChecksumFix& fix, const std::string& outPath) {
    messages.out("\nWrote '%s': checksum byte 0x%02X (was 0x%02X); %s\n", outPath.c_str(), fix.newByte, fix.previousByte,
                fix.copyPasses ? "the copy passes romsmith's checks." : "yet the copy does NOT pass romsmith's checks.");
    if (fix.pciRuleHeldBefore && !fix.pciRuleHoldsAfter) {
        messages.out("Note: the PCI expansion-ROM checksum (length at offset 2) no longer holds in the copy;"
                    " romsmith does not test it, a PC's firmware may.\n");
    }
}

void writeFixJson(JsonWriter& json, const ChecksumFix& fix, const std::string& outPath) {
    json.key("fixed_copy");
    json.beginObject();
    json.key("path");
    json.value(outPath);
    json.key("written");
    json.value(fix.written);
    // The members below exist only for a written copy, so a consumer has to test `written` before
    // it looks for them.
    if (fix.written) {
        json.key("checksum_byte");
        json.value(std::int64_t{fix.newByte});
        json.key("previous_checksum_byte");
        json.value(std::int64_t{fix.previousByte});
        json.key("passes_program_checks");
        json.value(fix.copyPasses);
        json.key("pci_rom_checksum_holds");
        json.value(fix.pciRuleHoldsAfter);
    }
    json.endObject();
}

}  // namespace

int runInspector(MessageSink& messages, int argc, char** argv) {
    InspectorOptions options;
    std::string problem = parseInspectorOptions(argc, argv, options);
    if (!problem.empty()) return usageError(messages, problem);
    if (options.help) {
        messages.outText(inspectorUsage());
        return INSPECT_ALL_PASS;
    }
    if (options.version) {
        return printVersion(messages, "romsmith-image");
    }
    bool fixing = !options.fixChecksumPath.empty();
    if (fixing && files::sameFile(options.files[0], options.fixChecksumPath)) {
        return usageError(messages, "--fix-checksum would overwrite the image itself; name another file");
    }
    // Where the copy cannot go (a link, /dev/stdout, a missing folder) is
    // known before any image is read.
    if (const std::string problem = fixing ? files::outputProblem(options.fixChecksumPath) : ""; !problem.empty()) {
        messages.err("romsmith-image: cannot write '%s': %s\n", options.fixChecksumPath.c_str(), problem.c_str());
        return INSPECT_USAGE_ERROR;
    }

    std::vector<ImageReport> reports;
    bool allPass = true;
    for (const std::string& path : options.files) {
        reports.push_back(inspectImageFile(messages, path));
        allPass = allPass && reports.back().verdictPasses;
    }
    ChecksumFix fix{};
    if (fixing) fix = writeFixedCopy(messages, reports[0], options.fixChecksumPath);
    bool success = fixing ? fix.written && fix.copyPasses : allPass;

    if (options.json) {
        JsonWriter json;
        beginJsonDocument(json);
        json.key("images");
        json.beginArray();
        for (const ImageReport& report : reports) writeJsonReport(json, report);
        json.endArray();
        json.key("all_pass");
        json.value(allPass);
        if (fixing) writeFixJson(json, fix, options.fixChecksumPath);
        json.endObject();
        messages.outText(json.text().c_str());
    } else {
        for (std::size_t i = 0; i < reports.size(); ++i) {
            if (i > 0) messages.out("\n");
            printTextReport(messages, reports[i]);
        }
        if (fix.written) printFixText(messages, fix, options.fixChecksumPath);
    }
    // A report that never reached its reader (a full disk, a closed pipe) is
    // no pass, whatever the images hold.
    if (!messages.flush(MessageStream::Output)) {
        messages.err("romsmith-image: cannot write the report: %s\n", std::strerror(errno));
        return INSPECT_SOME_FAIL;
    }
    return success ? INSPECT_ALL_PASS : INSPECT_SOME_FAIL;
}
