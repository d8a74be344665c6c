// The one file of the boot disk: the image it carries, read under the name
// it was given on the disk builder's command line. Opening any other name
// fails as a missing file does.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bootrt {

struct EmbeddedFile {
    const char* name;
    const std::uint8_t* bytes;
    std::size_t size;
};

struct FileReader {
    const EmbeddedFile* file;
    std::size_t position;
    bool atEnd;  // a read came up short
};

// Installs the file (null: none); the name and bytes must outlive the run.
void installEmbeddedFile(const EmbeddedFile* file);
const EmbeddedFile* embeddedFile();

// True when `name` is the embedded file's name.
bool embeddedFileExists(const char* name);

// fopen for reading: false when the name is not the embedded file's.
bool openEmbeddedFile(const char* name, FileReader& reader);
// fread: up to `count` bytes; a short read sets atEnd.
std::size_t readEmbeddedFile(FileReader& reader, void* into, std::size_t count);

}  // namespace bootrt
