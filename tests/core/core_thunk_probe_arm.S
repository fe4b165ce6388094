@ void coreTestProbe(void* entry, const uint32_t in[4], uint32_t out[5])
@ Calls entry with R0-R3 = in[0..3] and stores R0, R1, R2, R3 and IP as they
@ come back, so that tests can see which registers a thunk cleared.
    .syntax unified
    .arm
    .text
    .global coreTestProbe
    .type coreTestProbe, %function
    .p2align 2
coreTestProbe:
    push {r4, r5, r6, lr}
    mov r4, r0
    mov r5, r2
    ldm r1, {r0-r3}
    mov ip, #0x55
    blx r4
    stm r5, {r0-r3, ip}
    pop {r4, r5, r6, pc}
    .size coreTestProbe, . - coreTestProbe
    .section .note.GNU-stack,"",%progbits
