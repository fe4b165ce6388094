@ Call thunks between application code and runtime code, and the call from
@ the runtime back into application code. The contract is described in
@ core/zavStackSwitch.h.
    .syntax unified
    .arm
#include "zavAsm.inc"

@ The words every four-argument crossing reads, in one block so that one base
@ address reaches them all: the fast-path cache (bottom and top 8-aligned for
@ LDRD), the global lock's word and the cache's version (odd while a writer
@ rewrites the cache, see writeCache in core/zavStackSwitch.cpp).
    .data
    .p2align 4
zavExecHotWords:
    .global g_GameStackCacheBottom
    .global g_GameStackCacheTop
    .global g_LoaderStack
    .global g_GlobalLock
g_GameStackCacheBottom: .word 0
g_GameStackCacheTop:    .word 0
g_LoaderStack:          .word 0
g_GlobalLock:           .word 0
g_GameStackCacheVersion: .word 0
    .global g_GameStackCacheVersion
    .size g_GameStackCacheVersion, 4
    .type g_GameStackCacheVersion, %object
    .size g_GameStackCacheBottom, 4
    .size g_GameStackCacheTop, 4
    .size g_LoaderStack, 4
    .size g_GlobalLock, 4
    .type g_GameStackCacheBottom, %object
    .type g_GameStackCacheTop, %object
    .type g_LoaderStack, %object
    .type g_GlobalLock, %object

    .text

@ Registers the function's result does not use (general forms: R2, R3 and IP follow).
.macro CLEAR_RESULT ret
    .ifc \ret,_Void
    mov r0, #0
    mov r1, #0
    .endif
    .ifc \ret,_Int32Ret
    mov r1, #0
    .endif
.endm

@ Calls the function in r4 with R0-R3 from the frame at r6 + 40 and the 8 words
@ at r5 copied onto the current stack; result in r8:r9.
.macro CALL_WITH_STACK_WORDS
    sub sp, sp, #32
    ldm r5, {r0-r3, r8-r11}
    stm sp, {r0-r3, r8-r11}
    add r0, r6, #40
    ldm r0, {r0-r3}
    blx r4
    add sp, sp, #32
    mov r8, r0
    mov r9, r1
.endm

@ General form. Frame on the caller's stack (A = r6):
@   [A] the previous game stack, [A+4] R4-R11, LR, [A+40] R0-R3,
@   [A+56] the caller's stack arguments.
@ Bookkeeping: zavStackSwitchEnterFromGame_internal (0: no switch, stay here)
@ and zavStackSwitchLeaveToGame_internal.
.macro GENERAL ret, lockval, lock
ZAV_FUNC zavStackSwitchCallZAVFuncR12\ret\()\lock
    push {r0-r3}
    push {r4-r11, lr}
    sub sp, sp, #4
    mov r4, ip
    add r5, sp, #56
    mov r6, sp
    mov r0, sp
    mov r1, sp
    bl zavStackSwitchEnterFromGame_internal
    cmp r0, #0
    beq 2f
    ldr r7, [r6]
    mov sp, r0
    mov r0, #\lockval
    mov r1, r4
    bl zavDeviceLoaderCallStart
    CALL_WITH_STACK_WORDS
    mov r0, r7
    bl zavStackSwitchLeaveToGame_internal
    mov r0, #\lockval
    bl zavDeviceLoaderCallDone
    mov sp, r6
    b 3f
2:  @ Marked stack or switching off: the same on the current stack.
    mov r0, #\lockval
    mov r1, r4
    bl zavDeviceLoaderCallStart
    CALL_WITH_STACK_WORDS
    mov r0, #\lockval
    bl zavDeviceLoaderCallDone
3:
    mov r0, r8
    mov r1, r9
    CLEAR_RESULT \ret
    mov r2, #0
    mov r3, #0
    mov ip, #0
    add sp, sp, #4
    pop {r4-r11, lr}
    add sp, sp, #16
    bx lr
ZAV_END zavStackSwitchCallZAVFuncR12\ret\()\lock
.endm

@ Lock handling of the four-argument forms. R4 holds the lock word's address
@ (lockval 2), R5-R7 and LR are free (saved by the form); R0-R3 and IP hold
@ the call. R4-R8 survive the call (callee-saved). lockval: 0 none, 1 hooks,
@ 2 the lock word inline.
.macro FAST_ACQUIRE lockval
    .if \lockval == 1
    push {r0-r3, ip, lr}
    mov r1, ip
    mov r0, #1
    bl zavDeviceLoaderCallStart
    pop {r0-r3, ip, lr}
    .endif
    .if \lockval == 2
    mov r6, #1
9991:
    ldrex r5, [r4]
    strex r7, r6, [r4]
    cmp r7, #0
    bne 9991b
    dmb ish
    cmp r5, #0
    beq 9992f
    push {r0-r3, ip, lr}
    bl zavGlobalLock_asm_contended
    pop {r0-r3, ip, lr}
9992:
    .endif
.endm

@ After the call: R0:R1 hold the result, R2 and R3 are free.
.macro FAST_RELEASE lockval
    .if \lockval == 1
    push {r0, r1}
    mov r0, #1
    bl zavDeviceLoaderCallDone
    pop {r0, r1}
    .endif
    .if \lockval == 2
    mov r6, #0
    dmb ish
9993:
    ldrex r5, [r4]
    strex r7, r6, [r4]
    cmp r7, #0
    bne 9993b
    cmp r5, #2
    bne 9994f
    push {r0, r1}
    bl zavGlobalLock_wake
    pop {r0, r1}
9994:
    .endif
.endm

.macro CLEAR_FAST ret
    .ifc \ret,_Void
    mov r0, #0
    mov r1, #0
    .endif
    .ifc \ret,_Int32Ret
    mov r1, #0
    .endif
    mov r2, #0
    mov r3, #0
    mov ip, #0
.endm

@ Four-argument form: straight to the cached loader stack when the caller's
@ stack pointer lies in the cached application stack, else the general form.
@ The cache is read as a whole or not at all: version, then bottom, top and
@ loader stack, then the version again, each load made dependent on the one
@ before so that they are ordered without a barrier; an odd or changed
@ version sends the call the general way.
.macro FAST ret, lockval, lock
ZAV_FUNC zavStackSwitchCallZAVFuncR12_4Args_Fast\ret\()\lock
    push {r4-r8, lr}
    ZAV_ADDR r8, zavExecHotWords
    ldr r6, [r8, #16]
    and r7, r6, #0
    add r7, r7, r8
    ldrd r4, r5, [r7]
    ldr r7, [r7, #8]
    eor lr, r4, r5
    eor lr, lr, r7
    and lr, lr, #0
    add lr, lr, r8
    ldr lr, [lr, #16]
    eor lr, lr, r6
    orrs lr, lr, r6, lsl #31    @ changed, or odd from the start
    bne 8f
    cmp sp, r4
    blo 8f
    cmp sp, r5
    bhi 8f
    add r4, r8, #12
    mov r8, sp
    mov sp, r7
    FAST_ACQUIRE \lockval
    blx ip
    FAST_RELEASE \lockval
    mov sp, r8
    CLEAR_FAST \ret
    pop {r4-r8, pc}
8:
    pop {r4-r8, lr}
    b zavStackSwitchCallZAVFuncR12\ret\()\lock
ZAV_END zavStackSwitchCallZAVFuncR12_4Args_Fast\ret\()\lock
.endm

@ Four-argument form without switching: always on the current stack.
.macro FAST_NOSS ret, lockval, lock
ZAV_FUNC zavStackSwitchCallZAVFuncR12_4Args_Fast\ret\()_NoSS\lock
    push {r4-r8, lr}
    .if \lockval == 2
    ZAV_ADDR r4, g_GlobalLock
    .endif
    FAST_ACQUIRE \lockval
    blx ip
    FAST_RELEASE \lockval
    CLEAR_FAST \ret
    pop {r4-r8, pc}
ZAV_END zavStackSwitchCallZAVFuncR12_4Args_Fast\ret\()_NoSS\lock
.endm

.macro FAMILY ret
    GENERAL \ret, 0
    GENERAL \ret, 1, _Lock
    GENERAL \ret, 1, _FastLock
    FAST \ret, 0
    FAST \ret, 1, _Lock
    FAST \ret, 2, _FastLock
    FAST_NOSS \ret, 0
    FAST_NOSS \ret, 1, _Lock
    FAST_NOSS \ret, 2, _FastLock
.endm

    FAMILY _Void
    FAMILY _Int32Ret
    FAMILY _Int64Ret

@ uint64_t zavStackSwitchCallCallback(function, a1, a2, a3, a4, a5, a6, a7)
@ With switching on (and not on a marked stack, where the mixing and capture
@ threads call application code in place): make the current stack position the loader stack (runtime
@ calls made by the callback continue below our frames), move to the recorded
@ application stack, clear R4-R11 and call. Without an application stack to go
@ to (switching off, never crossed, or "stack switch error"), call in place.
ZAV_FUNC zavStackSwitchCallCallback
    push {r4-r11, ip, lr}
    mov r4, r0
    mov r5, r1
    mov r6, r2
    mov r7, r3
    bl zavStackSwitchIsDisabled
    cmp r0, #0
    bne 5f
    bl zavStackSwitchEnterGameStack
    cmp r0, #0
    bne 6f
    bl zavStackSwitchGetGameStack
    movs r8, r0
    bne 4f
    bl zavStackSwitchExitGameStack
    b 6f
4:
    bl zavStackSwitchGetLoaderStack
    push {r0, r8}
    mov r0, sp
    bl zavStackSwitchSetLoaderStack
    ldr r0, [sp, #4]
    add r1, sp, #48
    ldm r1, {r8-r11}
    mov r12, sp
    bic r0, r0, #7
    sub r0, r0, #16
    mov sp, r0
    str r9, [sp]
    str r10, [sp, #4]
    str r11, [sp, #8]
    str r12, [sp, #12]
    mov ip, r4
    mov r0, r5
    mov r1, r6
    mov r2, r7
    mov r3, r8
    mov r4, #0
    mov r5, #0
    mov r6, #0
    mov r7, #0
    mov r8, #0
    mov r9, #0
    mov r10, #0
    mov r11, #0
    blx ip
    ldr r2, [sp, #12]
    mov sp, r2
    mov r4, r0
    mov r5, r1
    pop {r0, r8}
    bl zavStackSwitchSetLoaderStack
    bl zavStackSwitchExitGameStack
    mov r0, r4
    mov r1, r5
    pop {r4-r11, ip, pc}
5:
    add r1, sp, #40
    ldm r1, {r8-r11}
    sub sp, sp, #16
    str r9, [sp]
    str r10, [sp, #4]
    str r11, [sp, #8]
    mov ip, r4
    mov r0, r5
    mov r1, r6
    mov r2, r7
    mov r3, r8
    blx ip
    add sp, sp, #16
    pop {r4-r11, ip, pc}
6:  @ No application stack to go to although switching is on: call in place.
    @ The callback's frames then lie below any loader stack position, so the
    @ thread has none while it runs: runtime calls it makes stay in place too.
    bl zavStackSwitchGetLoaderStack
    push {r0, r1}
    add r1, sp, #48
    ldm r1, {r8-r11}
    sub sp, sp, #16
    str r9, [sp]
    str r10, [sp, #4]
    str r11, [sp, #8]
    mov r0, #0
    bl zavStackSwitchSetLoaderStack
    mov ip, r4
    mov r0, r5
    mov r1, r6
    mov r2, r7
    mov r3, r8
    blx ip
    add sp, sp, #16
    mov r4, r0
    mov r5, r1
    pop {r0, r1}
    bl zavStackSwitchSetLoaderStack
    mov r0, r4
    mov r1, r5
    pop {r4-r11, ip, pc}
ZAV_END zavStackSwitchCallCallback

    .section .note.GNU-stack,"",%progbits
