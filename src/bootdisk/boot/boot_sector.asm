; The disk's first sector. It reads the two sectors after it, the
; program's first, to 0000:8000 and jumps there with the boot drive in DL;
; they hold the loader of the rest (boot/loader.asm), which has the room to
; choose between the extended and the CHS reads. Sectors 1 and 2 are
; cylinder 0, head 0, sectors 2 and 3 in every geometry, so this one read
; (int 13h, AH = 02h) works on every firmware and drive. A failed read is retried after a reset
; of the drive (AH = 00h), as floppy drives need; one that still fails says
; so and waits for a key. The disk builder fills in the program's sector
; count, the flags and, on a floppy, the BIOS parameter block.
bits 16
org 0x7c00

PROGRAM_SEGMENT equ 0x0800      ; 0000:8000
TRIES           equ 3

start:
    jmp short code
    nop
; The BIOS parameter block of a floppy (OEM name to file system type);
; zero on a hard disk or stick image.
    times 0x3e - ($ - $$) db 0

code:
    cli
    xor ax, ax
    mov ds, ax
    mov es, ax
    mov ss, ax
    mov sp, 0x7c00
    sti
    cld
    jmp 0x0000:.at_zero         ; some firmware jumps to 07C0:0000
.at_zero:
    mov [boot_drive], dl
    mov si, loading_text
    call print
    mov di, TRIES
.try:
    mov ax, PROGRAM_SEGMENT
    mov es, ax
    xor bx, bx
    mov ax, 0x0202              ; read two sectors
    mov cx, 0x0002              ; cylinder 0, sector 2
    xor dh, dh                  ; head 0
    mov dl, [boot_drive]
    int 0x13
    jnc loaded
    xor ah, ah                  ; reset the drive, then once more
    mov dl, [boot_drive]
    int 0x13
    dec di
    jnz .try
    mov si, read_failed_text
    call print
    xor ah, ah
    int 0x16
    int 0x19

loaded:
    xor ax, ax
    mov es, ax
    mov dl, [boot_drive]
    jmp 0x0000:0x8000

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

loading_text:     db "romsmith boot disk: loading", 13, 10, 0
read_failed_text: db "romsmith boot disk: the disk cannot be read at sector 1", 13, 10
                  db "write the disk again or try another one; press a key to restart", 13, 10, 0

boot_drive: db 0

    times 0x1b0 - ($ - $$) db 0
; Filled in by the disk builder: sectors of the program from LBA 1 (at
; 0x1b0 and again at 0x1b2, which the loader reads), and the flags (0x1b4).
    dw 0
    dw 0
disk_flags: db 0
    times 0x1fe - ($ - $$) db 0
    dw 0xaa55
