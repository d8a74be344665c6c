// A fake machine with a Corvanta KA card at 01:00.0 (a companion chip at
// 01:00.1, a plain function at 01:01.0, another card at 02:00.0) whose EPROM
// window falls inside the memory file, for the host options on Linux.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fake_machine.h"
#include "support/capture.h"

class CardMachine : public ::testing::Test {
protected:
    static constexpr const char* CARD = "0000:01:00.0";
    static constexpr const char* COMPANION = "0000:01:00.1";
    static constexpr const char* OTHER = "0000:01:01.0";
    static constexpr const char* SECOND_CARD = "0000:02:00.0";
    // Where the EPROM window of each card decodes: its BAR2's base.
    static constexpr std::uint64_t CARD_WINDOW = 0x02800000;
    static constexpr std::uint64_t SECOND_WINDOW = 0x03800000;

    void SetUp() override;
    void putEprom(std::uint64_t window, const std::vector<std::uint8_t>& eprom);
    std::vector<std::uint8_t> eprom(std::uint64_t window) const;
    // Runs romsmith's host-option entry point with the arguments, in the tree.
    int runRomsmith(const std::vector<std::string>& arguments, CapturedOutput& output);

    FakeMachine machine;
    std::vector<std::uint8_t> cardEprom;  // version 1.0, subsystem 7a7a:0100, 83 MHz
};

// A whole EPROM holding a sound version `major`.`minor` BIOS for 7A7A:0042.
std::vector<std::uint8_t> soundBios(std::uint8_t major, std::uint8_t minor, std::uint16_t board, std::uint8_t clock);
