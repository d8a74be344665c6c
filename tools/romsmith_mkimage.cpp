// romsmith-mkimage: writes a video BIOS image of our own making, for virtual
// cards, tests and rehearsals.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "files/whole_file.h"
#include "sim/bios_image.h"

namespace {

// The defaults in parentheses are plain text; main takes the real ones from BiosImageSpec, so the
// two must be changed together.
const char USAGE[] =
    "usage: romsmith-mkimage [options] -o FILE\n"
    "  --length N            image length in bytes, 256 to 65536 (32768)\n"
    "  --version MAJOR.MINOR BIOS version (1.0)\n"
    "  --vendor ID           PCI vendor ID of the card the image is for (0x7A7A)\n"
    "  --device ID           PCI device ID of the card the image is for (0x0042)\n"
    "  --subsystem-vendor ID subsystem vendor ID (0x7A7A)\n"
    "  --subsystem-board ID  subsystem board ID (0x0001)\n"
    "  --memory-clock MHZ    maximum memory clock (100)\n"
    "  --bad-checksum        make the checksum byte wrong on purpose\n"
    "  -o FILE               where to write the image\n";

// Base 0 takes decimal, 0x hex and leading-zero octal, so "010" gives 8. value is overwritten even
// when the result is false.
bool number(const char* text, unsigned long max, unsigned long& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtoul(text, &end, 0);
    // errno catches overflow, end != text refuses empty text, and *end refuses a tail as in "12x".
    // strtoul itself accepts a minus sign and wraps the result, hence the test of the first
    // character.
    return errno == 0 && end != text && *end == '\0' && value <= max && text[0] != '-';
}

// Splits at the first dot and changes spec only when both halves parse. "1.10" gives 1 and 10;
// "1.2.3" fails because "2.3" does not end after its number.
bool version(const char* text, sim::BiosImageSpec& spec) {
    const char* dot = std::strchr(text, '.');
    unsigned long major = 0, minor = 0;
    if (dot == nullptr) {
        return false;
    }
    // number() wants the text to end right after the digits, so the major part is copied without
    // its dot.
    const std::string majorText(text, dot);
    if (!number(majorText.c_str(), 255, major) || !number(dot + 1, 255, minor)) {
        return false;
    }
    spec.versionMajor = static_cast<std::uint8_t>(major);
    spec.versionMinor = static_cast<std::uint8_t>(minor);
    return true;
}

// Returns the exit status for usage errors, so main can return the call directly; a failed write
// gives 1 instead.
int fail(const char* what, const char* argument) {
    std::fprintf(stderr, "romsmith-mkimage: %s: %s\n%s", what, argument, USAGE);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    sim::BiosImageSpec spec;
    const char* output = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "-h" || option == "--help") {
            std::fputs(USAGE, stdout);
            return 0;
        }
        if (option == "--bad-checksum") {
            spec.validChecksum = false;
            continue;
        }
        // Options without a value are handled above, so they may come last. From here on each
        // option consumes the next argument, even one that starts with a dash.
        if (i + 1 >= argc) {
            return fail("missing value after", argv[i]);
        }
        const char* value = argv[++i];
        unsigned long n = 0;
        bool ok = true;
        if (option == "-o") {
            output = value;
        } else if (option == "--version") {
            ok = version(value, spec);
        } else if (option == "--length") {
            // n is stored before ok is looked at; a bad value does no harm because main returns
            // before spec is used.
            ok = number(value, sim::BIOS_IMAGE_MAX_LENGTH, n) && n >= sim::BIOS_IMAGE_MIN_LENGTH;
            spec.length = static_cast<std::uint32_t>(n);
        } else if (option == "--memory-clock") {
            ok = number(value, 0xFF, n);
            spec.memoryClockMhz = static_cast<std::uint8_t>(n);
        } else {
            // The four ID options share one 16-bit range, so only the destination differs; null
            // marks an unknown option.
            std::uint16_t* field = option == "--vendor"             ? &spec.vendorId
                                   : option == "--device"           ? &spec.deviceId
                                   : option == "--subsystem-vendor" ? &spec.subsystemVendorId
                                   : option == "--subsystem-board"  ? &spec.subsystemBoardId
                                                                    : nullptr;
            if (field == nullptr) {
                return fail("unknown option", option.c_str());
            }
            ok = number(value, 0xFFFF, n);
            *field = static_cast<std::uint16_t>(n);
        }
        if (!ok) {
            return fail("bad value", value);
        }
    }
    // Tested after the loop, so -o may stand anywhere among the options.
    if (output == nullptr) {
        return fail("no output file", "-o FILE");
    }
    const std::vector<std::uint8_t> image = sim::makeBiosImage(spec);
    std::string reason;
    if (files::writeWholeFile(output, image, {}, reason) != files::WholeFileResult::written) {
        std::fprintf(stderr, "romsmith-mkimage: cannot write %s: %s\n", output, reason.c_str());
        return 1;
    }
    return 0;
}
