#include "hostopts/host_commands.h"

#include <cstdio>

#include "app/card_choice.h"
#include "app/command_line.h"
#include "common/message_sink.h"
#include "hostopts/eprom_save.h"
#include "hostopts/flash_part_text.h"

namespace hostopts {

namespace {

void usageError(MessageSink& messages, const char* text) {
    messages.err("romsmith: %s\n", text);
}

// The card that -dN among the program's arguments or --slot names, or the
// only one; false after a message when a value is refused, they name an
// image file too, or the card is not chosen (`purpose` as cardChosenFor's).
bool selectedDevice(Run& run, const char* command, const char* purpose, int programArgc, char** programArgv,
                    int& deviceNumber) {
    MessageSink& messages = messagesOf(run);
    if (!parseCommandLine(messages, programArgc, programArgv, &run.options, &run.outcome, run.end)) {
        return false;  // the refusal is printed
    }
    if (run.options.imagePath != nullptr) {
        messages.err("romsmith: %s takes no image file, only -dN or --slot\n", command);
        return false;
    }
    if (!cardChosenFor(run, purpose)) {
        return false;
    }
    deviceNumber = run.options.deviceNumber;
    return true;
}

}  // namespace

std::optional<int> runHostCommand(Run& run, const HostOptions& options, int programArgc, char** programArgv,
                                  const HostCommandHooks& hooks) {
    MessageSink& messages = messagesOf(run);
    int deviceNumber = 0;
    if (options.flashParts) {
        if (programArgc > 1) {
            usageError(messages, "--flash-parts takes no program options");
            return EXIT_STATUS_USAGE;
        }
        messages.outText((options.json ? flashPartsJson() : flashPartsText(hooks.ownPartNote)).c_str());
        return 0;
    }
    if (options.list) {
        if (programArgc > 1) {
            usageError(messages, "--list takes no program options");
            return EXIT_STATUS_USAGE;
        }
        // --slot lists its card alone, once it is found there.
        if (run.options.slotGiven && !cardChosenFor(run, "list")) return EXIT_STATUS_USAGE;
        return printCardList(run.cards, options.json, hooks.verdict,
                             run.options.slotGiven ? run.options.deviceNumber : -1, hooks.backupFolder);
    }
    if (!options.savePath.empty()) {
        if (!selectedDevice(run, "--save", "save", programArgc, programArgv, deviceNumber)) return EXIT_STATUS_USAGE;
        return saveCardEprom(run.cards, options.savePath, deviceNumber);
    }
    if (!options.twinDir.empty()) {
        if (!selectedDevice(run, "--twin", "copy into a twin", programArgc, programArgv, deviceNumber)) return EXIT_STATUS_USAGE;
        return hooks.twin(run.cards, options.twinDir, deviceNumber);
    }
    return std::nullopt;
}

}  // namespace hostopts
