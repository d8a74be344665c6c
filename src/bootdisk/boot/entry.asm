; The program's start in real mode, once the loader (boot/loader.asm) has
; read the whole program to 0000:8000: the A20 gate opened, a flat GDT, the switch to 32-bit protected mode and
; the call of bootMain. Beside it the way back: realModeInterrupt raises a
; BIOS interrupt in real mode and returns to protected mode with the
; registers the BIOS left. Interrupts stay off in protected mode (there is
; no interrupt table there); the BIOS has them on while it works.
bits 16
section .entry16 progbits alloc exec write

CODE32 equ 0x08
DATA32 equ 0x10
CODE16 equ 0x18
DATA16 equ 0x20
REAL_MODE_STACK_TOP equ 0x7c00   ; below the boot sector

global programStart
extern bootMain
extern __bss_start
extern __bss_end
extern __init_array_start
extern __init_array_end
extern protectedStackTop

programStart:
    cli
    xor ax, ax
    mov ds, ax
    mov es, ax
    mov ss, ax
    mov sp, REAL_MODE_STACK_TOP
    sti
    mov ax, 0x2401              ; A20 on through the BIOS, then port 92h
    int 0x15
    in al, 0x92
    test al, 2
    jnz .a20_done
    or al, 2
    and al, 0xfe
    out 0x92, al
.a20_done:
    cli
    lgdt [gdtDescriptor]
    mov eax, cr0
    or al, 1
    mov cr0, eax
    jmp dword CODE32:protectedEntry

bits 32
protectedEntry:
    mov ax, DATA32
    mov ds, ax
    mov es, ax
    mov fs, ax
    mov gs, ax
    mov ss, ax
    mov esp, protectedStackTop
    call fillInterruptTable
    lidt [protectedIdt]
    mov edi, __bss_start        ; the uninitialised data, zeroed
    mov ecx, __bss_end
    sub ecx, edi
    xor eax, eax
    cld
    rep stosb
    mov esi, __init_array_start
.constructors:
    cmp esi, __init_array_end
    jae .run
    call [esi]
    add esi, 4
    jmp .constructors
.run:
    call bootMain
.halt:
    hlt
    jmp .halt

; int realModeInterrupt(int number, RealModeRegisters* registers)
; RealModeRegisters: eax ebx ecx edx esi edi ebp (dwords), ds es (words), flags (dword).
global realModeInterrupt
realModeInterrupt:
    pushad
    mov eax, [esp + 36]
    mov [.int_number], al
    mov esi, [esp + 40]
    mov [callerRegisters], esi
    mov edi, thunkRegisters
    mov ecx, REGISTERS_SIZE
    cld
    rep movsb
    mov [protectedStack], esp
    jmp CODE16:.protected16

bits 16
.protected16:
    mov ax, DATA16
    mov ds, ax
    mov es, ax
    mov fs, ax
    mov gs, ax
    mov ss, ax
    mov eax, cr0
    and al, 0xfe
    mov cr0, eax
    jmp 0x0000:.real

.real:
    xor ax, ax
    mov ds, ax
    mov es, ax
    mov fs, ax
    mov gs, ax
    mov ss, ax
    mov sp, REAL_MODE_STACK_TOP
    lidt [realModeIdt]
    push word [thunkRegisters + 28]     ; ds
    mov es, [thunkRegisters + 30]
    mov eax, [thunkRegisters + 0]
    mov ebx, [thunkRegisters + 4]
    mov ecx, [thunkRegisters + 8]
    mov edx, [thunkRegisters + 12]
    mov esi, [thunkRegisters + 16]
    mov edi, [thunkRegisters + 20]
    mov ebp, [thunkRegisters + 24]
    pop ds
    sti
    db 0xcd                     ; int imm8
.int_number:
    db 0
    cli
    pushfd
    push ds
    push eax
    xor ax, ax
    mov ds, ax
    pop eax
    mov [thunkRegisters + 0], eax
    pop ax
    mov [thunkRegisters + 28], ax
    pop eax
    mov [thunkRegisters + 32], eax
    mov [thunkRegisters + 4], ebx
    mov [thunkRegisters + 8], ecx
    mov [thunkRegisters + 12], edx
    mov [thunkRegisters + 16], esi
    mov [thunkRegisters + 20], edi
    mov [thunkRegisters + 24], ebp
    mov [thunkRegisters + 30], es
    cld
    lgdt [gdtDescriptor]
    mov eax, cr0
    or al, 1
    mov cr0, eax
    jmp dword CODE32:.back

bits 32
.back:
    mov ax, DATA32
    mov ds, ax
    mov es, ax
    mov fs, ax
    mov gs, ax
    mov ss, ax
    mov esp, [protectedStack]
    lidt [protectedIdt]
    mov esi, thunkRegisters
    mov edi, [callerRegisters]
    mov ecx, REGISTERS_SIZE
    cld
    rep movsb
    popad
    ret

REGISTERS_SIZE equ 36

; The protected-mode interrupt table: the processor's 32 exceptions. An NMI
; returns at once; any other exception ends in processorException, which
; says so and stops the machine (a fault inside the program must not reboot
; into the disk again). Hardware interrupts stay off in protected mode.
extern processorException
%macro exception_stub 1
exceptionStub%1:
%if %1 <> 8 && %1 <> 10 && %1 <> 11 && %1 <> 12 && %1 <> 13 && %1 <> 14 && %1 <> 17
    push dword 0                ; no error code of its own
%endif
    push dword %1
    jmp exceptionCommon
%endmacro
%assign vector 0
%rep 32
%if vector <> 2
exception_stub vector
%endif
%assign vector vector + 1
%endrep

nmiStub:
    iretd

exceptionCommon:                ; vector, error code, eip on the stack
    call processorException
.stop:
    cli
    hlt
    jmp .stop

fillInterruptTable:
    mov esi, exceptionStubs
    mov edi, interruptTable
    mov ecx, 32
.gate:
    mov eax, [esi]
    mov [edi], ax               ; offset 15..0
    mov word [edi + 2], CODE32
    mov word [edi + 4], 0x8e00  ; present, 32-bit interrupt gate
    shr eax, 16
    mov [edi + 6], ax           ; offset 31..16
    add esi, 4
    add edi, 8
    loop .gate
    ret

align 4
exceptionStubs:
%assign vector 0
%rep 32
%if vector == 2
    dd nmiStub
%else
    dd exceptionStub %+ vector
%endif
%assign vector vector + 1
%endrep
align 8
interruptTable: times 32 * 8 db 0

align 4
thunkRegisters: times REGISTERS_SIZE db 0
callerRegisters: dd 0
protectedStack: dd 0

align 8
gdt:
    dq 0
    dq 0x00cf9a000000ffff       ; 08: 32-bit code, base 0, 4 GB
    dq 0x00cf92000000ffff       ; 10: 32-bit data, base 0, 4 GB
    dq 0x00009a000000ffff       ; 18: 16-bit code, base 0, 64 KB
    dq 0x000092000000ffff       ; 20: 16-bit data, base 0, 64 KB
gdtEnd:
gdtDescriptor:
    dw gdtEnd - gdt - 1
    dd gdt
realModeIdt:
    dw 0x3ff
    dd 0
protectedIdt:
    dw 32 * 8 - 1
    dd interruptTable

section .note.GNU-stack noalloc noexec nowrite progbits
