#include "hostopts/host_options_help.h"

namespace hostopts {

std::string hostOptionsHelp(const HostOptionSet& set, const std::string& defaultBackupFolder) {
    std::string text =
        "  --list             list the supported cards (index = the -d number); read only\n"
        "  --json             with --list: the list as JSON\n"
        "  --slot BB:DD.F     choose the card by its PCI address, as lspci writes it\n"
        "                     ([[DOMAIN:]BUS:]DEVICE.FUNCTION), for a run and for each\n"
        "                     command here; with -d both must name it (a card from the\n"
        "                     ninth on has no -d number)\n"
        "  --save FILE        with -dN or --slot: write the card's whole 64 KB EPROM\n"
        "                     into FILE (a new file)\n";
    if (set.twin) {
        text += "  --twin DIR         with -dN or --slot: write DIR/machine.toml, a copy of the\n"
                "                     card for romsmith-sim\n";
    }
    text +=
        "  --backup-dir DIR   keep a backup of the EPROM in DIR before the first store, and\n"
        "                     look there for the board's identity when the EPROM's BIOS is damaged\n";
    text += defaultBackupFolder.empty() ? "                     (default: no backup)\n"
                                        : "                     (default: " + defaultBackupFolder + ")\n";
    text += "  --no-backup        write without keeping a backup first\n";
    text +=
        "  --flash-part NAME  write the EPROM as this part of the table (read off the chip),\n"
        "                     whatever its product ID says (after a warning)\n"
        "  --flash-parts      list the flash parts romsmith knows (--json: as JSON)\n"
        "  --verify           compare the card's EPROM with the image as a write would make\n"
        "                     it; write nothing (status 0 all pages equal, 1 some differ)\n"
        "  --dry-run          the whole run up to the first store, the flash part asked its\n"
        "                     product ID (the probe stores commands only, no data), then\n"
        "                     show the pages and sectors the write would program and\n"
        "                     erase; no data stored, no backup kept\n"
        "  --log FILE         write the whole console of the run to FILE at its end, as a\n"
        "                     terminal shows it with 2>&1\n";
    if (set.reportAndHelp) {
        text +=
            "  --report FILE      write a JSON report of the run\n"
            "  --help             show this text\n"
            "  --version          show the version\n";
    }
    return text;
}

}  // namespace hostopts
