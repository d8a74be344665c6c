#include "console.h"

#include "bootdisk/disk_layout.h"
#include "port_io.h"
#include "real_mode.h"

namespace bootdisk {

namespace {

constexpr std::uint16_t COM1 = 0x3f8;
constexpr std::uint16_t UART_DATA = 0, UART_INTERRUPTS = 1, UART_FIFO = 2, UART_LINE_CONTROL = 3,
                        UART_MODEM_CONTROL = 4, UART_LINE_STATUS = 5;
constexpr std::uint8_t LINE_DLAB = 0x80, LINE_8N1 = 0x03;
constexpr std::uint8_t STATUS_DATA_READY = 0x01, STATUS_TRANSMIT_EMPTY = 0x20;
// Bounds the wait for the transmitter, so a PC without a working serial port is slowed but not
// hung; the byte is then sent regardless.
constexpr std::uint32_t TRANSMIT_WAIT_LIMIT = 1000000;
// Interrupt 16h, AH = 01h, sets the zero flag when no key is waiting.
constexpr std::uint32_t FLAG_ZERO = 0x40;

std::uint8_t logBytes[LOG_SIZE];
std::uint32_t logSize = 0;

void serialPut(char c) {
    for (std::uint32_t i = 0; i < TRANSMIT_WAIT_LIMIT; ++i) {
        if (inByte(COM1 + UART_LINE_STATUS) & STATUS_TRANSMIT_EMPTY) break;
    }
    outByte(COM1 + UART_DATA, static_cast<std::uint8_t>(c));
}

void screenPut(char c) {
    RealModeRegisters registers{};
    registers.eax = 0x0e00u | static_cast<std::uint8_t>(c);
    registers.ebx = 0x0007;
    realModeInterrupt(0x10, &registers);
}

bool keyboardHasKey() {
    RealModeRegisters registers{};
    registers.eax = 0x0100;
    realModeInterrupt(0x16, &registers);
    return (registers.flags & FLAG_ZERO) == 0;
}

int keyboardKey() {
    RealModeRegisters registers{};
    registers.eax = 0x0000;
    realModeInterrupt(0x16, &registers);
    // AL holds the character; it is 0 for keys without one, such as the function keys.
    return static_cast<int>(registers.eax & 0xff);
}

}  // namespace

void consoleStart() {
    outByte(COM1 + UART_INTERRUPTS, 0);
    // While DLAB is set, the data and interrupt registers hold the divisor's low and high bytes;
    // writing LINE_8N1 clears it again.
    outByte(COM1 + UART_LINE_CONTROL, LINE_DLAB);
    outByte(COM1 + UART_DATA, 1);  // divisor 1: 115200 baud
    outByte(COM1 + UART_INTERRUPTS, 0);
    outByte(COM1 + UART_LINE_CONTROL, LINE_8N1);
    outByte(COM1 + UART_FIFO, 0xc7);
    outByte(COM1 + UART_MODEM_CONTROL, 0x03);
}

namespace {

// The program's sink: both streams to the serial port and the screen as they
// come (every line the program writes to standard output is ended, so no
// line waits for a buffer), and into the log the run leaves on the disk.
class ConsoleSink final : public MessageSink {
  public:
    void write(MessageStream, const char* bytes, std::size_t length) override {
        for (std::size_t i = 0; i < length; ++i) {
            const char c = bytes[i];
            serialPut(c);
            if (c == '\n') screenPut('\r');
            screenPut(c);
            if (logSize < LOG_SIZE) logBytes[logSize++] = static_cast<std::uint8_t>(c);
        }
    }
    bool flush(MessageStream) override { return true; }
};

constinit ConsoleSink console;  // the PC's one console, set up before any code runs

}  // namespace

MessageSink& consoleMessages() { return console; }

// The C library's streams and the machine's own lines end in the same sink.
void consoleWrite(const char* bytes, std::size_t count) { console.write(MessageStream::Error, bytes, count); }

void consoleText(const char* text) {
    std::size_t length = 0;
    while (text[length] != 0) ++length;
    consoleWrite(text, length);
}

const std::uint8_t* consoleLog() {
    return logBytes;
}

std::uint32_t consoleLogSize() {
    return logSize;
}

int waitForKey() {
    for (;;) {
        if (keyboardHasKey()) return keyboardKey();
        if (inByte(COM1 + UART_LINE_STATUS) & STATUS_DATA_READY) {
            const std::uint8_t status = inByte(COM1 + UART_LINE_STATUS);
            // A status of ff is what an absent port reads as, so it is not taken for a received
            // byte.
            if (status != 0xff) return inByte(COM1 + UART_DATA);
        }
    }
}

}  // namespace bootdisk
