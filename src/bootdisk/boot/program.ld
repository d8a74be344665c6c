/* The boot disk's program at 0000:8000: its first two sectors the loader
   (the boot sector reads them; they read the rest), then the real-mode
   entry and the way back to real mode (they must lie in the first 64 KB),
   then the 32-bit program. Its zeroed data, the stack and the
   heap lie above 1 MB, out of the way of the BIOS's low memory. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

SECTIONS
{
    . = 0x8000;
    .loader : { *(.loader) }
    ASSERT(SIZEOF(.loader) <= 1024, "the loader must fit the program's first two sectors, which the boot sector reads")
    . = 0x8400;
    .entry16 : { *(.entry16) }
    .lowbss : ALIGN(16) { *(.lowbss .lowbss.*) }
    .text : ALIGN(16) { *(.text .text.*) }
    .rodata : ALIGN(16) { *(.rodata .rodata.*) }
    .init_array : ALIGN(4) {
        __init_array_start = .;
        KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
        KEEP(*(.init_array .ctors))
        __init_array_end = .;
    }
    .data : ALIGN(16) { *(.data .data.*) }
    __program_end = .;
    /DISCARD/ : { *(.eh_frame*) *(.comment) *(.note*) *(.fini_array*) *(.dtors*) }

    . = 0x200000;
    .bss (NOLOAD) : ALIGN(16) {
        __bss_start = .;
        *(.bss .bss.*) *(COMMON)
        . = ALIGN(16);
        . += 0x40000;
        protectedStackTop = .;
        __bss_end = .;
    }
}
