#include "card_fixture.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "image/image_file.h"
#include "platform/linux/linux_host.h"
#include "programs/romsmith/romsmith_host_run.h"
#include "support/program_argv.h"

std::vector<std::uint8_t> soundBios(std::uint8_t major, std::uint8_t minor, std::uint16_t board, std::uint8_t clock) {
    std::vector<std::uint8_t> eprom(0x10000, 0xFF);
    for (std::size_t i = 0; i < 0x8000; ++i) eprom[i] = static_cast<std::uint8_t>(i * 7);
    eprom[0] = 0x55;
    eprom[1] = 0xAA;
    eprom[2] = 0x40;
    eprom[IMAGE_VERSION_MAJOR_OFFSET] = major;
    eprom[IMAGE_VERSION_MINOR_OFFSET] = minor;
    eprom[IMAGE_MEMORY_CLOCK_OFFSET] = clock;
    setImageWord(eprom.data(), IMAGE_SUBSYSTEM_VENDOR_OFFSET, 0x7A7A);
    setImageWord(eprom.data(), IMAGE_SUBSYSTEM_BOARD_OFFSET, board);
    setImageWord(eprom.data(), IMAGE_PCI_VENDOR_OFFSET, 0x7A7A);
    setImageWord(eprom.data(), IMAGE_PCI_DEVICE_OFFSET, 0x0042);
    // The fake memory that stands in for the EPROM takes every store as data,
    // the product-ID probe's too; these are the bytes the probe leaves, so it
    // changes nothing and the part shows as one without a product ID.
    eprom[0x2AAA] = 0x55;
    eprom[0x5555] = 0xF0;
    eprom[IMAGE_CHECKSUM_OFFSET] = checksumByteFor(eprom.data(), CHECKSUM_SPAN);
    return eprom;
}

void CardMachine::SetUp() {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "the card is read after the root check; run the suite as root";
    }
    // A sparse memory file large enough for apertures at their natural alignment.
    std::filesystem::resize_file(machine.memoryPath, 0x04000000);
    machine.addFunction(CARD, 0x7A7A, 0x0042);
    const std::uint32_t bars[] = {0x01000000, 0x02000008, 0x02800008, 0x01020000, 0x01040000};
    for (std::uint32_t i = 0; i < 5; ++i) machine.setConfigDword(CARD, 0x10 + 4 * i, bars[i]);
    machine.setConfigDword(CARD, 0x30, 0x01080000);
    machine.setConfigDword(CARD, 0x04, 0x02100003);  // status bits above the Command register
    machine.addFunction(COMPANION, 0x7A7A, 0x0041, 0x068000);
    machine.setConfigDword(COMPANION, 0x10, 0x01060000);  // bit 17 disagrees: the opening moves it
    machine.addFunction(OTHER, 0x8086, 0x1234, 0x0C0300);
    machine.addFunction(SECOND_CARD, 0x7A7A, 0x0044);
    const std::uint32_t secondBars[] = {0x03000000, 0x03000008, 0x03800008, 0x03020000, 0x03040000};
    for (std::uint32_t i = 0; i < 5; ++i) machine.setConfigDword(SECOND_CARD, 0x10 + 4 * i, secondBars[i]);
    cardEprom = soundBios(1, 0, 0x0100, 83);
    putEprom(CARD_WINDOW, cardEprom);
}

void CardMachine::putEprom(std::uint64_t window, const std::vector<std::uint8_t>& bytes) {
    std::fstream file(machine.memoryPath, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(static_cast<std::streamoff>(window));
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> CardMachine::eprom(std::uint64_t window) const {
    return machine.memory(window, 0x10000);
}

int CardMachine::runRomsmith(const std::vector<std::string>& arguments, CapturedOutput& output) {
    machine.host.forgetSafetyVerdicts();  // each run decides afresh
    char* previous = ::getcwd(nullptr, 0);
    EXPECT_EQ(::chdir(machine.root.c_str()), 0);
    Argv args(arguments);
    int status = -1;
    output = captureOutput([&] {
        StandardStreams terminal;
        hostopts::ConsoleLog console(terminal);
        status = linuxhost::runRomsmith(machine.host, console, args.argc(), args.argv());
    });
    EXPECT_EQ(::chdir(previous), 0);
    std::free(previous);
    return status;
}
