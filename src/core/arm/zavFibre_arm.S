@ Fibre context switch and start trampoline.
@ A fibre that is not running keeps at its saved stack pointer d8-d15 (the
@ runtime is hard-float, so they are callee-saved too) followed by ten words:
@ R4-R11, IP and LR.
    .syntax unified
    .arm
    .fpu vfpv3-d16
    .text
#include "zavAsm.inc"

@ void zavFibreSwitch_asm(zavFibre* target)
ZAV_FUNC zavFibreSwitch_asm
    push {r4-r11, ip, lr}
    vpush {d8-d15}
    mov r4, r0
    mov r0, sp
    bl zavFibreSaveCurrentStackPtr
    mov r0, r4
    bl zavFibreSetCurrent
    mov r0, r4
    bl zavFibreGetStackPtr
    mov sp, r0
    vpop {d8-d15}
    pop {r4-r11, ip, lr}
    bx lr
ZAV_END zavFibreSwitch_asm

@ Reached by the first switch to a new fibre, whose prepared context "returns"
@ here with an aligned stack.
ZAV_FUNC zavFibreCallStartFunc
    mov fp, #0
    mov lr, #0
    bl zavFibreRunCurrent_internal
1:  b 1b
ZAV_END zavFibreCallStartFunc

    .section .note.GNU-stack,"",%progbits
