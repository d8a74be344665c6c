/*
 * Prepares a runner's machine, checks its output paths, and writes the requested files after the
 * run. loadRunnerMachine fills the description and then the first card's EPROM; checkRunnerTargets
 * belongs before the run, so that a bad path is found while nothing has been lost.
 * writeRunnerFiles comes last and tries each file even when another fails, collecting the messages
 * in `errors`.
 */
#include "sim/runner_setup.h"

#include "common/json_vocabulary.h"
#include "files/path_checks.h"
#include "files/whole_file.h"
#include "sim/input_file.h"

namespace sim {

namespace {

// The description changes only once the file has been read and a card found; the first device that
// resolves to a Card takes the bytes, at the file's own length.
bool putEprom(const std::string& path, MachineDescription& description, std::string& error) {
    std::string contents;
    std::string reason;
    const InputStatus status = readInputFile(path, EPROM_FILE_LIMIT, contents, reason);
    // Handled apart from the other failures so that the message names the limit instead of calling
    // the file unreadable.
    if (status == InputStatus::TooLong) {
        error = path + " holds more than 65536 bytes";
        return false;
    }
    if (status != InputStatus::Read) {
        error = "cannot read " + path + ": " + inputProblem(status, EPROM_FILE_LIMIT, reason);
        return false;
    }
    for (DeviceDescription& device : description.devices) {
        if (resolveKind(device) == DeviceKind::Card) {
            device.eprom.assign(contents.begin(), contents.end());
            return true;
        }
    }
    error = "--eprom: the machine has no supported card";
    return false;
}

// Writes the file whole or not at all; false after adding a line to `errors`.
bool writeOutput(const std::string& path, std::string_view contents, std::vector<std::string>& errors) {
    std::string reason;
    if (files::writeWholeFile(path, contents, {}, reason) == files::WholeFileResult::written) return true;
    errors.push_back("cannot write " + path + ": " + reason);
    return false;
}

}  // namespace

// The result is empty when no card was opened and the fallback is empty too, so callers must test
// it.
std::optional<PciSlot> openedCardElse(const Machine& machine, std::optional<PciSlot> fallbackCard) {
    const std::optional<PciSlot> opened = machine.openedCard();  // always a card with a flash
    return opened ? opened : fallbackCard;
}

bool loadRunnerMachine(const MachineFiles& options, MachineDescription& description, std::string& error) {
    if (options.machinePath.empty()) {
        description = defaultMachine();
    } else if (!parseMachineFile(options.machinePath, description, error)) {
        return false;
    }
    // The machine must be loaded first, since putEprom searches its devices. Without --eprom the
    // search is skipped, and a machine with no supported card is accepted.
    return options.epromPath.empty() || putEprom(options.epromPath, description, error);
}

// Options that were not given are listed too, with an empty path, so whoever walks the list must
// allow for that.
std::vector<files::NamedPath> runnerInputs(const MachineFiles& options) {
    return {{"--machine", options.machinePath}, {"--eprom", options.epromPath}};
}

std::vector<files::NamedPath> runnerOutputs(const MachineFiles& options) {
    // The EPROM saved back where it came from keeps a virtual card from run to run.
    return {{"--trace", options.tracePath}, {"--report", options.reportPath},
            {"--save-eprom", options.saveEpromPath, "--eprom"}};
}

bool checkRunnerTargets(const MachineFiles& options, std::string& error) {
    // Each output is first judged alone, skipping those not asked for; clashes between paths are
    // looked for only after that.
    for (const files::NamedPath& output : runnerOutputs(options)) {
        if (output.path.empty()) {
            continue;
        }
        const std::string problem = files::outputProblem(output.path);
        if (!problem.empty()) {
            error = "cannot write " + output.path + ": " + problem;
            return false;
        }
    }
    // An empty answer means no clash, so success also clears whatever `error` held before.
    error = files::sharedPathProblem(runnerInputs(options), runnerOutputs(options));
    return error.empty();
}

bool writeRunnerFiles(const MachineFiles& options, const Machine& machine, std::optional<PciSlot> savedCard,
                      const std::vector<ConfigSnapshot>& configBefore, const ReportMembers& moreMembers,
                      std::vector<std::string>& errors) {
    // Only lines added from here on count as failures. This is why the results of writeOutput can
    // be ignored below: it adds a line whenever it returns false.
    const std::size_t before = errors.size();
    if (!options.tracePath.empty()) {
        writeOutput(options.tracePath, machine.trace().text(), errors);
    }
    if (!options.saveEpromPath.empty()) {
        const std::optional<PciSlot>& card = savedCard;
        if (!card) {
            errors.push_back("--save-eprom: the machine has no card with an EPROM");
        } else {
            const std::vector<std::uint8_t> eprom = machine.eprom(*card);
            // The size is passed explicitly because EPROM contents may include zero bytes; the
            // view borrows from `eprom`, which lives until the write is done.
            writeOutput(options.saveEpromPath,
                        std::string_view(reinterpret_cast<const char*>(eprom.data()), eprom.size()), errors);
        }
    }
    if (!options.reportPath.empty()) {
        JsonWriter json;
        beginJsonDocument(json);
        writeMachineMembers(json, machineReport(machine, configBefore));
        // Extra members go in while the document's object is still open, so the callback must
        // close whatever it opens and leave the outer object to endObject.
        if (moreMembers) moreMembers(json);
        json.endObject();
        writeOutput(options.reportPath, json.text(), errors);
    }
    return errors.size() == before;
}

}  // namespace sim
