// What a whole run on the virtual card should leave behind, worked out from
// the image, the EPROM before the run and the options, field by field.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PersonalOptions {
    std::uint16_t cardVendor = 0x7A7A;
    std::uint16_t cardDevice = 0x0042;
    std::int32_t subsystemVendor = 0;  // 0: not given
    std::int32_t subsystemBoard = 0;
    std::int32_t memoryClock = 0;
    bool raw = false;
    bool updateAll = false;
};

// True when the first 32 KB carry the signature and add up to 0.
bool isValidBios(const std::vector<std::uint8_t>& bytes);

// The bytes the walk covers: an image to be personalised that is shorter
// than 32 KB is first extended to 32 KB with the pad byte; a raw one goes as
// read, its last page padded.
std::size_t walkLength(std::size_t imageLength, bool raw);

// The 64 KB EPROM after a complete write of `image` over `before`.
std::vector<std::uint8_t> expectedEprom(const std::vector<std::uint8_t>& image,
                                        const std::vector<std::uint8_t>& before, const PersonalOptions& options);

// One mark per page of the image: 'O' for a page that had to be written
// (or every page with update-all), '.' for one the EPROM already held.
std::string expectedMarks(const std::vector<std::uint8_t>& before, const std::vector<std::uint8_t>& after,
                          std::size_t imageLength, bool updateAll);

// The host's line before the first store into the built-in machine's card.
extern const std::string kFirstStoreLine;
// The warning of a run whose ROM in place fails the checks, with no backup to
// take the board's values from, before the image is personalised.
extern const std::string kNoIdentity;

// What a good walk with `marks` prints on standard error at verbosity 1: the
// marks, broken before the first written page by the host's line naming the
// card, and the host's line on the outcome.
std::string expectedWalk(const std::string& marks);
