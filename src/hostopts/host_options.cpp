#include "hostopts/host_options.h"

#include <cstring>

#include "common/long_option.h"

namespace hostopts {

namespace {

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
    {"--twin", &HostOptions::twinDir, true, false},
};

struct FlagOption {
    const char* name;
    bool HostOptions::*field;
    bool helpOption;
};

const FlagOption kFlagOptions[] = {
    {"--list", &HostOptions::list, false},
    {"--json", &HostOptions::json, false},
    {"--no-backup", &HostOptions::noBackup, false},
    {"--help", &HostOptions::help, true},
    {"--version", &HostOptions::version, false},
};

bool offered(const ValueOption& option, const HostOptionSet& set) {
    return (!option.twinOnly || set.twin) && (!option.reportOption || set.reportAndHelp);
}

}  // namespace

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
        int matched = cli::matchValueOption(option.name, argc, argv, i, options.*option.field);
        if (matched < 0) {
            error = std::string("option ") + option.name + " needs a value";
        }
        if (matched != 0) return matched;
    }
    return 0;
}

bool checkHostOptions(const HostOptions& options, std::string& error) {
    if (options.json && !options.list) {
        error = "--json goes with --list";
    } else if (options.list + !options.savePath.empty() + !options.twinDir.empty() > 1) {
        error = "--list, --save and --twin are separate commands; give one of them";
    } else if (options.noBackup && !options.backupDir.empty()) {
        error = "--no-backup and --backup-dir contradict each other";
    }
    return error.empty();
}

int parseHostOptions(int argc, char** argv, const HostOptionSet& set, HostOptions& options, std::string& error) {
    int i = 1;
    for (; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) {
            ++i;
            break;
        }
        if (std::strncmp(argv[i], "--", 2) != 0) break;
        const std::string argument = argv[i];
        int matched = matchHostOption(argc, argv, i, set, options, error);
        if (matched < 0) return -1;
        if (matched == 0) {
            error = "unknown option " + argument;
            return -1;
        }
    }
    return checkHostOptions(options, error) ? i : -1;
}

}  // namespace hostopts
