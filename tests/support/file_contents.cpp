/*
 * Reads whole files in binary mode, so line ends and zero bytes arrive unchanged, whether as bytes
 * or as a string.
 */
#include "support/file_contents.h"

#include <fstream>
#include <iterator>

std::vector<std::uint8_t> readBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string readText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}
