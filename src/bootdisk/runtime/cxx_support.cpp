// The few pieces of the C++ library's support that the core's use of
// std::string needs on the boot disk: the heap behind operator new, and the
// library's error exits, which end the run with a line (no exceptions here).
#include <bits/functexcept.h>

#include <cstdio>
#include <cstdlib>
#include <new>

#include "bootdisk/machine/run_end.h"

namespace {

[[noreturn]] void internalError(const char* what) {
    std::fprintf(stderr, "romsmith: internal error on the boot disk: %s\n", what);
    bootdisk::endRun(-1);
}

}  // namespace

void* operator new(std::size_t size) {
    void* block = std::malloc(size);
    if (block == nullptr) internalError("out of memory");
    return block;
}

void operator delete(void* block) noexcept {
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}

namespace std {

void __throw_bad_alloc() {
    internalError("out of memory");
}

void __throw_bad_array_new_length() {
    internalError("an array too long for memory");
}

void __throw_length_error(const char* what) {
    internalError(what);
}

void __throw_logic_error(const char* what) {
    internalError(what);
}

}  // namespace std
