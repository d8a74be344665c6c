; The program's first two sectors, which the boot sector reads to 0000:8000: the
; loader of the rest of the program, and the one place that decides how the
; disk is read and written. Where int 13h AH = 41h says the boot drive has
; the packet functions (AH = 42h, 43h), they are used; otherwise (and on a
; disk built to take that path) CHS transfers (AH = 02h, 03h) in the
; geometry the BIOS reports (AH = 08h), or a floppy's parameter block where
; an old BIOS reports none. The choice and the geometry stay here, for the
; program's own transfers (machine/disk.cpp). Each read stops at a track's
; end on the CHS path and never crosses a 64 KB boundary of memory (a
; floppy's DMA cannot); a failed read is retried after a reset of the drive;
; one that still fails says which sector and what to try, and waits for a
; key. Everything here lies in these two sectors: the rest is not loaded yet.
bits 16
section .loader progbits alloc exec write

BOOT_SECTOR       equ 0x7c00
PROGRAM_SECTORS   equ BOOT_SECTOR + 0x1b2
BOOT_FLAGS        equ BOOT_SECTOR + 0x1b4
BPB_TRACK_SECTORS equ BOOT_SECTOR + 0x18
BPB_HEADS         equ BOOT_SECTOR + 0x1a
FLAG_FORCE_CHS    equ 1
CHUNK_SECTORS     equ 64            ; 32 KB a read
TRIES             equ 3
LOADER_SECTORS    equ 2
FIRST_SEGMENT     equ 0x0840        ; 0000:8400, behind these sectors

global _start
global bootDrive
global diskExtended
global diskTrackSectors
global diskHeads
extern programStart

_start:
    cli
    xor ax, ax
    mov ds, ax
    mov es, ax
    mov ss, ax
    mov sp, BOOT_SECTOR
    sti
    cld
    mov [bootDrive], dl
    call chooseAccess
    jc noGeometry
    mov di, [PROGRAM_SECTORS]
    sub di, LOADER_SECTORS          ; these are in
.next:
    test di, di
    jz .loaded
    mov cx, CHUNK_SECTORS
    cmp di, cx
    jae .chunk
    mov cx, di
.chunk:
    cmp byte [diskExtended], 0
    jne .read
    mov eax, [loadLba]              ; to the end of the track
    xor edx, edx
    movzx ebx, word [diskTrackSectors]
    div ebx
    sub bx, dx
    cmp cx, bx
    jbe .inTrack
    mov cx, bx
.inTrack:
    mov bx, [loadSegment]           ; to the next 64 KB of memory
    shl bx, 4
    neg bx
    shr bx, 9                       ; 0: a whole 64 KB ahead
    jz .read
    cmp cx, bx
    jbe .read
    mov cx, bx
.read:
    mov [chunkCount], cx
    mov byte [triesLeft], TRIES
.try:
    mov ax, [chunkCount]            ; afresh: a failed read leaves the count it managed
    mov [packetCount], ax
    call transfer
    jnc .done
    xor ah, ah                      ; reset the drive, then once more
    mov dl, [bootDrive]
    int 0x13
    dec byte [triesLeft]
    jnz .try
    jmp readFailed
.done:
    mov ax, [chunkCount]
    sub di, ax
    add [loadLba], ax
    shl ax, 5                       ; sectors * 512 / 16: paragraphs
    add [loadSegment], ax
    jmp .next
.loaded:
    mov dl, [bootDrive]
    jmp programStart

; The packet functions where the drive has them (and the disk was not built
; for CHS), else the geometry for CHS; CF when there is none.
chooseAccess:
    test byte [BOOT_FLAGS], FLAG_FORCE_CHS
    jnz .chs
    mov ah, 0x41
    mov bx, 0x55aa
    mov dl, [bootDrive]
    int 0x13
    jc .chs
    cmp bx, 0xaa55
    jne .chs
    test cl, 1                      ; the packet functions, 42h to 44h
    jz .chs
    mov byte [diskExtended], 1
    clc
    ret
.chs:
    mov ah, 0x08
    mov dl, [bootDrive]
    xor di, di
    int 0x13                        ; ES:DI: a floppy's table now
    push ds
    pop es
    jc .parameterBlock
    and cx, 0x3f
    jz .parameterBlock
    mov [diskTrackSectors], cx
    movzx dx, dh
    inc dx
    mov [diskHeads], dx
    clc
    ret
.parameterBlock:
    mov ax, [BPB_TRACK_SECTORS]
    mov [diskTrackSectors], ax
    mov ax, [BPB_HEADS]
    mov [diskHeads], ax
    test ax, ax
    jz .none
    cmp word [diskTrackSectors], 0
    jne .found
.none:
    stc
    ret
.found:
    clc
    ret

; One read of packetCount sectors from loadLba to loadSegment:0; CF on failure.
transfer:
    mov dl, [bootDrive]
    cmp byte [diskExtended], 0
    je .chs
    mov si, packet
    mov ah, 0x42
    int 0x13
    ret
.chs:
    mov eax, [loadLba]
    xor edx, edx
    movzx ebx, word [diskTrackSectors]
    div ebx
    mov cl, dl
    inc cl                          ; sectors count from 1
    xor dx, dx
    div word [diskHeads]            ; ax = cylinder, dx = head
    mov dh, dl
    mov ch, al
    shl ah, 6
    or cl, ah                       ; the cylinder's bits 8 and 9
    mov dl, [bootDrive]
    mov es, [loadSegment]
    xor bx, bx
    mov al, [packetCount]
    mov ah, 0x02
    int 0x13
    push ds
    pop es
    ret

noGeometry:
    mov si, noGeometryText
    call print
    jmp advise
readFailed:
    mov si, readFailedText
    call print
    mov eax, [loadLba]
    call printNumber
advise:
    mov si, floppyText
    test byte [bootDrive], 0x80
    jz .print
    mov si, stickText
.print:
    call print
    xor ah, ah
    int 0x16
    int 0x19

; Prints EAX in decimal.
printNumber:
    xor cx, cx
    mov ebx, 10
.digit:
    xor edx, edx
    div ebx
    push dx
    inc cx
    test eax, eax
    jnz .digit
.out:
    pop ax
    add al, '0'
    call printChar
    loop .out
    ret

; Prints the zero-ended text at DS:SI with the BIOS teletype.
print:
    lodsb
    test al, al
    jz .done
    call printChar
    jmp print
.done:
    ret

printChar:
    mov ah, 0x0e
    mov bx, 0x0007
    int 0x10
    ret

readFailedText: db "romsmith boot disk: the disk cannot be read at sector ", 0
noGeometryText: db "romsmith boot disk: the BIOS gives no way to read the disk", 0
floppyText:     db 13, 10, "try another floppy; press a key to restart", 13, 10, 0
stickText:      db 13, 10, "write the disk again or try another one; press a key to restart", 13, 10, 0

bootDrive:        db 0
diskExtended:     db 0              ; 1: the packet functions
triesLeft:        db 0
align 2
chunkCount:       dw 0
diskTrackSectors: dw 0              ; the CHS geometry
diskHeads:        dw 0
align 4
packet:
    db 0x10, 0
packetCount:   dw 0
               dw 0                 ; offset
loadSegment:   dw FIRST_SEGMENT
loadLba:       dd 1 + LOADER_SECTORS, 0

section .note.GNU-stack noalloc noexec nowrite progbits
