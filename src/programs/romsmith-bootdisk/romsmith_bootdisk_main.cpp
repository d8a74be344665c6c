// romsmith-bootdisk: makes a disk that runs romsmith on a PC's own firmware,
// and reads back what a run left on it.
#include <cstdio>
#include <fstream>
#include <iterator>

#include "app/version.h"
#include "bootdisk/disk_layout.h"
#include "bootdisk/tool/boot_code.h"
#include "bootdisk/tool/bootdisk_options.h"
#include "bootdisk/tool/disk_command.h"
#include "bootdisk/tool/disk_extract.h"
#include "bootdisk/tool/disk_image.h"
#include "common/message_sink.h"
#include "files/path_checks.h"
#include "files/whole_file.h"

namespace {

constexpr int USAGE_STATUS = 2;

// A path without a slash comes back whole; one that ends in a slash gives an empty name, which
// makeDisk refuses.
std::string baseName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int makeDisk(const bootdisk::BootdiskOptions& options) {
    MessageSink& messages = messagesOr(nullptr);
    std::ifstream file(options.image, std::ios::binary);
    if (!file) {
        messages.err("romsmith-bootdisk: cannot read %s\n", options.image.c_str());
        return 1;
    }
    bootdisk::DiskContents contents;
    contents.image.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    contents.imageName = baseName(options.image);
    if (contents.imageName.empty() || contents.imageName[0] == '-') {
        messages.err("romsmith-bootdisk: the image's file name may not begin with '-'\n");
        return USAGE_STATUS;
    }
    // The program's refusal, as it would show it at boot, and no disk.
    bootdisk::DiskCommand command;
    const bootdisk::DiskCommandCheck check =
        bootdisk::checkDiskCommand(options.programOptions, contents.imageName, contents.image, command);
    if (check.status != 0) {
        messages.errText(check.says.c_str());
        messages.err("romsmith-bootdisk: romsmith on the disk would refuse this (status %d); no disk "
                     "written\n", check.status);
        return check.status;
    }
    contents.bootSector = bootdisk::bootSectorCode();
    contents.program = bootdisk::bootProgramCode();
    contents.options = command.programOptions;
    contents.flashPart = command.flashPart;
    contents.flags = (options.unattended ? bootdisk::FLAG_UNATTENDED : 0u) |
                     (options.network ? bootdisk::FLAG_NETWORK : 0u) |
                     (options.debugExitPort != 0 ? bootdisk::FLAG_DEBUG_EXIT : 0u) |
                     (command.mode == RunMode::Verify ? bootdisk::FLAG_VERIFY : 0u) |
                     (command.mode == RunMode::DryRun ? bootdisk::FLAG_DRY_RUN : 0u);
    contents.debugExitPort = options.debugExitPort;
    contents.floppy = options.floppy;
    contents.forceChs = options.debugChs;
    std::vector<std::uint8_t> disk;
    std::string error;
    if (!bootdisk::buildDiskImage(contents, disk, error)) {
        messages.err("romsmith-bootdisk: %s\n", error.c_str());
        return 1;
    }
    switch (files::writeWholeFile(options.output, disk, {0644, true}, error)) {
        case files::WholeFileResult::written: break;
        case files::WholeFileResult::exists:
            messages.err("romsmith-bootdisk: %s exists already (it may hold a run's backup); give a new "
                         "name\n", options.output.c_str());
            return 1;
        case files::WholeFileResult::failed:
            messages.err("romsmith-bootdisk: cannot write %s (%s)\n", options.output.c_str(), error.c_str());
            return 1;
    }
    messages.err("romsmith-bootdisk: %s written (%zu KB): romsmith", options.output.c_str(),
                 disk.size() / 1024);
    for (const std::string& option : options.programOptions) messages.err(" %s", option.c_str());
    messages.err(" %s%s%s\n", contents.imageName.c_str(),
                 options.network      ? ", for a network boot"
                 : options.unattended ? ", unattended"
                                      : "",
                 options.floppy ? ", a 1.44 MB floppy" : "");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    MessageSink& messages = messagesOr(nullptr);
    bootdisk::BootdiskOptions options;
    std::string error;
    if (!bootdisk::parseBootdiskOptions(argc, argv, options, error)) {
        messages.err("romsmith-bootdisk: %s (see romsmith-bootdisk --help)\n", error.c_str());
        return USAGE_STATUS;
    }
    if (options.help) {
        messages.outText(bootdisk::BOOTDISK_USAGE);
        return 0;
    }
    if (options.version) {
        messages.out("romsmith-bootdisk %s\n", ROMSMITH_VERSION);
        return 0;
    }
    // The image and the disk are read with a plain open, which would wait for
    // good on a FIFO without a writer.
    const std::string& input = options.extractDisk.empty() ? options.image : options.extractDisk;
    if (const std::string problem = files::waitingInputProblem(input); !problem.empty()) {
        messages.err("romsmith-bootdisk: cannot read %s: %s\n", input.c_str(), problem.c_str());
        return 1;
    }
    if (!options.extractDisk.empty()) {
        return bootdisk::extractRun(options.extractDisk, options.extractDirectory);
    }
    return makeDisk(options);
}
