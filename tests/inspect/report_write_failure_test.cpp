// A report that cannot be written is a failure, not a pass.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "inspect/inspector_run.h"
#include "support/child_process.h"

namespace {

TEST(InspectorRun, AReportThatCannotBeWrittenFails) {
    const std::string sample = std::string(ROMSMITH_SOURCE_DIR) + "/samples/corvanta-ka-v1.1.rom";
    for (std::vector<std::string> arguments : {std::vector<std::string>{"romsmith-image", sample},
                                               std::vector<std::string>{"romsmith-image", "--json", sample}}) {
        SCOPED_TRACE(arguments[1]);
        ChildResult r = runInChild([&] {
            int full = open("/dev/full", O_WRONLY);
            if (full < 0) return 77;
            dup2(full, 1);
            std::vector<char*> argv;
            for (auto& a : arguments) argv.push_back(a.data());
            argv.push_back(nullptr);
            return runInspector(messagesOr(nullptr), static_cast<int>(arguments.size()), argv.data());
        });
        if (r.exitStatus == 77) GTEST_SKIP() << "no /dev/full";
        EXPECT_EQ(r.exitStatus, INSPECT_SOME_FAIL) << "the sample passes, but its report was lost";
        EXPECT_NE(r.err.find("romsmith-image: cannot write the report"), std::string::npos) << r.err;
    }
}

}  // namespace
