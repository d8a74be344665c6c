#include "app/command_line.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "app/card_slot.h"
#include "app/run_options.h"
#include "app/run_outcome.h"
#include "app/usage_text.h"
#include "common/message_sink.h"

namespace {

// True when the digits, after white space and a sign, begin with "0b" or
// "0B". C23 made that a binary prefix, and newer C libraries give it to
// strtol by default; under the POSIX rules it is a 0 followed by text.
bool hasBinaryPrefix(const char* text) {
    while (std::isspace(static_cast<unsigned char>(*text))) {
        ++text;
    }
    if (*text == '+' || *text == '-') {
        ++text;
    }
    return text[0] == '0' && (text[1] == 'b' || text[1] == 'B');
}

// A number in strtol's base-0 syntax, saturated to the signed 32-bit range.
// Returns 1 only when at least one digit was read and nothing follows them.
int parseNumber(const char* text, std::int32_t* value) {
    if (hasBinaryPrefix(text)) {
        return 0;
    }
    char* end = nullptr;
    errno = 0;
    long number = std::strtol(text, &end, 0);
    if (end == text || *end != '\0') {
        return 0;
    }
    if (number > INT32_MAX) {
        number = INT32_MAX;
    } else if (number < INT32_MIN) {
        number = INT32_MIN;
    }
    *value = static_cast<std::int32_t>(number);
    return 1;
}

// -b and -s: the value as typed, 0 when it is no number, then echoed. A
// number that does not fit the image's 16-bit field is refused as a -m value
// beyond 255 is, with its line, and held as 0. Returns 1 when the value was taken.
int setSubsystemId(MessageSink& messages, const char* text, std::int32_t* field, const char* echoFormat, char letter) {
    std::int32_t value = 0;
    int taken = parseNumber(text, &value);
    if (taken && (value < 0 || value > 0xFFFF)) {
        // Refused as a value that is no number is, never cut to its low 16 bits.
        messages.err("romsmith: -%c %s does not fit the 16-bit ID: give 0 to 0xFFFF\n", letter, text);
        taken = 0;
    }
    *field = taken ? value : 0;
    messages.out(echoFormat, static_cast<unsigned>(*field));
    return taken;
}

// -d and -m: the value, or 0 and the refusal when it is no number or out of
// range. Returns 1 when the value was taken.
int setRangedValue(MessageSink& messages, const char* text, std::int32_t* field, std::int32_t highest, const char* refusal) {
    std::int32_t value = 0;
    if (parseNumber(text, &value) && value >= 0 && value <= highest) {
        *field = value;
        return 1;
    }
    *field = 0;
    messages.out("%s", refusal);
    return 0;
}

// --slot: the card's PCI address, or the refusal when it names none.
// Returns 1 when the value was taken.
int setCardSlot(MessageSink& messages, const char* text, RunOptions* options) {
    const SlotReading reading = readCardSlot(text, &options->slotAddress);
    options->slotGiven = reading == SlotReading::address;
    if (!options->slotGiven) {
        messages.err("romsmith: --slot '%s' %s\n", text, cardSlotProblem(reading));
    }
    return options->slotGiven;
}

// The value of --slot VALUE or --slot=VALUE, or null when `argument` is
// another option; a bare --slot takes the next argument, as -d does.
const char* slotValue(int argc, char** argv, int& i) {
    const char* argument = argv[i];
    constexpr char NAME[] = "--slot";
    if (std::strncmp(argument, NAME, sizeof NAME - 1) != 0) return nullptr;
    const char* rest = argument + sizeof NAME - 1;
    if (*rest == '=') return rest + 1;
    if (*rest != '\0') return nullptr;
    return i + 1 < argc ? argv[++i] : "";
}

[[noreturn]] void endWithUsage(MessageSink& messages, RunOutcome ending, RunOutcome* outcome, const ProgramEnd& end) {
    printUsage(messages);
    *outcome = ending;
    if (end.endRun != nullptr) end.endRun(end.context, exitStatusFor(ending));
    // A host's end never returns; nothing of a run may go on after its usage.
    std::abort();
}

[[noreturn]] void refuseArgument(MessageSink& messages, const char* format, const char* argument, RunOutcome* outcome,
                                 const ProgramEnd& end) {
    messages.err(format, argument);
    endWithUsage(messages, RunOutcome::Usage, outcome, end);
}

// An argument that starts with '/' is a path, not an option, when it names
// something that exists or has a second '/' (no option has one), so that
// /home/u/new.rom is the file and /a, /h, /d2 stay options.
bool isSlashPath(const char* argument) {
    if (argument[0] != '/') {
        return false;
    }
    if (std::strchr(argument + 1, '/') != nullptr) {
        return true;
    }
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(argument, error));
}

}  // namespace

int isOptionArgument(const char* argument) {
    return argument[0] == '-' || (argument[0] == '/' && !isSlashPath(argument));
}

void printUsage(MessageSink& messages) {
    messages.errText(programUsageText().c_str());
}

int parseCommandLine(MessageSink& messages, int argc, char** argv, RunOptions* options, RunOutcome* outcome,
                     const ProgramEnd& end) {
    // A value refused anywhere on the line ends the run, as a refused device
    // number does: a later good value does not make the command line what
    // the user meant.
    int valuesTaken = 1;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (!isOptionArgument(argument)) {
            if (i != argc - 1) {
                refuseArgument(messages, "Bad argument \"%s\".  Try using...\n\n", argument, outcome, end);
            }
            options->imagePath = argument;
            continue;
        }
        if (const char* slot = slotValue(argc, argv, i)) {
            valuesTaken &= setCardSlot(messages, slot, options);
            continue;
        }
        char letter = argument[1];
        const char* value = letter != '\0' ? argument + 2 : argument + 1;
        // -d and -m take the next argument, whatever it is, when nothing is attached.
        if ((letter == 'd' || letter == 'm') && *value == '\0' && i + 1 < argc) {
            value = argv[++i];
        }
        switch (letter) {
            case '&':
                options->forceLoad = 1;
                break;
            case '?':
            case 'h':
                endWithUsage(messages, RunOutcome::Help, outcome, end);
            case 'a':
                options->updateAll = 1;
                break;
            case 'r':
                options->rawLoad = 1;
                break;
            case 'b':
                valuesTaken &=
                    setSubsystemId(messages, value, &options->subsystemBoardId, "SubSystem Board ID = 0x%.4x\n", 'b');
                break;
            case 's':
                valuesTaken &=
                    setSubsystemId(messages, value, &options->subsystemVendorId, "SubSystem Vendor ID = 0x%.4x\n", 's');
                break;
            case 'd':
                options->deviceNumberGiven =
                    setRangedValue(messages, value, &options->deviceNumber, DEVICE_NUMBERS - 1, "Number of devices = 0..7.\n");
                valuesTaken &= options->deviceNumberGiven;
                break;
            case 'm':
                valuesTaken &= setRangedValue(messages, value, &options->maxMemoryClock, 255, "max clock is 255.\n");
                break;
            case 'v': {
                std::int32_t verbosity = 1;
                options->verbosity = parseNumber(value, &verbosity) ? verbosity : 1;
                break;
            }
            default:
                refuseArgument(messages, "Bad option \"%s\".  Try using...\n\n", argument, outcome, end);
        }
    }
    return valuesTaken;
}
