; The disk's first sector: loads the program that follows it on the disk
; to 0000:8000 with the BIOS's extended disk read (int 13h, AH = 42h) and
; jumps there with the boot drive in DL. The disk builder fills in the
; program's sector count.
bits 16
org 0x7c00

PROGRAM_SEGMENT equ 0x0800      ; 0000:8000
CHUNK_SECTORS   equ 64          ; 32 KB a read, within one 64 KB segment step

start:
    cli
    xor ax, ax
    mov ds, ax
    mov es, ax
    mov ss, ax
    mov sp, 0x7c00
    sti
    cld
    mov [boot_drive], dl

    mov ah, 0x41                ; extensions present?
    mov bx, 0x55aa
    int 0x13
    jc no_extensions
    cmp bx, 0xaa55
    jne no_extensions

    mov si, loading_text
    call print

read_next:
    mov ax, [sectors_left]
    test ax, ax
    jz loaded
    cmp ax, CHUNK_SECTORS
    jbe .count_ok
    mov ax, CHUNK_SECTORS
.count_ok:
    mov [dap_count], ax
    mov si, dap
    mov ah, 0x42
    mov dl, [boot_drive]
    int 0x13
    jc read_failed
    mov ax, [dap_count]
    sub [sectors_left], ax
    add [dap_lba], ax
    adc word [dap_lba + 2], 0
    shl ax, 5                   ; sectors * 512 / 16: paragraphs
    add [dap_segment], ax
    jmp read_next

loaded:
    mov dl, [boot_drive]
    jmp 0x0000:0x8000

no_extensions:
    mov si, no_extensions_text
    jmp fail
read_failed:
    mov si, read_failed_text
fail:
    call print
    mov si, key_text
    call print
    xor ah, ah
    int 0x16
    int 0x19

; Prints the zero-ended text at DS:SI with the BIOS teletype.
print:
    lodsb
    test al, al
    jz .done
    mov ah, 0x0e
    mov bx, 0x0007
    int 0x10
    jmp print
.done:
    ret

loading_text:       db "romsmith boot disk: loading", 13, 10, 0
no_extensions_text: db "romsmith boot disk: the BIOS has no extended disk read", 13, 10, 0
read_failed_text:   db "romsmith boot disk: the disk cannot be read", 13, 10, 0
key_text:           db "press a key to restart", 13, 10, 0

boot_drive: db 0

align 4
dap:
    db 0x10, 0
dap_count:   dw 0
dap_offset:  dw 0
dap_segment: dw PROGRAM_SEGMENT
dap_lba:     dd 1, 0

    times 0x1b0 - ($ - $$) db 0
; Filled in by the disk builder: sectors of the program from LBA 1.
sectors_left: dw 0
    times 0x1fe - ($ - $$) db 0
    dw 0xaa55
