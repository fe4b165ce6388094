@ Fast mode of the global lock: atomic exchanges on the lock word g_GlobalLock
@ (0 free, 1 held, 2 held with possible sleepers).
    .syntax unified
    .arm
    .text
#include "zavAsm.inc"

@ r0 = exchange(r1 -> [r2]); r3 scratch. Plain exclusive pair, no barriers.
.macro XCHG old, new, addr, tmp
9997:
    ldrex \old, [\addr]
    strex \tmp, \new, [\addr]
    cmp \tmp, #0
    bne 9997b
.endm

ZAV_FUNC zavGlobalLock_asm
    ZAV_ADDR r2, g_GlobalLock
    mov r1, #1
    XCHG r0, r1, r2, r3
    dmb ish
    cmp r0, #0
    bxeq lr
    b zavGlobalLock_asm_contended
ZAV_END zavGlobalLock_asm

@ Once a contender has been here the word stays 2 until the holder releases, so
@ the release posts the semaphore for whoever sleeps.
ZAV_FUNC zavGlobalLock_asm_contended
    push {r4, lr}
    ZAV_ADDR r4, g_GlobalLock
1:
    mov r1, #2
    XCHG r0, r1, r4, r3
    dmb ish
    cmp r0, #0
    popeq {r4, pc}
    bl zavGlobalLock_sleep
    b 1b
ZAV_END zavGlobalLock_asm_contended

ZAV_FUNC zavGlobalUnlock_asm
    ZAV_ADDR r2, g_GlobalLock
    mov r1, #0
    dmb ish
    XCHG r0, r1, r2, r3
    cmp r0, #2
    bxne lr
    b zavGlobalLock_wake
ZAV_END zavGlobalUnlock_asm

    .section .note.GNU-stack,"",%progbits
