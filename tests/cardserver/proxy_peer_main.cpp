// Stands in for QEMU in front of romsmith-card: takes the socket of the
// first -device x-pci-proxy-dev,...,fd=N argument, sends the messages of one
// scenario and writes each reply value, one per line in hexadecimal, to a file.
//   proxy-peer SCENARIO REPLIES-FILE [QEMU-LIKE ARGUMENTS...]
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

int proxyFd(int argc, char** argv) {
    for (int i = 3; i < argc; ++i) {
        const char* fd = std::strstr(argv[i], ",fd=");
        if (std::strncmp(argv[i], "x-pci-proxy-dev", 15) == 0 && fd != nullptr) return std::atoi(fd + 4);
    }
    return -1;
}

void put(std::vector<std::uint8_t>& bytes, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::vector<std::uint8_t> header(std::int32_t command, std::uint64_t size) {
    std::vector<std::uint8_t> bytes;
    put(bytes, static_cast<std::uint32_t>(command), 4);
    put(bytes, 0, 4);
    put(bytes, size, 8);
    return bytes;
}

std::vector<std::uint8_t> config(std::int32_t command, std::uint32_t offset, std::uint32_t value, std::int32_t length) {
    std::vector<std::uint8_t> bytes = header(command, 12);
    put(bytes, offset, 4);
    put(bytes, value, 4);
    put(bytes, static_cast<std::uint32_t>(length), 4);
    return bytes;
}

std::vector<std::uint8_t> bar(std::int32_t command, std::uint64_t address, std::uint64_t value, std::uint32_t size) {
    std::vector<std::uint8_t> bytes = header(command, 24);
    put(bytes, address, 8);
    put(bytes, value, 8);
    put(bytes, size, 4);
    put(bytes, 1, 4);  // memory, and padding
    return bytes;
}

constexpr std::int32_t CFGWRITE = 2, CFGREAD = 3, BARWRITE = 4, BARREAD = 5;
constexpr std::uint32_t ROM_BASE = 0xF8000000;

// The messages of each scenario; the last one of a bad scenario is the bad one.
std::vector<std::vector<std::uint8_t>> scenario(const std::string& name) {
    std::vector<std::vector<std::uint8_t>> m = {config(CFGREAD, 0x00, 0, 4)};
    if (name == "serve") {
        m.push_back(config(CFGWRITE, 0x28, 0xFFFFFFFF, 4));  // QEMU's sizing of its ROM slot
        m.push_back(config(CFGREAD, 0x28, 0, 4));
        m.push_back(config(CFGWRITE, 0x28, 0, 4));
        m.push_back(config(CFGREAD, 0x28, 0, 4));
        m.push_back(config(CFGWRITE, 0x30, ROM_BASE | 1, 4));
        m.push_back(config(CFGWRITE, 0x04, 0x0002, 2));
        m.push_back(config(CFGREAD, 0x30, 0, 4));
        m.push_back(bar(BARREAD, ROM_BASE, 0, 2));      // the signature
        m.push_back(bar(BARREAD, ROM_BASE + 4, 0, 4));  // four bytes at once
        m.push_back(bar(BARREAD, ROM_BASE + 0x10000, 0, 1));  // past the ROM: nobody decodes it
    } else if (name == "unknown-command") {
        m.push_back(header(9, 0));
    } else if (name == "oversized-body") {
        m.push_back(header(CFGREAD, 4096));
    } else if (name == "three-byte-config-read") {
        m.push_back(config(CFGREAD, 0x04, 0, 3));
    } else if (name == "write-then-wait") {
        // The first store of a page write; the rest comes after the test's signal.
        m.push_back(config(CFGWRITE, 0x30, ROM_BASE | 1, 4));
        m.push_back(config(CFGWRITE, 0x04, 0x0002, 2));
        m.push_back(bar(BARWRITE, ROM_BASE + 0x5555, 0xAA, 1));
    } else if (name == "torn-header" || name == "half-header-then-wait") {
        m.push_back(std::vector<std::uint8_t>(8, 0));
    }
    return m;
}

bool readReply(int fd, std::uint64_t& value) {
    std::uint8_t reply[24];
    std::size_t got = 0;
    while (got < sizeof reply) {
        const ssize_t n = ::read(fd, reply + got, sizeof reply - got);
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    value = 0;
    for (int i = 0; i < 8; ++i) value |= static_cast<std::uint64_t>(reply[16 + i]) << (8 * i);
    return reply[0] == 1;  // RET
}

}  // namespace

int main(int argc, char** argv) {
    const int fd = argc > 3 ? proxyFd(argc, argv) : -1;
    if (fd < 0) {
        std::fprintf(stderr, "proxy-peer: no proxy device among the arguments\n");
        return 2;
    }
    std::FILE* replies = std::fopen(argv[2], "w");
    const auto messages = scenario(argv[1]);
    for (std::size_t i = 0; i < messages.size(); ++i) {
        if (::send(fd, messages[i].data(), messages[i].size(), MSG_NOSIGNAL) < 0) break;
        const bool last = i + 1 == messages.size();
        const bool bad = std::string(argv[1]) != "serve" && std::string(argv[1]) != "write-then-wait";
        if (last && bad) break;  // the bad message gets no reply
        std::uint64_t value = 0;
        if (!readReply(fd, value)) break;
        std::fprintf(replies, "%llx\n", static_cast<unsigned long long>(value));
        std::fflush(replies);  // romsmith-card stops its QEMU after bad input, perhaps before this ends
    }
    if (std::string(argv[1]) == "write-then-wait") {
        // Tells the test that a write is under way, waits for its signal to
        // have reached romsmith-card, then closes the window; whatever comes
        // after that is not answered.
        const std::string ready = std::string(argv[2]) + ".ready", signalled = std::string(argv[2]) + ".signalled";
        std::fclose(std::fopen(ready.c_str(), "w"));
        for (int i = 0; i < 60000 && ::access(signalled.c_str(), F_OK) != 0; ++i) ::usleep(1000);
        for (const auto& message : {bar(BARREAD, ROM_BASE + 0x5555, 0, 1), config(CFGWRITE, 0x30, ROM_BASE, 4),
                                    config(CFGREAD, 0x00, 0, 4)}) {
            std::uint64_t value = 0;
            if (::send(fd, message.data(), message.size(), MSG_NOSIGNAL) < 0 || !readReply(fd, value)) break;
            std::fprintf(replies, "%llx\n", static_cast<unsigned long long>(value));
            std::fflush(replies);  // romsmith-card stops its QEMU once the window is closed
        }
    }
    std::fclose(replies);
    if (std::string(argv[1]) == "half-header-then-wait") {
        // Tells the test that romsmith-card now waits inside a message.
        std::fclose(std::fopen((std::string(argv[2]) + ".ready").c_str(), "w"));
        char rest;
        while (::read(fd, &rest, 1) > 0) {
        }
        return 0;
    }
    ::shutdown(fd, SHUT_WR);
    char rest;
    while (::read(fd, &rest, 1) > 0) {
    }
    return 0;
}
