// The C library functions the program calls, for the boot disk, over the
// runtime's pieces: both standard streams go to the console (standard
// output line-buffered, standard error unbuffered, as on a PC's console),
// the one file is the image the disk carries, the heap is an arena.
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "bootdisk/machine/console.h"
#include "bootdisk/machine/run_end.h"
#include "embedded_file.h"
#include "format.h"
#include "heap_arena.h"
#include "number_text.h"
#include "output_stream.h"

namespace {

// Their addresses serve as stdout and stderr, in this order. flushStandardStreams walks both.
bootrt::OutputStream outputStreams[2] = {
    {bootdisk::consoleWrite, bootrt::Buffering::line, 0, {}},
    {bootdisk::consoleWrite, bootrt::Buffering::none, 0, {}},
};

constexpr int MAX_OPEN_FILES = 4;
// The slot's address is the FILE* that fopen hands out, so the table must stay in place. `open`
// marks a slot as taken, and a closed one is found by fopen again.
struct OpenFile {
    bool open;
    bool error;
    bootrt::FileReader reader;
};
OpenFile openFiles[MAX_OPEN_FILES];

constexpr std::size_t HEAP_SIZE = 1 << 20;
// The arena places blocks at multiples of 16 from this base, so their alignment holds only while
// the area itself is 16-byte aligned.
alignas(16) std::uint8_t heapArea[HEAP_SIZE];
bootrt::HeapArena heap{heapArea, HEAP_SIZE, 0, nullptr};

int errorNumber = 0;

// A FILE* here is only a disguised address. It is compared with the table's entries and never read
// through, so a null or foreign handle yields null.
bootrt::OutputStream* outputStream(FILE* stream) {
    for (auto& candidate : outputStreams) {
        if (reinterpret_cast<FILE*>(&candidate) == stream) return &candidate;
    }
    return nullptr;
}

// Requires the slot to be open as well, so a handle already closed is refused until fopen gives
// its slot out again.
OpenFile* openFile(FILE* stream) {
    for (auto& candidate : openFiles) {
        if (reinterpret_cast<FILE*>(&candidate) == stream && candidate.open) return &candidate;
    }
    return nullptr;
}

// Formats into a fixed buffer and passes on what fits, yet returns the length of the whole text:
// one of 1500 characters writes its first 1023 and returns 1500.
int writeFormatted(FILE* stream, const char* format, va_list args) {
    char text[1024];
    const int length = bootrt::formatText(text, sizeof text, format, args);
    if (length < 0) return length;
    const std::size_t shown = static_cast<std::size_t>(length) < sizeof text ? static_cast<std::size_t>(length)
                                                                              : sizeof text - 1;
    if (bootrt::OutputStream* out = outputStream(stream)) bootrt::streamWrite(*out, text, shown);
    return length;
}

}  // namespace

extern "C" {

// There is no input. A null handle matches neither an output stream nor an open file.
FILE* stdin = nullptr;
FILE* stdout = reinterpret_cast<FILE*>(&outputStreams[0]);
FILE* stderr = reinterpret_cast<FILE*>(&outputStreams[1]);
// The symbol that compiled registrations of static destructors pass to __cxa_atexit. Its value is
// not used here.
void* __dso_handle = nullptr;

// The errno macro of the C library's headers expands to a call of this, so it must return the same
// variable that fopen and strtol set.
int* __errno_location() {
    return &errorNumber;
}

void flushStandardStreams() {
    for (auto& stream : outputStreams) bootrt::streamFlush(stream);
}

int vfprintf(FILE* stream, const char* format, va_list args) {
    return writeFormatted(stream, format, args);
}

int fprintf(FILE* stream, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int length = writeFormatted(stream, format, args);
    va_end(args);
    return length;
}

int printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int length = writeFormatted(stdout, format, args);
    va_end(args);
    return length;
}

int vsnprintf(char* out, size_t size, const char* format, va_list args) {
    return bootrt::formatText(out, size, format, args);
}

int snprintf(char* out, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int length = bootrt::formatText(out, size, format, args);
    va_end(args);
    return length;
}

// Only the two console streams take output. A handle from fopen matches neither and gets 0.
size_t fwrite(const void* bytes, size_t size, size_t count, FILE* stream) {
    bootrt::OutputStream* out = outputStream(stream);
    if (out == nullptr) return 0;
    bootrt::streamWrite(*out, static_cast<const char*>(bytes), size * count);
    return count;
}

int fputs(const char* text, FILE* stream) {
    // An empty text makes fwrite return 0 just as a bad stream does, so it is told apart by its
    // first character and counts as success.
    return fwrite(text, 1, std::strlen(text), stream) > 0 || *text == 0 ? 1 : EOF;
}

int puts(const char* text) {
    fputs(text, stdout);
    return fputc('\n', stdout);
}

int fputc(int c, FILE* stream) {
    const char byte = static_cast<char>(c);
    // Goes back through unsigned char so that the byte 0xFF returns 255 and not -1, which is EOF.
    return fwrite(&byte, 1, 1, stream) == 1 ? static_cast<unsigned char>(c) : EOF;
}

int putc(int c, FILE* stream) {
    return fputc(c, stream);
}

int putchar(int c) {
    return fputc(c, stdout);
}

int fflush(FILE* stream) {
    if (stream == nullptr) {
        flushStandardStreams();
    } else if (bootrt::OutputStream* out = outputStream(stream)) {
        bootrt::streamFlush(*out);
    }
    return 0;
}

// The caller's buffer and its size are ignored; only the mode has an effect.
int setvbuf(FILE* stream, char*, int mode, size_t) {
    bootrt::OutputStream* out = outputStream(stream);
    if (out == nullptr) return -1;
    bootrt::streamSetBuffering(*out, mode == _IONBF ? bootrt::Buffering::none
                                     : mode == _IOLBF ? bootrt::Buffering::line
                                                      : bootrt::Buffering::full);
    return 0;
}

FILE* fopen(const char* name, const char* mode) {
    // The image is read-only, so write, append and update modes are refused before the name is
    // looked at.
    if (mode == nullptr || mode[0] != 'r' || std::strchr(mode, '+') != nullptr) {
        errorNumber = EROFS;
        return nullptr;
    }
    // A free slot is sought before the name is checked: with four files open, even an unknown name
    // fails with EMFILE.
    for (auto& file : openFiles) {
        if (file.open) continue;
        if (!bootrt::openEmbeddedFile(name, file.reader)) {
            errorNumber = ENOENT;
            return nullptr;
        }
        // Taken only after the open succeeded, so a wrong name uses up no slot.
        file.open = true;
        file.error = false;
        return reinterpret_cast<FILE*>(&file);
    }
    errorNumber = EMFILE;
    return nullptr;
}

// Returns whole items only, though the bytes of a partial last one are consumed too. With 10 bytes
// left, 3 items of 4 bytes read 10 and return 2. The zero size is turned away before the division.
size_t fread(void* into, size_t size, size_t count, FILE* stream) {
    OpenFile* file = openFile(stream);
    if (file == nullptr || size == 0) return 0;
    return bootrt::readEmbeddedFile(file->reader, into, size * count) / size;
}

// Set by a read that came up short, not by reaching the last byte: reading exactly what is left
// still gives 0 here.
int feof(FILE* stream) {
    OpenFile* file = openFile(stream);
    return file != nullptr && file->reader.atEnd ? 1 : 0;
}

int ferror(FILE* stream) {
    OpenFile* file = openFile(stream);
    return file == nullptr || file->error ? 1 : 0;
}

int fclose(FILE* stream) {
    if (OpenFile* file = openFile(stream)) {
        file->open = false;
        return 0;
    }
    return EOF;
}

// Returns null when the arena is full and leaves errno alone; operator new turns that null into
// the end of the run.
void* malloc(size_t size) {
    return bootrt::arenaAllocate(heap, size);
}

void free(void* block) {
    bootrt::arenaFree(heap, block);
}

long strtol(const char* text, char** end, int base) {
    bool overflow = false;
    const long value = bootrt::textToLong(text, end, base, &overflow);
    // errno is written only on overflow and not cleared otherwise, so a caller that tests it must
    // zero it first.
    if (overflow) errorNumber = ERANGE;
    return value;
}

int isspace(int c) {
    return bootrt::isBlank(c) ? 1 : 0;
}

int atexit(void (*)()) {
    return 0;  // the run's end is bootdisk::endRun, which needs no handlers
}

// Reports success but drops the handler, so destructors registered here do not run at the end.
int __cxa_atexit(void (*)(void*), void*, void*) {
    return 0;
}

void exit(int status) {
    bootdisk::endRun(status);
}

void abort() {
    bootdisk::endRun(-1);
}

// Compiled vtables point here for pure virtual functions. Such a call has no object to go on with,
// so it ends the run as abort does.
void __cxa_pure_virtual() {
    bootdisk::endRun(-1);
}

}  // extern "C"

std::filesystem::file_status std::filesystem::symlink_status(const char* path, std::error_code& error) noexcept {
    // A missing file is no error here; it shows only in the returned status.
    error.clear();
    return file_status{bootrt::embeddedFileExists(path)};
}
