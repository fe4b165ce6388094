# Fibre context switch and start trampoline for x86-64 hosts, so that the
# portable fibre and stack-switching code runs and is tested there too.
# Saved context at a fibre's saved stack pointer: alignment pad, R15, R14,
# R13, R12, RBX, RBP, return address.
#if defined(__x86_64__)
    .text

    .globl zavFibreSwitch_asm
    .type zavFibreSwitch_asm, @function
    .p2align 4
zavFibreSwitch_asm:
    pushq %rbp
    pushq %rbx
    pushq %r12
    pushq %r13
    pushq %r14
    pushq %r15
    subq $8, %rsp
    movq %rdi, %rbx
    movq %rsp, %rdi
    call zavFibreSaveCurrentStackPtr@PLT
    movq %rbx, %rdi
    call zavFibreSetCurrent@PLT
    movq %rbx, %rdi
    call zavFibreGetStackPtr@PLT
    movq %rax, %rsp
    addq $8, %rsp
    popq %r15
    popq %r14
    popq %r13
    popq %r12
    popq %rbx
    popq %rbp
    ret
    .size zavFibreSwitch_asm, . - zavFibreSwitch_asm

    .globl zavFibreCallStartFunc
    .type zavFibreCallStartFunc, @function
    .p2align 4
zavFibreCallStartFunc:
    xorl %ebp, %ebp
    call zavFibreRunCurrent_internal@PLT
    ud2
    .size zavFibreCallStartFunc, . - zavFibreCallStartFunc
#endif
    .section .note.GNU-stack,"",@progbits
