#include "sim_process.h"

#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <csignal>
#include <algorithm>
#include <unistd.h>

#include "support/capture.h"
#include "support/file_contents.h"

extern char** environ;

namespace {

// argv points into texts, taken by value so the strings are writable and outlive the call. When
// nothing could be started, exitStatus stays -1 and signal 0.
SimRun spawn(std::vector<std::string> texts, bool oneLog = false) {
    std::string directory = makeTempDir();
    std::string outPath = directory + "/stdout";
    std::string errPath = directory + "/stderr";
    std::vector<char*> argv;
    for (auto& t : texts) argv.push_back(t.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (oneLog) {
        // File actions run in order, so descriptor 1 must be open already. Sharing one open file
        // gives both streams a common offset, so neither overwrites the other.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    pid_t pid = 0;
    SimRun run;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    run.out = readText(outPath);
    if (!oneLog) run.err = readText(errPath);
    return run;
}

}  // namespace

SimRun runRomsmithSim(const std::vector<std::string>& arguments) {
    return runBinary(ROMSMITH_SIM_BINARY, arguments);
}

SimRun runBinary(const std::string& binary, const std::vector<std::string>& arguments, bool oneLog) {
    std::vector<std::string> texts{binary};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    return spawn(texts, oneLog);
}

SimRun runRomsmithSimWithin(std::size_t addressSpaceBytes, const std::vector<std::string>& arguments) {
#if defined(__SANITIZE_ADDRESS__)
    (void)addressSpaceBytes;
    return runRomsmithSim(arguments);
#else
    // sh takes the first word after the script as $0, here the binary, and the rest as "$@".
    // ulimit -v counts in KiB: 268435456 bytes become 262144. exec replaces the shell, so the
    // status collected is the program's own.
    std::vector<std::string> texts{"/bin/sh", "-c", "ulimit -v " + std::to_string(addressSpaceBytes / 1024) +
                                                        " && exec \"$0\" \"$@\"",
                                   ROMSMITH_SIM_BINARY};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    return spawn(texts);
#endif
}

SimRun runBinaryIn(const ChildSurroundings& surroundings, const std::string& binary,
                   const std::vector<std::string>& arguments) {
    const std::string errPath = makeTempDir() + "/stderr";
    std::vector<std::string> texts{binary};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& t : texts) argv.push_back(t.data());
    argv.push_back(nullptr);
    int out[2];
    int go[2];  // the child starts once the parent has watched the folder for it
    if (pipe(out) != 0 || pipe(go) != 0) return {};
    SimRun run;
    const pid_t pid = fork();
    if (pid == 0) {
        close(go[1]);
        char ready = 0;
        if (read(go[0], &ready, 1) != 1) _exit(127);
        close(go[0]);
        const int in = open("/dev/null", O_RDONLY);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(out[1], 1);
        dup2(surroundings.stderrIntoPipe ? out[1] : err, 2);
        close(out[0]);
        if (surroundings.fileSizeLimit != 0) {
            const rlimit limit{surroundings.fileSizeLimit, surroundings.fileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        signal(SIGPIPE, SIG_DFL);  // as a shell starts its commands
        for (const int ignored : surroundings.ignoredSignals) signal(ignored, SIG_IGN);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(go[0]);
    int watched = -1;
    if (pid > 0 && !surroundings.signalledFolder.empty()) {
        watched = open(surroundings.signalledFolder.c_str(), O_RDONLY | O_DIRECTORY);
        if (watched < 0 || fcntl(watched, F_SETSIG, surroundings.signalOnFileMade) != 0 ||
            fcntl(watched, F_SETOWN, pid) != 0 || fcntl(watched, F_NOTIFY, DN_CREATE) != 0) {
            run.err = "cannot watch " + surroundings.signalledFolder;
        }
    }
    const char ready = 1;
    if (write(go[1], &ready, 1) != 1) run.err = "cannot start the child";
    close(go[1]);
    close(out[1]);
    char chunk[4096];
    for (;;) {
        const std::size_t wanted = surroundings.stdoutIntoClosedPipe
                                       ? std::min(sizeof chunk, surroundings.stdoutBytesRead - run.out.size())
                                       : sizeof chunk;
        if (wanted == 0) break;
        const ssize_t n = read(out[0], chunk, wanted);
        if (n <= 0) break;
        run.out.append(chunk, static_cast<std::size_t>(n));
    }
    close(out[0]);
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid) {
        if (WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    }
    if (watched >= 0) close(watched);
    run.err += readText(errPath);
    return run;
}

void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
