// The number of writes a page or a sector gets, as the documents state it:
// each statement is held to the walk's own constant, so that a change of the
// constant shows every sentence that must change with it.
#include <gtest/gtest.h>

#include <string>

#include "eprom/page_programming.h"
#include "support/file_contents.h"

namespace {

std::string numberWord(std::uint32_t n) {
    static const char* const words[] = {"no", "once", "twice", "three", "four", "five", "six"};
    return n < sizeof words / sizeof words[0] ? words[n] : std::to_string(n);
}

// The document's text with every run of blanks and line ends as one space
// (a manual page breaks its sentences anywhere).
std::string flowingText(const std::string& path) {
    const std::string text = readText(std::string(ROMSMITH_SOURCE_DIR) + "/" + path);
    std::string flowing;
    for (char c : text) {
        const bool blank = c == ' ' || c == '\n' || c == '\t';
        if (blank && !flowing.empty() && flowing.back() == ' ') continue;
        flowing += blank ? ' ' : c;
    }
    return flowing;
}

TEST(DocumentedTries, EveryStatementOfTheTriesIsTheWalksOwn) {
    const std::string pageTries = numberWord(PAGE_WRITE_TRIES);
    const std::string sectorAgain = numberWord(SECTOR_WRITE_TRIES - 1);
    const struct {
        const char* document;
        std::string phrase;
    } statements[] = {
        {"README.md", "written again (" + pageTries + " writes at most)"},
        {"README.md", "touched sector is read back whole and written up to " + sectorAgain + " more"},
        {"docs/linux.md", "up to " + pageTries + " writes in all"},
        {"docs/qemu-card.md", "a page is written up to " + pageTries + " times"},
        {"docs/man/romsmith.1.in", "written up to " + sectorAgain + " more."},
        {"docs/man/romsmith.1.in", "up to " + pageTries + " writes in all"},
        {"docs/man/romsmith.1.in", "did not read back as written after " + pageTries + " writes"},
    };
    for (const auto& statement : statements) {
        EXPECT_NE(flowingText(statement.document).find(statement.phrase), std::string::npos)
            << statement.document << " no longer says \"" << statement.phrase << "\"";
    }
}

}  // namespace
