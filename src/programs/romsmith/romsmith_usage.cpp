/*
 * Assembles romsmith's help from fixed text and two blocks made elsewhere: the host options,
 * chosen by ROMSMITH_HOST_OPTIONS, and the program's options from programOptionsHelp.
 * readLinuxOptions parses with the same option set, which keeps the help and the accepted host
 * options together.
 */
#include "programs/romsmith/romsmith_usage.h"

#include "app/usage_text.h"
#include "hostopts/backup_folder.h"
#include "hostopts/host_options_help.h"

namespace linuxhost {

// With reportAndHelp on, --report and --help are left to the shared host option code; romsmith-sim
// turns it off and matches them itself.
const hostopts::HostOptionSet ROMSMITH_HOST_OPTIONS{.twin = true, .reportAndHelp = true};

// The folder named in the help is the constant that LINUX_PARTS also gives as the default. The
// synopsis and exit statuses are plain text and must follow changes in behaviour by hand.
std::string romsmithUsage() {
    return "Usage: romsmith [HOST OPTIONS] [options] <filename>\n"
           "       romsmith --list [--json] [--slot BB:DD.F]\n"
           "       romsmith --save FILE | --twin DIR [-dN | --slot BB:DD.F]\n"
           "       romsmith --flash-parts [--json]\n"
           "Writes a video BIOS image into the flash EPROM of a TARVO/Corvanta PCI card.\n"
           "Run it as root, with no kernel driver bound to the card.\n"
           "\n" +
           hostopts::hostOptionsHelp(ROMSMITH_HOST_OPTIONS, hostopts::DEFAULT_BACKUP_FOLDER) +
           "\n"
           "Options (with '-' or '/'):\n" +
           programOptionsHelp() +
           "\n"
           "Host options may stand anywhere before the file name, which comes last.\n"
           "With two or more supported cards -d or --slot must say which one. A name\n"
           "that begins with '/' is taken for the file when it exists or holds a second\n"
           "'/' (/home/me/new.rom); otherwise it is an option (/a, /d2).\n"
           "\n"
           "Exit status: 0 the EPROM holds the image (written, or no page differed;\n"
           "a dry run), or help; 1 a failure after the command line (the card keeps its\n"
           "old BIOS, or the messages say which pages failed; --verify: pages differ);\n"
           "2 a usage error (a bad option, a misplaced argument, a refused value, no\n"
           "file name, several cards and neither -d nor --slot, a slot without a card).\n";
}

}  // namespace linuxhost
