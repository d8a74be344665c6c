#include "hostopts/host_options.h"

#include <cstring>

#include "app/card_slot.h"
#include "app/command_line.h"
#include "common/long_option.h"
#include "eprom/flash_parts.h"

namespace hostopts {

namespace {

// field is a pointer to member, so one loop can store into whichever string of HostOptions the row
// names. The two flags tie a row to a capability in HostOptionSet.
struct ValueOption {
    const char* name;
    std::string HostOptions::*field;
    bool twinOnly;
    bool reportOption;
};

const ValueOption kValueOptions[] = {
    {"--save", &HostOptions::savePath, false, false},
    {"--backup-dir", &HostOptions::backupDir, false, false},
    {"--report", &HostOptions::reportPath, false, true},
    {"--log", &HostOptions::logPath, false, false},
    {"--twin", &HostOptions::twinDir, true, false},
    {"--flash-part", &HostOptions::flashPart, false, false},
    {"--slot", &HostOptions::slot, false, false},
};

struct FlagOption {
    const char* name;
    bool HostOptions::*field;
    bool helpOption;
};

const FlagOption kFlagOptions[] = {
    {"--list", &HostOptions::list, false},
    {"--flash-parts", &HostOptions::flashParts, false},
    {"--json", &HostOptions::json, false},
    {"--no-backup", &HostOptions::noBackup, false},
    {"--verify", &HostOptions::verify, false},
    {"--dry-run", &HostOptions::dryRun, false},
    {"--help", &HostOptions::help, true},
    {"--version", &HostOptions::version, false},
};

// A row with neither flag set is offered in any set. A row that is not offered is skipped by the
// match, so its name is handled like an unknown option.
bool offered(const ValueOption& option, const HostOptionSet& set) {
    return (!option.twinOnly || set.twin) && (!option.reportOption || set.reportAndHelp);
}

// What is wrong with a --slot value; "" for none or a PCI address.
std::string slotProblem(const std::string& slot) {
    pciAddress address = 0;
    const SlotReading reading = slot.empty() ? SlotReading::address : readCardSlot(slot.c_str(), &address);
    return reading == SlotReading::address ? "" : "--slot '" + slot + "' " + cardSlotProblem(reading);
}

}  // namespace

RunMode runModeFor(const HostOptions& options) {
    // Verify wins if both are set, a pair that checkHostOptions rejects.
    if (options.verify) return RunMode::Verify;
    return options.dryRun ? RunMode::DryRun : RunMode::Write;
}

int matchHostOption(int argc, char** argv, int& i, const HostOptionSet& set, HostOptions& options,
                    std::string& error) {
    for (const FlagOption& flag : kFlagOptions) {
        if ((!flag.helpOption || set.reportAndHelp) && std::strcmp(argv[i], flag.name) == 0) {
            options.*flag.field = true;
            return 1;
        }
    }
    for (const ValueOption& option : kValueOptions) {
        if (!offered(option, set)) continue;
        const int matched = cli::matchSingleValueOption(option.name, argc, argv, i, options.*option.field);
        if (matched == cli::REPEATED_OPTION) {
            error = cli::repeatedOptionProblem(option.name);
            return -1;
        }
        if (matched < 0) {
            error = std::string("option ") + option.name + " needs a value";
        }
        if (matched != 0) return matched;
    }
    return 0;
}

bool checkHostOptions(const HostOptions& options, std::string& error) {
    if (options.json && !options.list && !options.flashParts) {
        error = "--json goes with --list or --flash-parts";
    } else if (options.list + !options.savePath.empty() + !options.twinDir.empty() + options.flashParts +
                   options.verify + options.dryRun > 1) {
        error = "--list, --save, --twin, --flash-parts, --verify and --dry-run are separate commands; give one "
                "of them";
    } else if (!options.flashPart.empty() && findFlashPartByName(options.flashPart.c_str()) == nullptr) {
        error = "--flash-part " + options.flashPart + ": no such part in romsmith's table; --flash-parts lists them";
    } else if (options.noBackup && !options.backupDir.empty()) {
        error = "--no-backup and --backup-dir contradict each other";
    } else {
        error = slotProblem(options.slot);
    }
    return error.empty();
}

void noteCardSlot(const HostOptions& options, RunOptions& program) {
    if (!options.slot.empty()) {
        program.slotGiven = readCardSlot(options.slot.c_str(), &program.slotAddress) == SlotReading::address;
    }
}

namespace {

// Two dashes alone are not a long option, which leaves them to the separator test in
// takeHostOptions.
bool isLongOption(const std::string& argument) {
    return argument.size() > 2 && argument.compare(0, 2, "--") == 0;
}

// -d and -m take the next argument as their value when nothing is attached.
bool takesNextArgument(const std::string& argument) {
    // Exactly two characters, so -d and /m qualify while -d1 carries its value already.
    return argument.size() == 2 && (argument[0] == '-' || argument[0] == '/') &&
           (argument[1] == 'd' || argument[1] == 'm');
}

}  // namespace

bool takeHostOptions(const std::vector<std::string>& arguments, const HostOptionSet& set,
                     const ExtraOptionMatch& extra, bool afterDoubleDash, HostOptions& options,
                     std::vector<std::string>& program, std::string& error) {
    // The matchers take a C-style argv of writable pointers, so the arguments are copied. argv
    // points into these strings, and texts must not be resized while it is in use.
    std::vector<std::string> texts(arguments);
    std::vector<char*> argv;
    for (std::string& text : texts) argv.push_back(text.data());
    // Ends the array as main's argv does, so argv[argc] can be read and is null.
    argv.push_back(nullptr);
    const int argc = static_cast<int>(texts.size());
    bool fileNamed = false;  // a long option after the file name is the program's misplaced argument
    for (int i = 0; i < argc; ++i) {
        const std::string argument = texts[static_cast<std::size_t>(i)];
        // The separator itself is dropped. It does not end the matching: known host options after
        // it are still taken, and unknown ones go to the program instead of being an error. After
        // a file name it is passed on like other arguments.
        if (argument == "--" && !fileNamed) {
            afterDoubleDash = true;
            continue;
        }
        if (!isLongOption(argument) || fileNamed) {
            program.push_back(argument);
            // The value is passed on unexamined, so it is not mistaken for a file name: with -d 1
            // --list, the 1 goes along here and --list is still taken as a host option.
            if (takesNextArgument(argument) && i + 1 < argc) {
                program.push_back(texts[static_cast<std::size_t>(++i)]);
            } else if (!isOptionArgument(argument.c_str())) {
                fileNamed = true;
            }
            continue;
        }
        int matched = extra ? extra(argc, argv.data(), i, error) : 0;
        // A 2 from the extra matcher gives the argument to the program, while 0 sends it on to the
        // host tables. The test has to stay ahead of matchHostOption, whose result lands in the
        // same variable.
        if (matched == 2) {
            program.push_back(argument);
            continue;
        }
        if (matched == 0) matched = matchHostOption(argc, argv.data(), i, set, options, error);
        if (matched < 0) return false;
        if (matched == 0 && afterDoubleDash) {
            program.push_back(argument);
        } else if (matched == 0) {
            error = "unknown option " + argument;
            return false;
        }
    }
    // Conflicts are judged after the whole walk, so the order in which options were given does not
    // matter.
    return checkHostOptions(options, error);
}

}  // namespace hostopts
