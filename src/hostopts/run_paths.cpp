#include "hostopts/run_paths.h"

#include <sys/stat.h>

#include <algorithm>

#include "hostopts/backup_folder.h"

namespace hostopts {

namespace {

constexpr const char* IMAGE_FILE = "the image file";

}  // namespace

RunPaths hostRunPaths(const HostOptions& options, const std::vector<std::string>& programArguments) {
    RunPaths paths;
    // Any argument that names an existing file may be the image; an option
    // such as -a names none.
    for (const std::string& argument : programArguments) {
        struct stat info {};
        if (::stat(argument.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) {
            paths.inputs.push_back({IMAGE_FILE, argument});
        }
    }
    paths.outputs.push_back({"--report", options.reportPath});
    paths.outputs.push_back({"--log", options.logPath});
    paths.outputs.push_back({"--save", options.savePath});
    paths.outputFolders.push_back({"--twin", options.twinDir});
    paths.backupFolder = options.backupDir;
    return paths;
}

std::string runPathsProblem(const RunPaths& paths) {
    // The program reads its image with a plain open, which would wait for
    // good on a FIFO without a writer.
    for (const files::NamedPath& input : paths.inputs) {
        const std::string problem = input.option == IMAGE_FILE ? files::waitingInputProblem(input.path) : "";
        if (!problem.empty()) return "cannot read " + input.path + ": " + problem;
    }
    for (const files::NamedPath& output : paths.outputs) {
        if (output.path.empty()) continue;
        const std::string problem = files::outputProblem(output.path);
        if (!problem.empty()) return "cannot write " + output.path + ": " + problem;
    }
    for (const files::NamedPath& folder : paths.outputFolders) {
        if (folder.path.empty()) continue;
        const std::string problem = files::outputFolderProblem(folder.path);
        if (!problem.empty()) return "cannot write into " + folder.path + ": " + problem;
    }
    if (!paths.backupFolder.empty()) {
        const std::string problem = backupFolderProblem(paths.backupFolder);
        if (!problem.empty()) return "cannot keep backups in " + paths.backupFolder + ": " + problem;
    }
    return files::sharedPathProblem(paths.inputs, paths.outputs);
}

std::string soundOutput(const RunPaths& paths, const std::string& option) {
    for (const files::NamedPath& output : paths.outputs) {
        if (output.option != option || output.path.empty() || !files::outputProblem(output.path).empty()) continue;
        const auto clashes = [&](const files::NamedPath& other) {
            // Compared by address, so that the output does not clash with itself. With --report
            // and --save both naming a.json, each finds the other and neither is sound.
            return &other != &output && !other.path.empty() && files::sameFile(other.path, output.path);
        };
        const bool shared = std::any_of(paths.inputs.begin(), paths.inputs.end(), clashes) ||
                            std::any_of(paths.outputs.begin(), paths.outputs.end(), clashes);
        return shared ? "" : output.path;
    }
    // Also the answer for --twin, which is kept among the folders.
    return "";
}

}  // namespace hostopts
