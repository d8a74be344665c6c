// The oracle: romsmith-sim on the machine the guest saw, with the same image
// and options. The machine is the served machine file with the served
// functions moved to the guest's slots and given the configuration the
// guest's firmware left them (its BARs), and every other function of the
// guest's bus as a plain function with its own configuration.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "card_guest.h"

// The served machine files place the card's device at 01:00; romsmith-card
// puts it at 00:05 in the guest.
constexpr const char* SERVED_DEVICE = "01:00";
constexpr const char* GUEST_DEVICE = "00:05";

struct OracleRun {
    std::string failure;
    std::string dir;  // where it ran
    int status = -1;
    std::string out;
    std::string err;
    std::vector<std::uint8_t> eprom;
    std::string reportJson;
};

// The oracle's machine file text for `guest`, its dump written into `work`.
std::string oracleMachine(const std::string& servedMachine, const CardGuestRun& guest, const std::string& work);

// romsmith-sim --machine MACHINE [--eprom E] --save-eprom --report HOST-OPTIONS -- OPTIONS [image.bin],
// in `work`/oracle (image "": none); the files the run makes stay there.
OracleRun runOracle(const std::string& machine, const std::string& startingEprom, const std::string& image,
                    const std::vector<std::string>& hostOptions, const std::vector<std::string>& options,
                    const std::string& work);

// The text with every UTC time of a backup's name (20261224T121839Z) as
// <time>, so that two runs' lines can be held against each other.
std::string withTimesMasked(const std::string& text);

// A field of a report's device at `slot` ("00:05.0"): the text of a string,
// the digits of a number; "" when absent.
std::string reportField(const std::string& json, const std::string& slot, const std::string& key);
