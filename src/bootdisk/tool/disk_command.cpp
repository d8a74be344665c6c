#include "bootdisk/tool/disk_command.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/command_line.h"
#include "app/run_notices.h"
#include "app/run_outcome.h"
#include "hostopts/host_options.h"
#include "image/image_file.h"

namespace bootdisk {

namespace {

// The host options the disk runs; every other one needs the host's files.
bool takenOnTheDisk(const char* argument) {
    for (const char* name : {"--slot", "--flash-part", "--verify", "--dry-run"}) {
        const std::size_t length = std::strlen(name);
        if (std::strncmp(argument, name, length) == 0 && (argument[length] == 0 || argument[length] == '=')) {
            return true;
        }
    }
    return false;
}

// Another host option is refused by name; an unknown one is left to the
// host option reader, which refuses it as romsmith does.
int refuseHostOnlyOption(int argc, char** argv, int& i, std::string& error) {
    if (takenOnTheDisk(argv[i])) return 0;
    hostopts::HostOptions scratch;
    int at = i;
    if (hostopts::matchHostOption(argc, argv, at, {true, true}, scratch, error) == 0) return 0;
    error = std::string(argv[i]) + " has no place on the boot disk, which keeps its backup and report itself; it "
            "takes --slot, --flash-part, --verify and --dry-run";
    return -1;
}

// The end of the child: what it printed goes down the pipe, and nothing of
// the parent's (its buffers, its exit handlers) runs again in it.
[[noreturn]] void endCheck(int status) {
    std::fflush(nullptr);
    ::_exit(status);
}
// The child's sink: both streams into the pipe the parent reads, in the order
// written, as the disk's one console would show them.
class PipeSink final : public MessageSink {
  public:
    explicit PipeSink(int fd) : fd_(fd) {}
    void write(MessageStream, const char* bytes, std::size_t length) override {
        while (length > 0) {
            const ssize_t done = ::write(fd_, bytes, length);
            if (done < 0 && errno == EINTR) continue;
            if (done <= 0) return;
            bytes += done;
            length -= static_cast<std::size_t>(done);
        }
    }
    bool flush(MessageStream) override { return true; }

  private:
    int fd_;
};

// In the child: the program's command line and image checks, as the disk's
// program makes them before the card; the status it would end with.
[[noreturn]] void checkAsTheProgram(std::vector<std::string> arguments, const std::vector<std::uint8_t>& image,
                                    int pipeEnd) {
    PipeSink messages(pipeEnd);
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    RunOptions options;
    RunOutcome outcome = RunOutcome::Failed;
    // Help and a refused option end the child here, with the program's status.
    const ProgramEnd endChild = {nullptr, [](void*, int status) { endCheck(status); }};
    if (!parseCommandLine(messages, static_cast<int>(arguments.size()), argv.data(), &options, &outcome, endChild)) {
        endCheck(exitStatusFor(RunOutcome::Usage));
    }
    static std::uint8_t buffer[IMAGE_MAX_LENGTH];
    if (!image.empty()) std::memcpy(buffer, image.data(), std::min(image.size(), sizeof buffer));
    int status = 0;
    if (image.empty()) {
        explainUnloadedImage(messages, options.imagePath, 0, 0);
        status = exitStatusFor(RunOutcome::Failed);
    } else if (!validateImage(messages, buffer, options.imagePath)) {
        status = exitStatusFor(RunOutcome::Failed);
    }
    endCheck(status);
}

DiskCommandCheck runInChild(const std::vector<std::string>& arguments, const std::vector<std::uint8_t>& image) {
    DiskCommandCheck check;
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return {1, std::string("cannot check the command (") + std::strerror(errno) + ")"};
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        return {1, std::string("cannot check the command (") + std::strerror(errno) + ")"};
    }
    if (child == 0) {
        ::close(pipeEnds[0]);
        checkAsTheProgram(arguments, image, pipeEnds[1]);
    }
    ::close(pipeEnds[1]);
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(pipeEnds[0], chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        check.says.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(pipeEnds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    check.status = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    if (check.status == 0) check.says.clear();
    return check;
}

}  // namespace

DiskCommandCheck checkDiskCommand(const std::vector<std::string>& options, const std::string& imageName,
                                  const std::vector<std::uint8_t>& image, DiskCommand& command) {
    hostopts::HostOptions host;
    std::string error;
    command = DiskCommand{};
    if (!hostopts::takeHostOptions(options, {false, false}, refuseHostOnlyOption, false, host,
                                   command.programOptions, error)) {
        return {exitStatusFor(RunOutcome::Usage), "romsmith-bootdisk: " + error + "\n"};
    }
    command.mode = hostopts::runModeFor(host);
    command.flashPart = host.flashPart;
    // The disk's program reads --slot itself and chooses the card by it.
    if (!host.slot.empty()) command.programOptions.insert(command.programOptions.begin(), "--slot=" + host.slot);
    std::vector<std::string> arguments{"romsmith"};
    arguments.insert(arguments.end(), command.programOptions.begin(), command.programOptions.end());
    arguments.push_back(imageName);
    return runInChild(arguments, image);
}

}  // namespace bootdisk
