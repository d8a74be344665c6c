/*
 * Computes what a successful write should leave in the EPROM and print, using just the image, the
 * EPROM before the run and the options. walkLength sets how many bytes are written, and
 * isValidBios decides whether the board's own values survive. expectedEprom combines both; its
 * result is then compared with the old EPROM by expectedMarks, whose row expectedWalk turns into
 * the text on standard error.
 */
#include "expected_run.h"

#include <algorithm>

namespace {

// Low byte first: 0x0042 is stored as 42 00.
void putWord(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint16_t value) {
    bytes[offset] = static_cast<std::uint8_t>(value);
    bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

}  // namespace

// Rounds up to whole 128-byte pages: 1000 bytes give 1127 / 128 = 8 pages, so 1024.
std::size_t walkLength(std::size_t imageLength, bool raw) {
    if (!raw && imageLength < 32768) return 32768;
    return (imageLength + 127) / 128 * 128;
}

bool isValidBios(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() < 2 || bytes[0] != 0x55 || bytes[1] != 0xAA) return false;
    std::uint8_t sum = 0;
    // Bytes past the end count as 0, so a short image can be valid too.
    for (std::size_t i = 0; i < 32768; ++i) sum = static_cast<std::uint8_t>(sum + (i < bytes.size() ? bytes[i] : 0));
    return sum == 0;
}

std::vector<std::uint8_t> expectedEprom(const std::vector<std::uint8_t>& image,
                                        const std::vector<std::uint8_t>& before, const PersonalOptions& options) {
    const std::size_t padded = walkLength(image.size(), options.raw);
    std::vector<std::uint8_t> written = image;
    written.resize(padded < 0x88 ? 0x88 : padded, 0);
    for (std::size_t i = image.size(); i < padded; ++i) written[i] = 0xFA;
    if (!options.raw) {
        bool romValid = isValidBios(before);
        // A given option wins, then the value of a valid BIOS in place, else the image's own
        // stays. An option of 0 counts as not given.
        auto personal = [&](std::size_t offset, std::size_t width, std::int32_t option) {
            if (option != 0) {
                if (width == 2) putWord(written, offset, static_cast<std::uint16_t>(option));
                else written[offset] = static_cast<std::uint8_t>(option);
            } else if (romValid) {
                for (std::size_t i = 0; i < width; ++i) written[offset + i] = before[offset + i];
            }
        };
        personal(0x36, 2, options.subsystemBoard);
        personal(0x34, 2, options.subsystemVendor);
        personal(0x0A, 1, options.memoryClock);
        // Written whatever the image holds, so a forced image for another card ends up with this
        // card's IDs.
        putWord(written, 0x86, options.cardDevice);
        putWord(written, 0x84, options.cardVendor);
        std::uint8_t sum = 0;
        for (std::size_t i = 0; i < 32768; ++i)
            if (i != 6) sum = static_cast<std::uint8_t>(sum + written[i]);
        // Must follow the field changes, as it balances them: a sum of 0xF0 gives 0x10, and
        // together they wrap to 0.
        written[6] = static_cast<std::uint8_t>(-sum);
    }
    std::vector<std::uint8_t> eprom = before;
    // Bytes beyond the walk keep their old content.
    for (std::size_t i = 0; i < padded; ++i) eprom[i] = written[i];
    return eprom;
}

std::string expectedMarks(const std::vector<std::uint8_t>& before, const std::vector<std::uint8_t>& after,
                          std::size_t imageLength, bool updateAll) {
    std::string marks;
    for (std::size_t page = 0; page * 128 < imageLength; ++page) {
        bool differs = false;
        for (std::size_t i = page * 128; i < page * 128 + 128; ++i) differs |= before[i] != after[i];
        marks += updateAll || differs ? 'O' : '.';
    }
    return marks;
}

const std::string kNoIdentity =
    "romsmith: warning: the card's EPROM holds no valid BIOS and no sound backup of this card was found, so the "
    "image's own subsystem IDs and memory clock are used; give the board's own with -s, -b and -m\n";

const std::string kFirstStoreLine =
    "romsmith: writing the AT29C512 EPROM of card 0 at 01:00.0 (Corvanta KA, 7a7a:0042); do not switch off or reboot "
    "until romsmith's last line says the write is done\n";

std::string expectedWalk(const std::string& marks) {
    const std::size_t firstWritten = marks.find('O');
    if (firstWritten == std::string::npos) {
        return marks + "\nromsmith: no page differed: the EPROM already holds the image\n";
    }
    // The line naming the card stands before the row, which runs whole.
    const auto written = std::count(marks.begin(), marks.end(), 'O');
    // The retry count is fixed at 0, so this text suits just runs without a retry.
    return kFirstStoreLine + marks + "\nromsmith: " +
           std::to_string(written) + " of " + std::to_string(marks.size()) +
           " pages written and read back correctly (0 retried); the card starts the new BIOS at its next reset\n";
}
