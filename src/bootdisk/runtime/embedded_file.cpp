/*
 * Serves reads from the one installed file: opening compares the name and starts a reader at
 * position 0, and each read copies bytes and advances that reader, so several readers can share
 * the file independently.
 */
#include "embedded_file.h"

namespace bootrt {

namespace {

const EmbeddedFile* installed = nullptr;

bool sameText(const char* a, const char* b) {
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    // Equal only if both texts ended together; a mere prefix fails here.
    return *a == *b;
}

}  // namespace

void installEmbeddedFile(const EmbeddedFile* file) {
    installed = file;
}

const EmbeddedFile* embeddedFile() {
    return installed;
}

bool embeddedFileExists(const char* name) {
    return installed != nullptr && name != nullptr && sameText(installed->name, name);
}

bool openEmbeddedFile(const char* name, FileReader& reader) {
    if (!embeddedFileExists(name)) return false;
    reader = FileReader{installed, 0, false};
    return true;
}

std::size_t readEmbeddedFile(FileReader& reader, void* into, std::size_t count) {
    // Cannot wrap, since `position` never moves past the size.
    const std::size_t left = reader.file->size - reader.position;
    const std::size_t taken = count < left ? count : left;
    auto* target = static_cast<std::uint8_t*>(into);
    for (std::size_t i = 0; i < taken; ++i) target[i] = reader.file->bytes[reader.position + i];
    reader.position += taken;
    // A read of exactly the bytes left does not set this; the next nonempty one does.
    if (taken < count) reader.atEnd = true;
    return taken;
}

}  // namespace bootrt
