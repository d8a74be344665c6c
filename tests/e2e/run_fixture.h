// One run of romsmith-sim on a card whose EPROM starts with chosen bytes,
// with the EPROM and the report collected afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim_process.h"
#include "support/program_texts.h"

inline const std::string& kBanner = kBannerText;
extern const std::string kHeader;

// The program takes an argument that starts with '/' for an option, so the
// files it is given are named relative to the working directory.
std::string programPath(const std::string& path);
std::string samplePath(const std::string& name);
// `text` with every "%dir" replaced by `dir`.
std::string withDir(std::string text, const std::string& dir);
std::vector<std::uint8_t> sample(const std::string& name);
// The EPROM of the built-in machine's card at power-on.
std::vector<std::uint8_t> defaultEprom();

struct CardRun {
    SimRun run;
    std::vector<std::uint8_t> epromAfter;
    std::string report;
    // Configuration dwords of the card (01:00.0) from the report.
    std::uint32_t configBefore(std::uint8_t offset) const;
    std::uint32_t configAfter(std::uint8_t offset) const;
    std::uint64_t reportNumber(const std::string& key) const;
};

// Runs romsmith-sim with `eprom` (64 KB) as the card's EPROM, an optional
// machine file text (empty: the built-in machine), and the program's arguments.
// `hostArguments` go before the program's (--flash-part NAME, say); the run
// meets `surroundings` when given (then standard output is read from a pipe).
CardRun runOnCard(const std::vector<std::uint8_t>& eprom, const std::vector<std::string>& programArguments,
                  const std::string& machineText = "", const std::vector<std::string>& hostArguments = {},
                  const ChildSurroundings* surroundings = nullptr);
