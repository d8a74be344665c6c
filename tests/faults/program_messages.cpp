/*
 * Reads printf formats backwards: the tables hold the formats, and the code checks whether a text
 * could have come from them. onlyProgramMessages picks the table of the stream and walks the text
 * from the front, moving on at each position by the longest match that matchFormat finds there.
 * matchFormat works through one format by recursion and gives a length or -1. Literal parts are
 * compared byte for byte, so a message reworded in the program needs the same change in its table,
 * blanks and newlines included.
 */
#include "faults/program_messages.h"

#include <cctype>
#include <cstddef>
#include <iterator>

namespace {

// What the program writes to standard output.
const char* const OUTPUT_FORMATS[] = {
    "\nOrvane Romsmith (Version 0.7)\n\n",
    "SubSystem Board ID = 0x%.4x\n",
    "SubSystem Vendor ID = 0x%.4x\n",
    "Number of devices = 0..7.\n",
    "max clock is 255.\n",
    "Current BIOS check sum = %d\n",
    "Current BIOS version = %d.%d\n",
    "New BIOS version     = %d.%d\n",
    "Updating BIOS  ('.' = Unchanged  'O' = Good Write  'X' = Bad write)\n",
};

// What the program writes to standard error; the progress marks are messages
// of their own, since a row of them has no separator.
const char* const ERROR_FORMATS[] = {
    "  Romsmith [options] <filename>\n",
    "    -h      display help information.\n",
    "    -v      be verbose.\n",
    "    -a      update all of ROM (even if no difference).\n",
    "    -r      load raw file into ROM.\n",
    "    -d[D]   select device to program (eg. -d2)\n",
    "    -sSSVID set SubSystem Vendor ID (eg. -s0x7A7A).\n",
    "    -bSSBID set SubSystem Board ID  (eg. -b0x0100).\n",
    "    -mFREQ  Set maximum M-Clock value (MHz) (eg. -m83).\n",
    "Bad argument \"%s\".  Try using...\n\n",
    "Bad option \"%s\".  Try using...\n\n",
    "No BIOS file specified.\n",
    "Reading file '%s'\n",
    "Read %ld bytes\n",
    "Cannot open [%s]\n",
    "Read Error from %s file\n",
    "File %s too big.\n",
    "Error: '%s' is not a BIOS image file.\n",
    "Error: '%s' is a corrupt BIOS image file.\n",
    "Cannot find PCI BIOS Interface [%s].\n",
    "No TARVO/Corvanta Device #%d: %d supported card(s) found.\n",
    "Cannot Read PCI Device ID : %s\n",
    "Cannot correct Orbel bit 17 problem[%s].\n",
    "Cannot read TARVO/Corvanta CFGBaseAddr%d [%s].\n",
    "Cannot read Corvanta CFGRomAddr [%s].\n",
    "Cannot set Corvanta PCI Command Register\n",
    "Cannot set Orbel PCI Command Register\n",
    "Cannot %s for TARVO/Corvanta Device #%d.\n",
    "Cannot %s for Orbel Device #%d.\n",
    "Cannot map Dummy Region for TARVO/Corvanta Device #%d.\n",
    "Cannot change EPROM Write Enable if EPROM already mapped in\n",
    "ERROR: Could not access EPROM for writing.\n",
    "romsmith: could not put back the EPROM window of TARVO/Corvanta Device #%d: %s; reboot before using the card.\n",
    "Attempt to read beyond the end of ROM\n",
    "Attempt to write beyond the end of ROM\n",
    "++++++++++++++++++++++++++++++++++++++++++++++++++\n\n",
    "WARNING: Incorrect BIOS is being loaded onto card.\n",
    "Incorrect BIOS for this card.\n",
    "Memory allocation error.\n",
    "Sector not read back correctly\n",
    "Error: ROM write failed\n",
    ".",
    "O",
    "X",
    "\n",
    "FINISHED\n",
    "romsmith: %s\n",  // the hosts' own lines
};

// Length of the longest way `format` matches `text` from `at`, or -1.
long matchFormat(const char* format, const std::string& text, std::size_t at) {
    // The format is used up, which is a match even if text remains; what follows belongs to the
    // next message.
    if (*format == '\0') {
        return 0;
    }
    if (format[0] == '%' && format[1] == 's') {
        // Any text within the line; try the longest first.
        std::size_t end = at;
        while (end < text.size() && text[end] != '\n') ++end;
        // Tries stop from end down to at itself, so %s may also stand for nothing. The test
        // compares before it decrements, which lets the loop end correctly even when at is 0 and
        // stop is unsigned.
        for (std::size_t stop = end + 1; stop-- > at;) {
            long rest = matchFormat(format + 2, text, stop);
            if (rest >= 0) return static_cast<long>(stop - at) + rest;
        }
        return -1;
    }
    // Numbers take every digit they can and are not retried shorter, unlike %s. "Read 512 bytes\n"
    // against "Read %ld bytes\n" gives 5 + 3 + 7 = 15.
    if (format[0] == '%') {
        const char* conversion = format + 1;
        bool hex = false;
        std::size_t leastDigits = 1;
        if (conversion[0] == 'l' && conversion[1] == 'd') {
            conversion += 2;
        } else if (conversion[0] == 'd') {
            // The tables use no conversions but %s, %d, %ld and %.4x. A format with another one
            // needs its own branch here, or it would be skipped as if it were %.4x.
            conversion += 1;
        } else {  // %.4x
            hex = true;
            leastDigits = 4;
            conversion += 3;
        }
        std::size_t end = at;
        if (!hex && end < text.size() && text[end] == '-') ++end;
        std::size_t digitsFrom = end;
        // %x prints lower-case letters, so "7a7a" passes while "7A7A" stops after one digit and
        // fails the minimum of four.
        while (end < text.size() &&
               (hex ? std::isxdigit(static_cast<unsigned char>(text[end])) && !std::isupper(static_cast<unsigned char>(text[end]))
                    : std::isdigit(static_cast<unsigned char>(text[end])))) {
            ++end;
        }
        // Also turns down a lone minus sign. There is no upper limit, since a precision of 4 pads
        // short numbers but does not cut long ones.
        if (end - digitsFrom < leastDigits) return -1;
        long rest = matchFormat(conversion, text, end);
        return rest < 0 ? -1 : static_cast<long>(end - at) + rest;
    }
    // Text that ends in the middle of a message fails here, so a message cut short counts as
    // unknown.
    if (at >= text.size() || text[at] != *format) {
        return -1;
    }
    long rest = matchFormat(format + 1, text, at + 1);
    return rest < 0 ? -1 : rest + 1;
}

}  // namespace

bool onlyProgramMessages(const std::string& text, MessageStream stream, std::string* unknown) {
    // A message on the wrong stream is unknown too: "FINISHED\n" passes for Error but not for
    // Output.
    const char* const* first = stream == MessageStream::Output ? std::begin(OUTPUT_FORMATS) : std::begin(ERROR_FORMATS);
    const char* const* last = stream == MessageStream::Output ? std::end(OUTPUT_FORMATS) : std::end(ERROR_FORMATS);
    // Start of the stretch not yet explained. For "..O\nFINISHED\n" on Error it goes 0, 1, 2, 3,
    // 4, 13; an empty text passes without a step.
    std::size_t at = 0;
    while (at < text.size()) {
        long longest = -1;
        // All formats are tried, so their order in the table does not matter and a short format
        // cannot win over a longer one that begins alike.
        for (const char* const* format = first; format != last; ++format) {
            long length = matchFormat(*format, text, at);
            if (length > longest) longest = length;
        }
        // Zero is refused along with -1, because a match of no length would leave at where it is
        // and the loop would not end.
        if (longest <= 0) {
            if (unknown != nullptr) *unknown = text.substr(at);
            return false;
        }
        at += static_cast<std::size_t>(longest);
    }
    return true;
}
